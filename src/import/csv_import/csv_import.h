// A CSV file loaded into an existing table in batches, one transaction
// each: every field converted to its target column's kind, the table
// emptied first when asked (only once the whole file converts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "import/csv/csv_options.h"

namespace dv::db {
class DbManager;
}

namespace dv::import {

struct CsvImportRequest {
  dv::db::ConnectionHandle handle;
  std::string database;
  std::string table;
  std::string path;
  // One entry per CSV column: the target column, or none to leave it out.
  std::vector<std::optional<std::string>> mapping;
  CsvImportOptions options;
};

constexpr auto json_record(dv::json::Tag<CsvImportRequest>) {
  using dv::json::field;
  return dv::json::record<CsvImportRequest>(
      "CsvImportRequest", field("handle", &CsvImportRequest::handle), field("database", &CsvImportRequest::database),
      field("table", &CsvImportRequest::table), field("path", &CsvImportRequest::path),
      field("mapping", &CsvImportRequest::mapping),
      field("options", &CsvImportRequest::options));
}

struct CsvImportResult {
  std::uint64_t inserted = 0;
  std::uint64_t batched = 0;
  std::uint64_t columns = 0;
};

constexpr auto json_record(dv::json::Tag<CsvImportResult>) {
  using dv::json::field;
  return dv::json::record<CsvImportResult>("CsvImportResult", field("inserted", &CsvImportResult::inserted),
                                           field("batched", &CsvImportResult::batched),
                                           field("columns", &CsvImportResult::columns));
}

// "csv-import-progress" {processed, total: 0} follows every written batch.
// Batches written before a failure stay committed; a failure once rows are
// read ends with "; {n} satır eklendi", the rows they hold. A field that does
// not convert, and a row the server refuses, are named by the file line
// their record begins on ("Satır {line}"); the failing batch keeps nothing.
dv::Expected<CsvImportResult> import_csv(dv::db::DbManager& manager, dv::EventSink& events,
                                         const CsvImportRequest& request);

}  // namespace dv::import

DV_JSON_EXTERN(dv::import::CsvImportRequest);
