// One maintenance operation (check, analyze, optimize, repair, checksum)
// run on each table of a list, with each family's nearest statement, the
// MySQL result rows read into a message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/records.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
struct ConnectionHandle;
}

namespace dv::table_tools {

enum class MaintenanceOp { Check, Analyze, Optimize, Repair, Checksum };

struct MaintenanceOptions {
  bool quick = false;
  bool fast = false;
  bool medium = false;
  bool extended = false;
  bool use_frm = false;
  bool no_write_to_binlog = false;
};

struct MaintenanceEntry {
  std::string table;
  bool ok = false;
  std::optional<std::string> message;
  std::optional<dv::db::QueryResult> result;  // MySQL and MariaDB only
  std::optional<std::string> error;
};

constexpr auto json_enum(dv::json::Tag<MaintenanceOp>) {
  return dv::json::enumeration<MaintenanceOp>("MaintenanceOp", {{"check", MaintenanceOp::Check},
                                                                {"analyze", MaintenanceOp::Analyze},
                                                                {"optimize", MaintenanceOp::Optimize},
                                                                {"repair", MaintenanceOp::Repair},
                                                                {"checksum", MaintenanceOp::Checksum}});
}

constexpr auto json_record(dv::json::Tag<MaintenanceOptions>) {
  using dv::json::field;
  return dv::json::record<MaintenanceOptions>(
             "MaintenanceOptions", field("quick", &MaintenanceOptions::quick), field("fast", &MaintenanceOptions::fast),
             field("medium", &MaintenanceOptions::medium), field("extended", &MaintenanceOptions::extended),
             field("useFrm", &MaintenanceOptions::use_frm),
             field("noWriteToBinlog", &MaintenanceOptions::no_write_to_binlog))
      .all_default();
}

// The op word, "NO_WRITE_TO_BINLOG " when asked, "TABLE ", the table text,
// then each option word after a blank.
std::string build_mysql_maintenance_sql(std::string_view op, bool no_write_to_binlog, std::string_view table,
                                        const std::vector<std::string_view>& words);

// The statement for TABLE, or the family's refusal of the operation.
dv::Expected<std::string> maintenance_statement(dv::db::ServerFlavour family, MaintenanceOp op,
                                                const MaintenanceOptions& options, const std::string& table);

// A MySQL result's Msg_type and Msg_text rows as lines ("Tamam" without
// them), and whether no row is of type error.
std::pair<std::string, bool> maintenance_message(const dv::db::QueryResult& result);

std::vector<MaintenanceEntry> run_maintenance(dv::db::DbManager& manager, dv::db::ServerFlavour family,
                                              const dv::db::ConnectionHandle& handle, const std::string& database,
                                              const std::vector<std::string>& tables, MaintenanceOp op,
                                              const MaintenanceOptions& options);

// The reply: one object per entry, the result in the QueryResult form.
std::string maintenance_entries_json(const std::vector<MaintenanceEntry>& entries);

}  // namespace dv::table_tools
