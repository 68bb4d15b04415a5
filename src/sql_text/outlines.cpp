/*
 * Writes a list of table names in several notations, each in one pass over the list and in its
 * order. The SVG, CSV and JSON writers escape names for their format, while the Mermaid and DBML
 * writers place them as given. Sizes are estimated up front to limit reallocation; an estimate
 * that falls short costs time, not correctness.
 */
#include "sql_text/outlines.h"

#include <string_view>

#include "db/json_out.h"
#include "sql_text/placing.h"

namespace dv::sql_text {

namespace {

std::size_t total_size(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const std::string& t : texts) n += t.size();
  return n;
}

}  // namespace

std::string generate_mermaid(const std::vector<std::string>& tables, const std::vector<std::string>& relations) {
  std::string out = "erDiagram\n";
  // Each table adds 6 fixed bytes (two spaces and " {}" with its newline) and each relation adds
  // 3.
  out.reserve(out.size() + total_size(tables) + total_size(relations) + 6 * tables.size() + 3 * relations.size());
  for (const std::string& t : tables) {
    out += "  ";
    out += t;
    out += " {}\n";
  }
  for (const std::string& r : relations) {
    out += "  ";
    out += r;
    out += '\n';
  }
  return out;
}

std::string generate_dbml(const std::vector<std::string>& tables) {
  std::string out;
  out.reserve(total_size(tables) + 29 * tables.size());
  for (const std::string& t : tables) {
    out += "Table ";
    out += t;
    out += " {\n  id int [pk]\n}\n\n";
  }
  return out;
}

std::string generate_svg_placeholder(const std::vector<std::string>& tables) {
  std::string out = "<svg xmlns='http://www.w3.org/2000/svg'>\n";
  out.reserve(out.size() + total_size(tables) + 40 * tables.size() + 6);
  std::int64_t y = 0;
  for (const std::string& t : tables) {
    // Raised before use, so the baselines are 20, 40, 60 and the first name is not cut off at the
    // top edge.
    y += 20;
    out += "  <text x='10' y='";
    append_integer(out, y);
    out += "'>";
    for (char c : t) {
      // Names land in element content, where quotes may stand as they are. Working character by
      // character keeps the "&" of an inserted entity from being escaped again.
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
      }
    }
    out += "</text>\n";
  }
  out += "</svg>";
  return out;
}

std::string export_tables_csv(const std::vector<std::string>& tables) {
  std::string out = "table_name\n";
  out.reserve(out.size() + total_size(tables) + tables.size());
  for (const std::string& t : tables) {
    if (t.find_first_of(",\"\r\n") == std::string::npos) {
      out += t;
    } else {
      out += '"';
      for (char c : t) {
        out += c;
        // The quote just written is repeated, so a"b becomes "a""b" once the outer quotes are
        // added.
        if (c == '"') out += '"';
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

std::string export_tables_json(const std::vector<std::string>& tables) {
  std::string out = "[";
  out.reserve(total_size(tables) + 3 * tables.size() + 2);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // The comma precedes every name but the first, so an empty list gives "[]".
    if (i) out += ',';
    dv::db::json_out::value_string(out, tables[i]);
  }
  out += ']';
  return out;
}

}  // namespace dv::sql_text
