/*
 * Connects the diagram commands to the migrate library. DDL text and layouts are bound straight to
 * library functions; the schema model, the live load and the apply go through local wrappers that
 * adapt parameters or turn results into JSON text. Layouts are addressed by session id and
 * database, while the live commands take a connection handle.
 */
#include "commands/migrate/diagram_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "migrate/diagram_ddl.h"
#include "migrate/diagram_layout.h"
#include "migrate/diagram_loader.h"
#include "migrate/diagram_schema.h"
#include "schema_core/schema_core.h"

namespace dv::commands {

namespace {

namespace mg = dv::migrate;

// Converts in two steps, diagram to schema and schema to JSON, so the reply has the form of
// schema_core and not that of the diagram.
dv::Expected<JsonText> diagram_to_schema_model(const mg::DiagramModel& model) {
  return as_json_text(dv::schema_core::schema_to_json(mg::diagram_to_schema(model)));
}

// The database is a plain string here, so a load has to name one; apply_diagram_model takes it as
// an optional.
dv::Expected<mg::DiagramModel> load_schema_model(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const std::string& database) {
  return mg::load_mysql_diagram_model(manager, handle, database);
}

dv::Expected<JsonText> apply_diagram_model(dv::db::DbManager& manager, dv::EventSink& events,
                                           const dv::db::ConnectionHandle& handle,
                                           const std::optional<std::string>& database, const mg::DiagramModel& model,
                                           const std::optional<std::string>& options_json) {
  auto report = mg::apply_diagram_model(events, manager, handle, database, model, options_json);
  // An error of the run is passed on as the command's error; a report is written as JSON only when
  // there is one.
  if (!report) return dv::unexpected(std::move(report).error());
  return as_json_text(dv::schema_core::write_apply_report(*report));
}

}  // namespace

void handle_generate_diagram_ddl(dv::shell::InvokeRequest&& request) {
  bind<mg::generate_diagram_ddl, "model">(std::move(request));
}

void handle_diagram_to_schema_model(dv::shell::InvokeRequest&& request) {
  bind<diagram_to_schema_model, "model">(std::move(request));
}

void handle_save_diagram_layout(dv::shell::InvokeRequest&& request) {
  bind<mg::save_diagram_layout, "sessionId", "database", "layoutJson">(std::move(request));
}

void handle_load_diagram_layout(dv::shell::InvokeRequest&& request) {
  bind<mg::load_diagram_layout, "sessionId", "database">(std::move(request));
}

void handle_load_schema_model(dv::shell::InvokeRequest&& request) {
  bind<load_schema_model, "handle", "database">(std::move(request));
}

void handle_apply_diagram_model(dv::shell::InvokeRequest&& request) {
  // Four names for six parameters: the manager and the event sink do not come from the request's
  // arguments.
  bind<apply_diagram_model, "handle", "database", "model", "optionsJson">(std::move(request));
}

}  // namespace dv::commands
