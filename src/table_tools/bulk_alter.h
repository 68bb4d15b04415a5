// One table-level change applied to a list of tables of one database: the
// storage engine, the default character set and collation, the counter of
// an auto-increment column. Each table has its own outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::table_tools {

struct BulkAlterRequest {
  dv::db::ConnectionHandle handle;
  std::string database;
  std::vector<std::string> tables;
  std::optional<std::string> engine;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
  bool reset_auto_increment = false;
};

struct BulkAlterEntry {
  std::string table;
  bool ok = false;
  std::vector<std::string> statements;
  std::optional<std::string> error;
  // How many of STATEMENTS ran: a MySQL ALTER commits itself, so those
  // before a failure stay.
  std::uint64_t applied = 0;
};

constexpr auto json_record(dv::json::Tag<BulkAlterRequest>) {
  using dv::json::field;
  return dv::json::record<BulkAlterRequest>(
      "BulkAlterRequest", field("handle", &BulkAlterRequest::handle), field("database", &BulkAlterRequest::database),
      field("tables", &BulkAlterRequest::tables), field("engine", &BulkAlterRequest::engine),
      field("charset", &BulkAlterRequest::charset), field("collation", &BulkAlterRequest::collation),
      field("resetAutoIncrement", &BulkAlterRequest::reset_auto_increment, dv::json::Default));
}

constexpr auto json_record(dv::json::Tag<BulkAlterEntry>) {
  using dv::json::field;
  return dv::json::record<BulkAlterEntry>("BulkAlterEntry", field("table", &BulkAlterEntry::table),
                                          field("ok", &BulkAlterEntry::ok),
                                          field("statements", &BulkAlterEntry::statements),
                                          field("error", &BulkAlterEntry::error),
                                          field("applied", &BulkAlterEntry::applied));
}

// TABLE's statements for the family, or the refusal or check that keeps
// the table from running any.
dv::Expected<std::vector<std::string>> bulk_alter_statements(const BulkAlterRequest& request,
                                                             dv::db::ServerFlavour family, const std::string& table);

// Fails only for a request without a change; every other failure is its
// table's entry.
dv::Expected<std::vector<BulkAlterEntry>> bulk_alter_tables(dv::db::DbManager& manager, dv::db::ServerFlavour family,
                                                            const BulkAlterRequest& request);

}  // namespace dv::table_tools
