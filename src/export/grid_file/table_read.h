// A table's rows written into an export's file by the core itself, under the
// table tab's filter and order: one streamed read where the engine has one,
// so that the server never skips rows it has already sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "export/grid_file/grid_file.h"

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

}  // namespace dv::export_

DV_JSON_EXTERN(dv::export_::ExportTable);
