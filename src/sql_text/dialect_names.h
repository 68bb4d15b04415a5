// Engine-neutral type names mapped to a dialect's type, and the one check
// of a table name.
#pragma once

#include <string>

namespace dv::sql_text {

// CANONICAL is one of int, bigint, text, bool, uuid, varchar, decimal,
// datetime, compared exactly; any other text gets the dialect's text type.
std::string map_type_to_mysql(const std::string& canonical);
std::string map_type_to_pg(const std::string& canonical);
std::string map_type_to_mssql(const std::string& canonical);
std::string map_type_to_sqlite(const std::string& canonical);

// True when NAME holds a character that is not Unicode White_Space.
bool validate_table_name(const std::string& name);

}  // namespace dv::sql_text
