/*
 * Builds a database's SQL script in memory and answers with it. The table lists are settled first,
 * write_sql_dump then fills the script, and finish() turns it into the reply.
 */
#include "commands/dump/dump_commands.h"

#include "commands/support/bind.h"
#include "db/manager/manager.h"
#include "dump/sql_dump.h"

namespace dv::commands {

namespace {

// The script goes straight into the reply's JSON string.
dv::Expected<JsonText> dump_sql(dv::db::DbManager& manager, dv::EventSink& events, dv::db::ConnectionHandle handle,
                                std::string database, std::vector<std::string> tables,
                                dv::dump::DumpOptions options,
                                std::optional<dv::dump::DumpSelection> selection) {
  // Both arguments are moved from; only lists may be used after this.
  const auto lists = dv::dump::dump_lists(std::move(tables), std::move(selection));
  dv::dump::JsonStringScript script;
  auto done = dv::dump::write_sql_dump(manager, handle, database, lists, options, events, script);
  // A script written in part is dropped with the local, and the page gets the error alone.
  if (!done) return dv::unexpected(std::move(done).error());
  return JsonText{std::move(script).finish()};
}

}  // namespace

void handle_dump_sql(dv::shell::InvokeRequest&& req) {
  bind<&dump_sql, "handle", "database", "tables", "options", "selection">(std::move(req));
}

}  // namespace dv::commands
