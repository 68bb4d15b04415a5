// One table copied from a session to another (or the same) session: the
// target dropped and created from the source definition on request, then
// the rows written in insert batches with "copy-progress" events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::table_tools {

struct CopyTableOptions {
  bool create_table = true;
  bool drop_table = false;
  bool data = true;
  std::vector<std::string> columns;  // empty: all
  bool include_keys = true;
  std::uint64_t batch_size = 500;    // 0 counts as 1
};

struct CopyTableRequest {
  dv::db::ConnectionHandle source_handle;
  std::string source_database;
  std::string source_table;
  dv::db::ConnectionHandle target_handle;
  std::string target_database;
  std::string target_table;
  CopyTableOptions options;
};

struct CopyTableResult {
  std::string target_table;
  bool created = false;
  std::uint64_t inserted = 0;
};

constexpr auto json_record(dv::json::Tag<CopyTableOptions>) {
  using dv::json::field;
  return dv::json::record<CopyTableOptions>(
             "CopyTableOptions", field("createTable", &CopyTableOptions::create_table),
             field("dropTable", &CopyTableOptions::drop_table), field("data", &CopyTableOptions::data),
             field("columns", &CopyTableOptions::columns), field("includeKeys", &CopyTableOptions::include_keys),
             field("batchSize", &CopyTableOptions::batch_size))
      .all_default();
}

constexpr auto json_record(dv::json::Tag<CopyTableRequest>) {
  using dv::json::field;
  return dv::json::record<CopyTableRequest>(
      "CopyTableRequest", field("sourceHandle", &CopyTableRequest::source_handle),
      field("sourceDatabase", &CopyTableRequest::source_database), field("sourceTable", &CopyTableRequest::source_table),
      field("targetHandle", &CopyTableRequest::target_handle),
      field("targetDatabase", &CopyTableRequest::target_database), field("targetTable", &CopyTableRequest::target_table),
      field("options", &CopyTableRequest::options));
}

constexpr auto json_record(dv::json::Tag<CopyTableResult>) {
  using dv::json::field;
  return dv::json::record<CopyTableResult>("CopyTableResult", field("targetTable", &CopyTableResult::target_table),
                                           field("created", &CopyTableResult::created),
                                           field("inserted", &CopyTableResult::inserted));
}

// The definition the target is created from: the chosen columns (all when
// none are chosen) and the keys whose columns are all among them; without
// KEYS no primary key, unique flag, index or foreign key.
dv::db::TableDef filter_table_definition(const dv::db::TableDef& source, const std::string& target_name,
                                         const std::vector<std::string>& chosen, bool keys);

// The refusal of a request before any session is looked at.
std::optional<std::string> copy_table_request_refusal(const CopyTableRequest& request);

// The copy between sessions of the families given. Whatever was written
// before a failure stays; a target that is the source is refused before
// anything is read or dropped.
dv::Expected<CopyTableResult> copy_table_run(dv::db::DbManager& manager, dv::EventSink& events,
                                             const CopyTableRequest& request, dv::db::ServerFlavour source,
                                             dv::db::ServerFlavour target);

}  // namespace dv::table_tools

DV_JSON_EXTERN(dv::table_tools::CopyTableRequest);
DV_JSON_EXTERN(dv::table_tools::CopyTableResult);
