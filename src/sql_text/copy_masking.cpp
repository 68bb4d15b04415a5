/*
 * Builds the copy and masking texts from named templates, with one command line that switches to
 * hand assembly when the database name could be mistaken for an option. Nothing is executed, so
 * running the structure statement before the data statement is up to the caller.
 */
#include "sql_text/copy_masking.h"

#include "sql_text/placing.h"
#include "sql_text/render.h"

namespace dv::sql_text {

std::string copy_table_structure_sql(const std::string& src_db, const std::string& dst_db, const std::string& table) {
  return render_row<template_index("copy_table_structure_sql")>(src_db, dst_db, table);
}

std::string copy_table_data_sql(const std::string& src_db, const std::string& dst_db, const std::string& table) {
  return render_row<template_index("copy_table_data_sql")>(src_db, dst_db, table);
}

std::string apply_masking_sql(const std::string& db, const std::string& table, const std::string& column,
                              const std::string& mask_expr) {
  return render_row<template_index("apply_masking_sql")>(db, table, column, mask_expr);
}

std::string validate_masked_data_sql(const std::string& db, const std::string& table, const std::string& column) {
  return render_row<template_index("validate_masked_data_sql")>(db, table, column);
}

std::string export_masked_dump_command(const std::string& db, const std::string& output_file) {
  // The empty test guards front(), and an empty name takes the template path.
  if (db.empty() || db.front() != '-') return render_row<template_index("export_masked_dump_command")>(db, output_file);
  // A name beginning with "-" would be read as an option (--plugin-dir
  // loads a library); "--" ends the options.
  std::string out = "mysqldump -- ";
  // Quoting alone would not help, since the shell removes quotes before mysqldump sees the word.
  // For "-x" and "a b.sql" the line is: mysqldump -- -x > 'a b.sql'.
  append_shell_word(out, db);
  out += " > ";
  append_shell_word(out, output_file);
  return out;
}

}  // namespace dv::sql_text
