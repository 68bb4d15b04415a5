/*
 * Serves the trigger explorer on an open session. Each function first learns the engine or family
 * from the handle, then runs a query, builds a statement or returns text, and turns a database
 * error into its message. Listing and the index check work on MySQL only, while drop and preview
 * leave the differences between servers to the recipe functions, which receive the flavour.
 */
#include "commands/trigger_tools/trigger_explorer_commands.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/exec_reply.h"
#include "commands/support/json_text.h"
#include "commands/support/session_family.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/provider/trigger_catalog.h"
#include "db/records_json.h"
#include "schema_core/schema_core.h"

namespace dv::commands {

namespace {

namespace recipes = dv::schema_core::trigger_recipes;
using dv::db::ConnectionHandle;
using dv::db::DbManager;

// Dereferences the result without a test, so callers must have returned on an error first, as both
// do.
bool is_mysql(const dv::db::DbResult<dv::db::EngineKind>& kind) { return *kind == dv::db::EngineKind::Mysql; }

dv::Expected<std::vector<dv::db::TriggerDetail>> list_trigger_details(DbManager& m, const ConnectionHandle& handle,
                                                                      const std::string& database) {
  auto kind = m.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  // Other engines get a refusal here, where an empty list would wrongly suggest a database without
  // triggers.
  if (!is_mysql(kind)) return dv::unexpected("Trigger gezgini şu anda MariaDB/MySQL için destekleniyor.");
  auto result = m.run_query(handle, dv::db::trigger_details_sql(database), database);
  if (!result) return dv::unexpected(result.error().message());
  return dv::db::trigger_details(result->rows);
}

// The table is needed as well as the name because PostgreSQL drops a trigger with ON table.
dv::Expected<JsonText> drop_trigger(DbManager& m, const ConnectionHandle& handle, const std::string& database,
                                    const std::string& name, const std::string& table) {
  auto family = session_family(m, handle);
  if (!family) return dv::unexpected(family.error().message());
  auto sql = recipes::drop_trigger_statement(family->flavour, name, table);
  // When no statement can be built, the command ends here and nothing is executed.
  if (!sql) return dv::unexpected(std::move(sql).error());
  return exec_reply(m.execute(handle, *sql, database));
}

// The family only selects the dialect; the text is returned to the caller and not run.
dv::Expected<std::string> preview_trigger_ddl(DbManager& m, const ConnectionHandle& handle,
                                              const recipes::TriggerSpec& spec) {
  auto family = session_family(m, handle);
  if (!family) return dv::unexpected(family.error().message());
  return recipes::trigger_ddl_text(family->flavour, spec);
}

dv::Expected<std::vector<recipes::UnindexedReference>> check_cross_validation_indexes(DbManager& m,
                                                                                      const ConnectionHandle& handle,
                                                                                      const std::string& database,
                                                                                      const std::string& table,
                                                                                      const std::string& condition) {
  auto kind = m.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  // Unlike the listing, another engine is no error here: the check simply reports no unindexed
  // references.
  if (!is_mysql(kind)) return std::vector<recipes::UnindexedReference>{};
  // The lambda lets the checker fetch a table's definition by name, through this session and
  // database, for the tables it asks about.
  auto refs = recipes::unindexed_references(
      condition, table, [&](const std::string& name) { return m.get_table_def(handle, database, name); });
  if (!refs) return dv::unexpected(refs.error().message());
  return std::move(*refs);
}

}  // namespace

void handle_list_trigger_details(dv::shell::InvokeRequest&& request) {
  bind<list_trigger_details, "handle", "database">(std::move(request));
}

void handle_drop_trigger(dv::shell::InvokeRequest&& request) {
  bind<drop_trigger, "handle", "database", "name", "table">(std::move(request));
}

// Binds execute_as_given directly, so the statement is the request's "sql" and not one built here
// from a spec. A client wanting generated text can get it from the preview command first.
void handle_create_trigger(dv::shell::InvokeRequest&& request) {
  bind<execute_as_given, "handle", "database", "sql">(std::move(request));
}

void handle_preview_trigger_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_trigger_ddl, "handle", "spec">(std::move(request));
}

void handle_check_cross_validation_indexes(dv::shell::InvokeRequest&& request) {
  bind<check_cross_validation_indexes, "handle", "database", "table", "condition">(std::move(request));
}

}  // namespace dv::commands
