// The offline reader's replies as JSON: records in field order, a type kind
// by its variant name.
#pragma once

#include "bak/bak_table_rows.h"
#include "bak/bak_types.h"
#include "bak/migrate.h"
#include "core/json/record.h"

namespace dv::bak {

// Declared ahead of the records because BakColumn holds a BakTypeKind, which has no record of its
// own.
dv::json::Json json_write(const BakTypeKind& kind);

// The column's type_id and scale are not written, although reading rows depends on both, so a
// BakColumn cannot be fully restored from this JSON.
constexpr auto json_record(dv::json::Tag<BakColumn>) {
  using dv::json::field;
  using C = BakColumn;
  return dv::json::record<C>("BakColumn", field("table_id", &C::table_id), field("col_id", &C::col_id),
                             field("name", &C::name), field("type_kind", &C::type_kind),
                             field("type_name", &C::type_name), field("mariadb_type", &C::mariadb_type),
                             field("is_nullable", &C::is_nullable), field("length", &C::length));
}

// estimated_rows is the count of row records met on the table's pages, not a figure stored in the
// backup.
constexpr auto json_record(dv::json::Tag<BakTable>) {
  using dv::json::field;
  using T = BakTable;
  return dv::json::record<T>("BakTable", field("id", &T::id), field("name", &T::name), field("schema", &T::schema),
                             field("columns", &T::columns), field("estimated_rows", &T::estimated_rows));
}

// For modules from the catalog, object_type is VIEW, PROCEDURE, TRIGGER or FUNCTION.
constexpr auto json_record(dv::json::Tag<BakModule>) {
  using dv::json::field;
  using M = BakModule;
  return dv::json::record<M>("BakModule", field("id", &M::id), field("name", &M::name), field("schema", &M::schema),
                             field("object_type", &M::object_type), field("ddl_sql", &M::ddl_sql));
}

// Only the inspection half of BakCatalog has a record here; unit_table serves row reading and
// stays internal.
constexpr auto json_record(dv::json::Tag<BakInspection>) {
  using dv::json::field;
  using I = BakInspection;
  return dv::json::record<I>("BakInspection", field("database_name", &I::database_name),
                             field("total_pages", &I::total_pages), field("tables", &I::tables),
                             field("views", &I::views), field("procedures", &I::procedures),
                             field("triggers", &I::triggers), field("functions", &I::functions));
}

// Each row lists its texts in the order of columns, a null being the string NULL. total_rows_shown
// counts the rows in this reply: a limit of 50 on a table of 1000 gives 50.
constexpr auto json_record(dv::json::Tag<BakTablePreview>) {
  using dv::json::field;
  using P = BakTablePreview;
  return dv::json::record<P>("BakTablePreview", field("table_name", &P::table_name), field("columns", &P::columns),
                             field("rows", &P::rows), field("total_rows_shown", &P::total_rows_shown));
}

// As in the other records, the key strings stand apart from the member pointers: renaming a member
// leaves the reply unchanged, while editing a string changes it for its readers.
constexpr auto json_record(dv::json::Tag<BakMigrateResult>) {
  using dv::json::field;
  using R = BakMigrateResult;
  return dv::json::record<R>("BakMigrateResult", field("success", &R::success),
                             field("total_tables", &R::total_tables),
                             field("transferred_tables", &R::transferred_tables), field("message", &R::message));
}

}  // namespace dv::bak
