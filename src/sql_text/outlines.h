// A list of table names in another notation: a Mermaid diagram, a DBML
// outline, a placeholder SVG, a one-column CSV text and a JSON array. Only
// the names are described; every table gets the same fixed content.
#pragma once

#include <string>
#include <vector>

namespace dv::sql_text {

std::string generate_mermaid(const std::vector<std::string>& tables, const std::vector<std::string>& relations);
std::string generate_dbml(const std::vector<std::string>& tables);
std::string generate_svg_placeholder(const std::vector<std::string>& tables);
// A name holding a comma, a double quote, CR or LF is quoted (RFC 4180), so
// that it reads back as one field of one record.
std::string export_tables_csv(const std::vector<std::string>& tables);
std::string export_tables_json(const std::vector<std::string>& tables);

}  // namespace dv::sql_text
