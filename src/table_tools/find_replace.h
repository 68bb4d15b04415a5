// A text searched in the cells of tables of one database and, unless it is
// a dry run (the default), written back: every cell found is reported with
// its old and new text, and all writes of a call go in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::table_tools {

struct FindReplaceRequest {
  dv::db::ConnectionHandle handle;
  std::string database;
  std::vector<std::string> tables;
  std::string search;
  std::optional<std::string> replace;  // none: the occurrences are removed
  bool case_sensitive = false;
  bool whole_word = false;
  std::vector<std::string> columns;  // empty: every text-like column
  bool dry_run = true;
  std::optional<std::uint32_t> max_rows;  // none: 100000; 0 counts as 1
};

struct FindReplaceMatch {
  std::uint64_t row = 0;  // 1-based, in the table's scan
  std::string column;
  std::string old_text;
  std::string new_text;
};

struct FindReplaceTableResult {
  std::string table;
  std::vector<FindReplaceMatch> matches;
  std::uint64_t applied = 0;
  bool scan_limited = false;
  std::optional<std::string> error;
};

struct FindReplaceResult {
  std::vector<FindReplaceTableResult> tables;
  std::uint64_t total_matches = 0;
  std::uint64_t total_applied = 0;
};

constexpr auto json_record(dv::json::Tag<FindReplaceRequest>) {
  using dv::json::field;
  return dv::json::record<FindReplaceRequest>(
      "FindReplaceRequest", field("handle", &FindReplaceRequest::handle),
      field("database", &FindReplaceRequest::database), field("tables", &FindReplaceRequest::tables),
      field("search", &FindReplaceRequest::search), field("replace", &FindReplaceRequest::replace),
      field("caseSensitive", &FindReplaceRequest::case_sensitive),
      field("wholeWord", &FindReplaceRequest::whole_word),
      field("columns", &FindReplaceRequest::columns, dv::json::Default),
      field("dryRun", &FindReplaceRequest::dry_run, dv::json::Default),
      field("maxRows", &FindReplaceRequest::max_rows));
}

constexpr auto json_record(dv::json::Tag<FindReplaceMatch>) {
  using dv::json::field;
  return dv::json::record<FindReplaceMatch>("FindReplaceMatch", field("row", &FindReplaceMatch::row),
                                            field("column", &FindReplaceMatch::column),
                                            field("old", &FindReplaceMatch::old_text),
                                            field("new", &FindReplaceMatch::new_text));
}

constexpr auto json_record(dv::json::Tag<FindReplaceTableResult>) {
  using dv::json::field;
  return dv::json::record<FindReplaceTableResult>(
      "FindReplaceTableResult", field("table", &FindReplaceTableResult::table),
      field("matches", &FindReplaceTableResult::matches), field("applied", &FindReplaceTableResult::applied),
      field("scanLimited", &FindReplaceTableResult::scan_limited), field("error", &FindReplaceTableResult::error));
}

constexpr auto json_record(dv::json::Tag<FindReplaceResult>) {
  using dv::json::field;
  return dv::json::record<FindReplaceResult>("FindReplaceResult", field("tables", &FindReplaceResult::tables),
                                             field("totalMatches", &FindReplaceResult::total_matches),
                                             field("totalApplied", &FindReplaceResult::total_applied));
}

// "Aranacak metin boş olamaz" before any session is looked at.
std::optional<std::string> find_replace_request_refusal(const FindReplaceRequest& request);

// A table's own failure is its entry's error; a failed page read or write
// is the answer, with nothing written where the tables can undo it.
dv::Expected<FindReplaceResult> find_replace(dv::db::DbManager& manager, dv::db::ServerFlavour family,
                                             const FindReplaceRequest& request);

}  // namespace dv::table_tools

DV_JSON_EXTERN(dv::table_tools::FindReplaceRequest);
DV_JSON_EXTERN(dv::table_tools::FindReplaceResult);
