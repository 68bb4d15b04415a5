/*
 * Fills one named SQL template per operation and returns the text; nothing is executed here. The
 * calls pass values without naming them, so argument order is what ties each value to its place,
 * and two swapped strings would still compile.
 */
#include "sql_text/audit_log.h"

#include "sql_text/render.h"

namespace dv::sql_text {

std::string create_audit_log_table_sql(const std::string& db_name) {
  return render_row<template_index("create_audit_log_table_sql")>(db_name);
}

std::string insert_audit_log_sql(const std::string& db_name, const std::string& table, const std::string& action,
                                 const std::string& row_id, const std::string& user) {
  return render_row<template_index("insert_audit_log_sql")>(db_name, table, action, row_id, user);
}

std::string list_audit_log_sql(const std::string& db_name, std::int64_t limit) {
  return render_row<template_index("list_audit_log_sql")>(db_name, limit);
}

std::string clear_audit_log_sql(const std::string& db_name) {
  return render_row<template_index("clear_audit_log_sql")>(db_name);
}

}  // namespace dv::sql_text
