// The cursor procedure wizard's request and reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace dv::procgen::cursor {

// One FETCH target. The name is held without the "v_" prefix that the generated SQL adds, and the
// rewrites also take it as the name of a query column.
struct CursorVariable {
  std::string name;
  std::string data_type;
};

constexpr auto json_record(dv::json::Tag<CursorVariable>) {
  using dv::json::field;
  return dv::json::record<CursorVariable>("CursorVariable", field("name", &CursorVariable::name),
                                          field("dataType", &CursorVariable::data_type));
}

struct CursorProcedureSpec {
  std::string name;
  // One SELECT or WITH query; trailing ";" are removed before use.
  std::string select_sql;
  std::vector<CursorVariable> variables;
  // May hold several statements, but the rewrites from the body need exactly one.
  std::string body_sql;
  std::optional<std::string> select_source;  // accepted, not used
  // Adds a comment to each declaration and a warning; data_type is still required.
  bool auto_type_inference = false;
  std::optional<std::string> type_of_binding;
  // Setting this or prepared_statement_cursor makes check_request refuse the request.
  bool parameterized_cursor = false;
  bool per_row_error_isolation = false;
  // Absent or 0 puts no COMMIT in the loop.
  std::optional<std::uint32_t> commit_every;
  bool progress_logging = false;
  bool oracle_for_loop = false;
  bool prepared_statement_cursor = false;
  // Needs both update_table and update_pk_column, and a variable named like the key.
  bool auto_update_pk = false;
  std::optional<std::string> update_table;
  std::optional<std::string> update_pk_column;
  // This flag and the next only choose warnings; the handler and the LEAVE are generated either
  // way.
  bool not_found_handler_protection = true;
  bool infinite_loop_protection = true;
  // Picks which of two warning texts is given.
  bool long_lock_warning = false;
  // Absent or 0 gives no chunked procedure.
  std::optional<std::uint32_t> chunk_size;
};

constexpr auto json_record(dv::json::Tag<CursorProcedureSpec>) {
  using dv::json::Default;
  using dv::json::field;
  using S = CursorProcedureSpec;
  return dv::json::record<S>(
      "CursorProcedureSpec", field("name", &S::name), field("selectSql", &S::select_sql),
      field("variables", &S::variables), field("bodySql", &S::body_sql), field("selectSource", &S::select_source),
      field("autoTypeInference", &S::auto_type_inference, Default), field("typeOfBinding", &S::type_of_binding),
      field("parameterizedCursor", &S::parameterized_cursor, Default),
      field("perRowErrorIsolation", &S::per_row_error_isolation, Default), field("commitEvery", &S::commit_every),
      field("progressLogging", &S::progress_logging, Default), field("oracleForLoop", &S::oracle_for_loop, Default),
      field("preparedStatementCursor", &S::prepared_statement_cursor, Default),
      field("autoUpdatePk", &S::auto_update_pk, Default), field("updateTable", &S::update_table),
      field("updatePkColumn", &S::update_pk_column),
      field("notFoundHandlerProtection", &S::not_found_handler_protection, Default),
      field("infiniteLoopProtection", &S::infinite_loop_protection, Default),
      field("longLockWarning", &S::long_lock_warning, Default), field("chunkSize", &S::chunk_size));
}

struct CursorPreview {
  std::string statement;
  std::vector<std::string> warnings;
  std::optional<std::string> set_based_alternative;
  std::optional<std::string> chunked_alternative;
};

// An absent alternative leaves its key out.
dv::json::Json json_write(const CursorPreview& p);

}  // namespace dv::procgen::cursor
