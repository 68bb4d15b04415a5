// MySQL texts for copying a table between two databases of one server and
// for masking a column; the dump line quotes its values as shell words.
#pragma once

#include <string>

namespace dv::sql_text {

std::string copy_table_structure_sql(const std::string& src_db, const std::string& dst_db, const std::string& table);
std::string copy_table_data_sql(const std::string& src_db, const std::string& dst_db, const std::string& table);
std::string apply_masking_sql(const std::string& db, const std::string& table, const std::string& column,
                              const std::string& mask_expr);
std::string validate_masked_data_sql(const std::string& db, const std::string& table, const std::string& column);
// A DB beginning with "-" follows "--", so that it stays the database.
std::string export_masked_dump_command(const std::string& db, const std::string& output_file);

}  // namespace dv::sql_text
