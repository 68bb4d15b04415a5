// An SQL script of chosen objects of one database: tables (structure, rows
// or both), views, routines, events and triggers, in the session's own
// dialect, written so that the family's own client reloads it into an
// empty database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "db/connection_handle.h"
#include "dump/dump_records.h"
#include "dump/script_sink.h"

namespace dv::db {
class DbManager;
}

namespace dv::dump {

// The lines joined by LE, then one more LE; nothing for no lines.
std::string join_dump_lines(const std::vector<std::string>& lines, std::string_view le);

// The selection when there is one (the table list is then ignored), else
// the tables alone.
DumpSelection dump_lists(std::vector<std::string> tables, std::optional<DumpSelection> selection);

// Writes the script into OUT and emits "dump-progress" after every object.
// A failure (unknown session, a table that cannot be read) clears OUT and
// is the error text.
dv::Expected<void> write_sql_dump(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                  const std::string& database, const DumpSelection& lists,
                                  const DumpOptions& options, dv::EventSink& events, ScriptSink& out);

}  // namespace dv::dump
