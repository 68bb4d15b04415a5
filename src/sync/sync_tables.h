// Copying tables from a database of one session to a database of another,
// possibly of another server family: each table created on demand from the
// source definition, then its rows written in batches (one transaction
// each) while the source is read page by page.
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

namespace dv::db {
class DbManager;
}

namespace dv::sync {

struct SyncOptions {
  bool create_tables = true;
  bool drop_tables = false;
  bool data = true;
  std::uint64_t batch_size = 500;
  // Each target table and its columns carry the source's names lower-cased
  // (full Unicode lower-casing), as the migration's DDL makes them when it
  // lower-cases names; created so when the tables are created here.
  bool lower_case_names = false;
};

struct SyncRequest {
  dv::db::ConnectionHandle source_handle;
  std::string source_database;
  dv::db::ConnectionHandle target_handle;
  std::string target_database;
  std::vector<std::string> tables;
  SyncOptions options;
};

struct SyncTableResult {
  std::string table;
  bool created = false;
  // The rows of the committed batches, also when a later step failed.
  std::uint64_t inserted = 0;
  std::optional<std::string> error;
};

struct SyncResult {
  std::vector<SyncTableResult> tables;
  std::uint64_t total_inserted = 0;
};

constexpr auto json_record(dv::json::Tag<SyncOptions>) {
  using dv::json::field;
  return dv::json::record<SyncOptions>("SyncOptions", field("createTables", &SyncOptions::create_tables),
                                       field("dropTables", &SyncOptions::drop_tables),
                                       field("data", &SyncOptions::data),
                                       field("batchSize", &SyncOptions::batch_size),
                                       field("lowerCaseNames", &SyncOptions::lower_case_names))
      .all_default();
}

constexpr auto json_record(dv::json::Tag<SyncRequest>) {
  using dv::json::field;
  return dv::json::record<SyncRequest>(
      "SyncRequest", field("sourceHandle", &SyncRequest::source_handle),
      field("sourceDatabase", &SyncRequest::source_database), field("targetHandle", &SyncRequest::target_handle),
      field("targetDatabase", &SyncRequest::target_database), field("tables", &SyncRequest::tables),
      field("options", &SyncRequest::options));
}

constexpr auto json_record(dv::json::Tag<SyncTableResult>) {
  using dv::json::field;
  return dv::json::record<SyncTableResult>("SyncTableResult", field("table", &SyncTableResult::table),
                                           field("created", &SyncTableResult::created),
                                           field("inserted", &SyncTableResult::inserted),
                                           field("error", &SyncTableResult::error));
}

constexpr auto json_record(dv::json::Tag<SyncResult>) {
  using dv::json::field;
  return dv::json::record<SyncResult>("SyncResult", field("tables", &SyncResult::tables),
                                      field("totalInserted", &SyncResult::total_inserted));
}

// Fails only when either session is unknown; every other failure is the
// entry's error and the next table goes on. "sync-progress" follows every
// applied batch: {table, processed, total}, total being the source's row
// count at the start of the table.
dv::Expected<SyncResult> sync_tables(dv::db::DbManager& manager, dv::EventSink& events, const SyncRequest& request);

}  // namespace dv::sync

DV_JSON_EXTERN(dv::sync::SyncRequest);
DV_JSON_EXTERN(dv::sync::SyncResult);
