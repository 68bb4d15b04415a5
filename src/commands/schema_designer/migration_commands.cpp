/*
 * Serves schema diffs, relation previews and the applying of a migration. The wrappers pass the
 * JSON texts on unparsed, so reading them and reporting bad input is left to schema_core and
 * schema_apply. The offline commands need only their texts; the live diff and the apply also take
 * a handle and an optional database.
 */
#include "commands/schema_designer/migration_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/manager/manager.h"
#include "schema_apply/migration_apply.h"
#include "schema_core/schema_core.h"
#include "schema_live/live_diff.h"
#include "schema_live/manager_session.h"

namespace dv::commands {
namespace {

namespace sc = dv::schema_core;

// The plan's JSON text travels as one JSON string.
dv::Expected<std::string> diff_schemas_offline(std::string desired, std::string current, std::string dialect) {
  return sc::diff_schemas_offline(desired, current, dialect);
}

// The preview goes back as JsonText, unlike the offline diff above, whose result is a plain
// std::string.
dv::Expected<JsonText> preview_relation(std::string schema_json, std::string relation_json) {
  return as_json_text(sc::preview_relation(schema_json, relation_json));
}

// The dialect may be absent here, though the offline diff requires one; the empty optional is
// passed on for schema_core to settle.
dv::Expected<std::string> preview_relation_ddl(std::string schema_json, std::string relation_json,
                                               std::optional<std::string> dialect) {
  return sc::preview_relation_ddl(schema_json, relation_json, dialect);
}

// The engine's events reach the page while it runs.
dv::Expected<JsonText> apply_migration_plan(dv::db::DbManager& manager, dv::EventSink& events,
                                            dv::db::ConnectionHandle handle, std::optional<std::string> database,
                                            std::string migration_json, std::optional<std::string> options_json) {
  // The session takes over the handle and is made before the migration text is read, the reverse
  // of apply_ddl_plan, which parses its plan first. The handle must not be used after this line.
  dv::schema_live::ManagerSession session(manager, std::move(handle));
  auto report = dv::schema_apply::apply_migration_plan(events, session, database, migration_json, options_json);
  // An error means there is no report at all; once there is one, it is returned as a normal reply.
  if (!report) return dv::unexpected(std::move(report).error());
  return as_json_text(sc::write_apply_report(*report));
}

}  // namespace

void handle_diff_schemas_offline(dv::shell::InvokeRequest&& request) {
  bind<diff_schemas_offline, "desiredSchemaJson", "currentSchemaJson", "dialect">(std::move(request));
}

void handle_preview_relation(dv::shell::InvokeRequest&& request) {
  bind<preview_relation, "schemaJson", "relationJson">(std::move(request));
}

void handle_preview_relation_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_relation_ddl, "schemaJson", "relationJson", "dialect">(std::move(request));
}

// Bound directly to the schema_live function, so the names here have to follow the order of that
// function's own parameters.
void handle_diff_schema_with_live(dv::shell::InvokeRequest&& request) {
  bind<dv::schema_live::diff_schema_with_live, "handle", "database", "schemaJson", "scopeJson">(std::move(request));
}

void handle_apply_migration_plan(dv::shell::InvokeRequest&& request) {
  bind<apply_migration_plan, "handle", "database", "migrationJson", "optionsJson">(std::move(request));
}

}  // namespace dv::commands
