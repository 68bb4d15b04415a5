/*
 * Checks a DDL plan against a session's database or executes it there. Every JSON argument is read
 * first, and the first one that fails ends the command before the database is used. The preflight
 * works through a ManagerSession, while both apply commands call execute_ddl_plan with the
 * manager, the handle and the event sink. They differ in where the plan comes from: one reads it
 * from the request, the other builds it from a schema.
 */
#include "commands/schema_designer/apply_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/manager/manager.h"
#include "schema_apply/apply_engine.h"
#include "schema_apply/plan_preflight.h"
#include "schema_core/schema_core.h"
#include "schema_live/manager_session.h"

namespace dv::commands {
namespace {

namespace sc = dv::schema_core;
namespace sa = dv::schema_apply;

// The shared ending of both apply commands. Only the Expected's error becomes a command error; a
// report goes back as a normal reply whatever it says about the run.
dv::Expected<JsonText> report_text(dv::Expected<sc::ApplyReport> report) {
  if (!report) return dv::unexpected(std::move(report).error());
  return as_json_text(sc::write_apply_report(*report));
}

dv::Expected<JsonText> preflight_ddl_plan(dv::db::DbManager& manager, dv::db::ConnectionHandle handle,
                                          std::optional<std::string> database, std::string plan_json,
                                          std::optional<std::string> options_json) {
  auto plan = sc::read_ddl_plan_arg(plan_json);
  if (!plan) return dv::unexpected(std::move(plan).error());
  auto options = sc::read_apply_options_arg(options_json);
  if (!options) return dv::unexpected(std::move(options).error());
  // The handle is moved into the session, so it must not be used after this line; later calls go
  // through session.
  dv::schema_live::ManagerSession session(manager, std::move(handle));
  auto report = sa::preflight_apply(session, *plan, *options, database);
  if (!report) return dv::unexpected(std::move(report).error());
  return as_json_text(sa::write_preflight_report(*report));
}

// The plan is executed as the page sent it, with no schema at hand to rebuild or compare it. This
// command does not run preflight_apply itself, so a caller that wants those checks has to ask for
// them first.
dv::Expected<JsonText> apply_ddl_plan(dv::db::DbManager& manager, dv::EventSink& events,
                                      dv::db::ConnectionHandle handle, std::optional<std::string> database,
                                      std::string plan_json, std::optional<std::string> options_json) {
  auto plan = sc::read_ddl_plan_arg(plan_json);
  if (!plan) return dv::unexpected(std::move(plan).error());
  auto options = sc::read_apply_options_arg(options_json);
  if (!options) return dv::unexpected(std::move(options).error());
  return report_text(sa::execute_ddl_plan(events, manager, handle, database, *plan, *options));
}

// Takes two sets of options: the generation options shape the plan, the apply options go to its
// execution. Each may be absent, and the readers are given the empty optional.
dv::Expected<JsonText> apply_schema(dv::db::DbManager& manager, dv::EventSink& events, dv::db::ConnectionHandle handle,
                                    std::optional<std::string> database, std::string schema_json,
                                    std::optional<std::string> gen_options_json,
                                    std::optional<std::string> apply_options_json) {
  auto schema = sc::read_schema_json(schema_json, "Şema");
  if (!schema) return dv::unexpected(std::move(schema).error());
  auto gen = sc::read_gen_options(gen_options_json, "Üretim seçenekleri");
  if (!gen) return dv::unexpected(std::move(gen).error());
  auto options = sc::read_apply_options_arg(apply_options_json);
  if (!options) return dv::unexpected(std::move(options).error());
  // The schema's own dialect field chooses the DDL; the request has no separate dialect argument,
  // unlike generate_ddl_plan.
  auto plan = sc::build_ddl_plan(*schema, schema->dialect, *gen);
  // A failed build gives diagnostics rather than a text, so they are joined into one error message
  // here.
  if (!plan) return dv::unexpected(sc::diagnostics_error_text(plan.error()));
  return report_text(sa::execute_ddl_plan(events, manager, handle, database, *plan, *options));
}

}  // namespace

void handle_preflight_ddl_plan(dv::shell::InvokeRequest&& request) {
  bind<preflight_ddl_plan, "handle", "database", "planJson", "optionsJson">(std::move(request));
}

void handle_apply_ddl_plan(dv::shell::InvokeRequest&& request) {
  bind<apply_ddl_plan, "handle", "database", "planJson", "optionsJson">(std::move(request));
}

void handle_apply_schema(dv::shell::InvokeRequest&& request) {
  bind<apply_schema, "handle", "database", "schemaJson", "genOptionsJson", "applyOptionsJson">(std::move(request));
}

}  // namespace dv::commands
