// The options and the object selection of an SQL dump, as the page sends
// them, and the payload of its progress event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/instantiate.h"
#include "core/json/record.h"

namespace dv::dump {

// StructureOnly leaves out the INSERTs. DataOnly leaves out everything but them: no CREATE, no
// foreign keys, no views, routines, events or triggers.
enum class DumpContent { StructureAndData, StructureOnly, DataOnly };

constexpr auto json_enum(dv::json::Tag<DumpContent>) {
  return dv::json::enumeration<DumpContent>("DumpContent", {{"structureAndData", DumpContent::StructureAndData},
                                                            {"structureOnly", DumpContent::StructureOnly},
                                                            {"dataOnly", DumpContent::DataOnly}});
}

struct DumpOptions {
  DumpContent content = DumpContent::StructureAndData;
  // Beyond the DROP statements this picks the table's create head, Recreate or IfMissing, and
  // turns a Firebird view into RECREATE VIEW.
  bool drop_table = true;
  bool use_transaction = false;
  bool add_comments = true;
  // Rows in one INSERT. The writer raises 0 to 1, and uses 1 for Firebird whatever is set here.
  std::uint64_t insert_batch_size = 250;
  // Only an exact "\r\n" gives CRLF; any other value, an empty one included, is taken as "\n".
  std::string line_ending = "\n";
  // Qualifies the names in the script. For view lookups on SQL Server and PostgreSQL an empty
  // schema counts as unset, and the session's current one is used.
  std::optional<std::string> schema;
};

constexpr auto json_record(dv::json::Tag<DumpOptions>) {
  using dv::json::field;
  return dv::json::record<DumpOptions>(
             "DumpOptions", field("content", &DumpOptions::content), field("dropTable", &DumpOptions::drop_table),
             field("useTransaction", &DumpOptions::use_transaction),
             field("addComments", &DumpOptions::add_comments),
             field("insertBatchSize", &DumpOptions::insert_batch_size),
             field("lineEnding", &DumpOptions::line_ending), field("schema", &DumpOptions::schema))
      .all_default();
}

struct RoutineExportItem {
  std::string name;
  // Passed on unchanged to look up the definition, and in upper case as the DROP keyword:
  // "procedure" gives DROP PROCEDURE.
  std::string routine_type;
};

constexpr auto json_record(dv::json::Tag<RoutineExportItem>) {
  using dv::json::field;
  return dv::json::record<RoutineExportItem>("RoutineExportItem", field("name", &RoutineExportItem::name),
                                             field("routineType", &RoutineExportItem::routine_type));
}

// Tables are loaded in the order listed. The other lists follow them as views, routines, events,
// triggers.
struct DumpSelection {
  std::vector<std::string> tables;
  std::vector<std::string> views;
  std::vector<RoutineExportItem> routines;
  std::vector<std::string> triggers;
  std::vector<std::string> events;
};

constexpr auto json_record(dv::json::Tag<DumpSelection>) {
  using dv::json::field;
  return dv::json::record<DumpSelection>("DumpSelection", field("tables", &DumpSelection::tables),
                                         field("views", &DumpSelection::views),
                                         field("routines", &DumpSelection::routines),
                                         field("triggers", &DumpSelection::triggers),
                                         field("events", &DumpSelection::events))
      .all_default();
}

struct DumpProgress {
  // A plain table name, or a label with the kind in front for other objects, as in "view: v".
  std::string table;
  // Counts from 1: the writer raises it before it sends the event.
  std::uint64_t index = 0;
  std::uint64_t total = 0;
};

constexpr auto json_record(dv::json::Tag<DumpProgress>) {
  using dv::json::field;
  return dv::json::record<DumpProgress>("DumpProgress", field("table", &DumpProgress::table),
                                        field("index", &DumpProgress::index), field("total", &DumpProgress::total));
}

}  // namespace dv::dump

DV_JSON_EXTERN(dv::dump::DumpOptions);
DV_JSON_EXTERN(dv::dump::DumpSelection);
