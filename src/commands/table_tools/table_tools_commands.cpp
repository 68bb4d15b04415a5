/*
 * Runs the table operations on open sessions. Each handler binds a local function, which looks up
 * the server family of the session's handle through flavour_of and passes it to the matching
 * dv::table_tools call. A failed lookup ends the command with its message before any table work
 * starts. Copying and find-and-replace also check the request itself first.
 */
#include "commands/table_tools/table_tools_commands.h"

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "commands/support/session_family.h"
#include "db/manager/manager.h"
#include "table_tools/bulk_alter.h"
#include "table_tools/copy_table.h"
#include "table_tools/find_replace.h"
#include "table_tools/maintenance.h"

namespace dv::commands {

namespace {

namespace tt = dv::table_tools;
using dv::db::DbManager;

// Turns the database error into text with format_db_error, so the functions below can hand it on
// unchanged as their own refusal.
dv::Expected<dv::db::ServerFlavour> flavour_of(const DbManager& m, const dv::db::ConnectionHandle& h) {
  auto f = session_family(m, h);
  if (!f) return dv::unexpected(dv::db::format_db_error(f.error()));
  return f->flavour;
}

// The request is checked before either session is looked up, so a refused copy touches neither.
// The two families are fetched separately because source and target may be different servers, for
// example MySQL to PostgreSQL.
dv::Expected<tt::CopyTableResult> copy_table(DbManager& m, dv::EventSink& events, tt::CopyTableRequest request) {
  if (auto refusal = tt::copy_table_request_refusal(request)) return dv::unexpected(std::move(*refusal));
  auto source = flavour_of(m, request.source_handle);
  if (!source) return dv::unexpected(std::move(source).error());
  auto target = flavour_of(m, request.target_handle);
  if (!target) return dv::unexpected(std::move(target).error());
  return tt::copy_table_run(m, events, request, *source, *target);
}

dv::Expected<std::vector<tt::BulkAlterEntry>> bulk_alter_tables(DbManager& m, tt::BulkAlterRequest request) {
  auto family = flavour_of(m, request.handle);
  if (!family) return dv::unexpected(std::move(family).error());
  return tt::bulk_alter_tables(m, *family, request);
}

// Only the family lookup can fail the whole command; whatever the maintenance run returns is
// written out as JSON entries.
dv::Expected<JsonText> run_maintenance(DbManager& m, dv::db::ConnectionHandle handle, std::string database,
                                       std::vector<std::string> tables, tt::MaintenanceOp op,
                                       tt::MaintenanceOptions options) {
  auto family = flavour_of(m, handle);
  if (!family) return dv::unexpected(std::move(family).error());
  return JsonText{tt::maintenance_entries_json(tt::run_maintenance(m, *family, handle, database, tables, op, options))};
}

// As in copy_table, a refusal of the request comes before the session is consulted.
dv::Expected<tt::FindReplaceResult> find_replace(DbManager& m, tt::FindReplaceRequest request) {
  if (auto refusal = tt::find_replace_request_refusal(request)) return dv::unexpected(std::move(*refusal));
  auto family = flavour_of(m, request.handle);
  if (!family) return dv::unexpected(std::move(family).error());
  return tt::find_replace(m, *family, request);
}

}  // namespace

void handle_copy_table(dv::shell::InvokeRequest&& request) { bind<&copy_table, "request">(std::move(request)); }

void handle_bulk_alter_tables(dv::shell::InvokeRequest&& request) {
  bind<&bulk_alter_tables, "request">(std::move(request));
}

void handle_run_maintenance(dv::shell::InvokeRequest&& request) {
  bind<&run_maintenance, "handle", "database", "tables", "op", "options">(std::move(request));
}

void handle_find_replace(dv::shell::InvokeRequest&& request) { bind<&find_replace, "request">(std::move(request)); }

}  // namespace dv::commands
