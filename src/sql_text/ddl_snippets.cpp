/*
 * Maps each kind of schema change to a named template and returns the filled text, leaving
 * execution to the caller. Two functions decide something first: one drops to a simpler statement
 * when a list is empty, the other picks its wording from the operation. Values are matched to
 * their places by argument order, and most parameters are plain strings, so a mistaken order is
 * not caught by the compiler.
 */
#include "sql_text/ddl_snippets.h"

#include "sql_text/placing.h"
#include "sql_text/render.h"

namespace dv::sql_text {

std::string generate_create_table_ddl(const std::string& table, const Texts& columns) {
  return render_row<template_index("generate_create_table_ddl")>(table, columns);
}

std::string generate_create_table_full(const std::string& table, const Texts& columns, const std::string& pk) {
  return render_row<template_index("generate_create_table_full")>(table, columns, pk);
}

std::string generate_alter_add_column_ddl(const std::string& table, const std::string& column,
                                          const std::string& dtype) {
  return render_row<template_index("generate_alter_add_column_ddl")>(table, column, dtype);
}

std::string generate_drop_table_ddl(const std::string& table) {
  return render_row<template_index("generate_drop_table_ddl")>(table);
}

std::string generate_add_fk_ddl(const std::string& table, const std::string& column, const std::string& ref_table,
                                const std::string& ref_column) {
  return render_row<template_index("generate_add_fk_ddl")>(table, column, ref_table, ref_column);
}

// Takes the two referential actions on top of what generate_add_fk_ddl takes. Both are strings, so
// exchanging them compiles and silently gives the delete action to updates.
std::string generate_fk_constraint(const std::string& table, const std::string& column, const std::string& ref_table,
                                   const std::string& ref_column, const std::string& on_delete,
                                   const std::string& on_update) {
  return render_row<template_index("generate_fk_constraint")>(table, column, ref_table, ref_column, on_delete,
                                                              on_update);
}

std::string generate_create_index_ddl(const std::string& table, const std::string& index_name, const Texts& columns) {
  return render_row<template_index("generate_create_index_ddl")>(table, index_name, columns);
}

std::string generate_create_unique_index(const std::string& table, const std::string& index_name,
                                         const Texts& columns) {
  return render_row<template_index("generate_create_unique_index")>(table, index_name, columns);
}

std::string generate_create_index_with_include(const std::string& table, const std::string& index_name,
                                               const Texts& columns, const Texts& include) {
  // An empty list would leave the clause with nothing inside it. Delegating to
  // generate_create_index_ddl keeps both results identical, so a change to that function's text
  // shows up here too.
  if (include.empty()) return generate_create_index_ddl(table, index_name, columns);
  return render_row<template_index("generate_create_index_with_include")>(table, index_name, columns, include);
}

std::string generate_drop_index(const std::string& table, const std::string& index_name) {
  return render_row<template_index("generate_drop_index")>(table, index_name);
}

std::string generate_add_pk(const std::string& table, const Texts& columns) {
  return render_row<template_index("generate_add_pk")>(table, columns);
}

std::string generate_drop_pk(const std::string& table) {
  return render_row<template_index("generate_drop_pk")>(table);
}

std::string suggest_create_index(const std::string& table, const Texts& columns) {
  return render_row<template_index("suggest_create_index")>(table, columns);
}

// Chooses by the operation's text alone; no server is asked whether it supports the algorithm. The
// "..." stays in the result, so it is a hint to read and not a statement to run.
std::string check_algorithm_support(const std::string& table, const std::string& operation) {
  std::string out = "ALTER TABLE `";
  // The opening backtick is already written and each branch below begins with the closing one, so
  // a new branch must do the same. Table "a`b" with "DROP_COLUMN" gives: ALTER TABLE `a``b` DROP
  // COLUMN ... ALGORITHM=INPLACE;
  append_name_piece(out, table);
  if (operation == "ADD_COLUMN") {
    out += "` ADD COLUMN ... ALGORITHM=INSTANT;";
  } else if (operation == "DROP_COLUMN") {
    out += "` DROP COLUMN ... ALGORITHM=INPLACE;";
  } else {
    // An empty operation or a lower-case "add_column" also ends up here.
    out += "` ... ALGORITHM=COPY;";
  }
  return out;
}

}  // namespace dv::sql_text
