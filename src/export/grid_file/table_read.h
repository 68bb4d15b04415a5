// Rows written into an export's file by the core itself: a table's, under
// the table tab's filter and order, in one streamed read where the engine
// has one, so that the server never skips rows it has already sent; or the
// whole result of a query tab's statement, run again read-only and streamed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "export/grid_file/grid_file.h"
#include "profiles/engine_kind.h"

namespace dv::db {
class DbManager;
}

namespace dv::export_ {

struct ExportTable {
  dv::db::ConnectionHandle handle;
  std::string database;
  std::string table;
  std::optional<std::string> where_clause;
  std::optional<std::string> order_by;
};

constexpr auto json_record(dv::json::Tag<ExportTable>) {
  using dv::json::field;
  return dv::json::record<ExportTable>("ExportTable", field("handle", &ExportTable::handle),
                                       field("database", &ExportTable::database), field("table", &ExportTable::table),
                                       field("whereClause", &ExportTable::where_clause),
                                       field("orderBy", &ExportTable::order_by));
}

// GO_ON hears the rows written so far after each batch; false stops the
// read. Whether every row was written (false: stopped).
dv::Expected<bool> write_table_rows(dv::db::DbManager& manager, const ExportTable& source, GridFile& file,
                                    const std::function<bool(std::uint64_t)>& go_on);

// A query tab's statement, in the database the tab is in.
struct ExportQuery {
  dv::db::ConnectionHandle handle;
  std::optional<std::string> database;
  std::string sql;
};

constexpr auto json_record(dv::json::Tag<ExportQuery>) {
  using dv::json::field;
  return dv::json::record<ExportQuery>("ExportQuery", field("handle", &ExportQuery::handle),
                                       field("database", &ExportQuery::database), field("sql", &ExportQuery::sql));
}

// Why SQL's whole result cannot be exported on ENGINE by running it again
// (it need not only read, or the engine reads no statement so); nullopt: it
// can.
std::optional<std::string> query_rerun_refusal(dv::db::DbManager& manager, std::string_view sql,
                                               dv::profiles::EngineKind engine);

// As write_table_rows, of the query's rows; a query_rerun_refusal refuses.
dv::Expected<bool> write_query_rows(dv::db::DbManager& manager, const ExportQuery& source, GridFile& file,
                                    const std::function<bool(std::uint64_t)>& go_on);

}  // namespace dv::export_

DV_JSON_EXTERN(dv::export_::ExportTable);
DV_JSON_EXTERN(dv::export_::ExportQuery);
