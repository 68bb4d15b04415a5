// The statement builders of the CRUD generator, one per procedure kind and
// supporting table, over resolved settings.
#pragma once

#include <string>
#include <vector>

#include "core/expected.h"
#include "procgen/crud/crud_frame.h"
#include "procgen/crud/crud_options.h"

namespace dv::procgen::crud {

// Writable columns, in table order.
std::vector<std::size_t> writable_columns(const CrudSettings& s);
std::vector<std::size_t> required_columns(const CrudSettings& s);
std::vector<std::size_t> updatable_columns(const CrudSettings& s);

// insert/insert_full (COLUMNS: the required or all writable ones).
dv::Expected<CrudProcedure> build_insert_procedure(const CrudSettings& s, CrudKind kind,
                                                   const std::vector<std::size_t>& columns);
// upsert/upsert_full.
dv::Expected<CrudProcedure> build_upsert_procedure(const CrudSettings& s, CrudKind kind,
                                                   const std::vector<std::size_t>& columns);
dv::Expected<CrudProcedure> build_update_procedure(const CrudSettings& s);
dv::Expected<CrudProcedure> build_patch_procedure(const CrudSettings& s);
dv::Expected<CrudProcedure> build_get_procedure(const CrudSettings& s);
dv::Expected<CrudProcedure> build_delete_procedure(const CrudSettings& s);
dv::Expected<CrudProcedure> build_list_procedure(const CrudSettings& s);
// archive_batch with an archive table, purge_batch without.
dv::Expected<CrudProcedure> build_batch_procedure(const CrudSettings& s);

std::string build_error_log_table_statement(const CrudSettings& s);
std::string build_archive_table_statement(const CrudSettings& s);

// The soft-delete column's conditions: "= 0"/"IS NULL" for live rows,
// "= 1"/"IS NOT NULL" for deleted ones, by its type.
std::string active_condition(const CrudSettings& s);
std::string deleted_condition(const CrudSettings& s);

}  // namespace dv::procgen::crud
