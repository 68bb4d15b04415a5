// The MySQL statements of the audit table `_audit_log` of a database:
// create, add an entry, list the newest entries, empty.
#pragma once

#include <cstdint>
#include <string>

namespace dv::sql_text {

std::string create_audit_log_table_sql(const std::string& db_name);
// The four values as MySQL literals (backslashes and quotes doubled).
std::string insert_audit_log_sql(const std::string& db_name, const std::string& table, const std::string& action,
                                 const std::string& row_id, const std::string& user);
std::string list_audit_log_sql(const std::string& db_name, std::int64_t limit);
std::string clear_audit_log_sql(const std::string& db_name);

}  // namespace dv::sql_text
