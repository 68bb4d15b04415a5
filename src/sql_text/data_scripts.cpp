/*
 * Turns comparison results that the caller already holds into text, without contacting a database.
 * Lists are handed whole to a named template, except in the rollback script, which needs reverse
 * order and so walks its list itself.
 */
#include "sql_text/data_scripts.h"

#include "sql_text/placing.h"
#include "sql_text/render.h"

namespace dv::sql_text {

std::string generate_diff_script(const std::vector<std::string>& missing_tables) {
  return render_row<template_index("generate_diff_script")>(missing_tables);
}

std::string generate_rollback_script(const std::vector<std::string>& changes) {
  std::string out = "-- Geri alma script'i\n";
  // Changes are undone from the last back to the first, because a later one may depend on an
  // earlier one. For {"a", "b"} the lines are "-- Undo: b" and then "-- Undo: a"; an empty list
  // leaves only the heading.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    out += "-- Undo: ";
    // A change text of several lines continues on further "-- " lines.
    append_comment_rest(out, *it);
    out += '\n';
  }
  return out;
}

std::string dry_run_diff(std::int64_t diff_count) {
  return render_row<template_index("dry_run_diff")>(diff_count);
}

std::string generate_data_insert_script(const std::string& table, const std::vector<std::string>& rows) {
  return render_row<template_index("generate_data_insert_script")>(table, rows);
}

std::string generate_data_update_script(const std::string& table, const std::string& pk,
                                        const std::vector<std::string>& rows) {
  return render_row<template_index("generate_data_update_script")>(table, pk, rows);
}

std::string generate_data_delete_script(const std::string& table, const std::string& pk_column,
                                        const std::vector<std::string>& pk_values) {
  return render_row<template_index("generate_data_delete_script")>(table, pk_column, pk_values);
}

std::string data_diff_summary(std::int64_t missing, std::int64_t extra, std::int64_t changed) {
  return render_row<template_index("data_diff_summary")>(missing, extra, changed);
}

}  // namespace dv::sql_text
