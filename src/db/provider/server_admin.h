// Server activity and status: the process list and kill texts per family,
// and the readings of status, counter and variable rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/records.h"
#include "db/server_version.h"

namespace dv::db {

// The session list query for the family and, on MySQL/MariaDB and SQL
// Server, its version (none: a current server).
dv::Expected<std::string> processlist_sql(ServerFlavour family, const std::optional<ServerVersion>& version);

// The statement that ends process ID, or only its running statement.
std::string kill_statement(ServerFlavour family, std::int64_t id, bool query_only);
// Whether PostgreSQL's answer to that statement says the process was
// signalled: its functions answer false for a pid they did not signal (an
// unknown one too).
bool process_signalled(const std::vector<Row>& rows);

// Status values as text: null empty, a boolean 1 or 0, bytes as UTF-8.
std::string status_cell_text(const CellValue& cell);
// The trimmed text read as a signed decimal; anything else is 0.
std::int64_t status_cell_integer(const CellValue& cell);

struct CommandCounter {
  std::string name;
  std::int64_t value = 0;
  double per_second = 0;
};
constexpr auto json_record(dv::json::Tag<CommandCounter>) {
  using dv::json::field;
  return dv::json::record<CommandCounter>("CommandCounter", field("name", &CommandCounter::name),
                                          field("value", &CommandCounter::value),
                                          field("per_second", &CommandCounter::per_second));
}

// The Uptime row's value in seconds; 0 without one.
double uptime_seconds(const std::vector<Row>& rows);
// One counter per Com_ row, its prefix removed, with its rate over UPTIME.
std::vector<CommandCounter> command_counters(const std::vector<Row>& rows, double uptime);

struct VariableRow {
  std::string name;
  std::optional<std::string> session;
  std::optional<std::string> global;
};
constexpr auto json_record(dv::json::Tag<VariableRow>) {
  using dv::json::field;
  return dv::json::record<VariableRow>("VariableRow", field("name", &VariableRow::name),
                                       field("session", &VariableRow::session), field("global", &VariableRow::global));
}

// Session and global values side by side, by name compared byte by byte;
// a later row of a name replaces the earlier one's value.
class VariableMap {
 public:
  void merge_session(const std::vector<Row>& rows) { merge(rows, &VariableRow::session); }
  void merge_global(const std::vector<Row>& rows) { merge(rows, &VariableRow::global); }
  std::vector<VariableRow> rows() &&;

 private:
  using Slot = std::optional<std::string> VariableRow::*;
  // Kept as read and folded once, sorted: a map's nodes and key copies
  // cost more than the rows themselves.
  struct Reading {
    std::string name;
    std::string value;
    Slot slot;
  };
  void merge(const std::vector<Row>& rows, Slot slot);
  std::vector<Reading> readings_;
};

// The answer of SELECT @@performance_schema: an integer other than 0, "1" or
// a text lower-casing to "on".
bool performance_schema_on(const std::vector<Row>& rows);

// The views or the events of DATABASE, escaped into the family's literal.
enum class NamedObjects { Views, Events };
std::string object_names_sql(NamedObjects what, ServerFlavour family, std::string_view database);
// The first cell of each row that is text, as it is.
std::vector<std::string> object_names(const std::vector<Row>& rows);

}  // namespace dv::db
