/*
 * Lists the trigger recipes, checks pasted SQL for drift and applies a recipe to an open session.
 * Listing and drift work without a session; applying generates the statements, picks the
 * transaction mode by engine and runs them as one batch.
 */
#include "commands/trigger_tools/recipe_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/records_json.h"
#include "schema_core/schema_core.h"

namespace dv::commands {

namespace {

namespace recipes = dv::schema_core::trigger_recipes;
using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::shell::Json;

// Builds the array afresh on each call, in catalogue order.
Json list_trigger_recipes() {
  Json out = Json::array();
  for (const auto& e : recipes::recipe_catalog()) {
    Json one = Json::object();
    one["key"] = std::string(e.key);
    one["title"] = std::string(e.title);
    one["requires_columns"] = e.requires_columns;
    one["destructive"] = e.destructive;
    one["note"] = std::string(e.note);
    out.push_back(std::move(one));
  }
  return out;
}

// A missing column list is passed on as an empty optional, which stays distinct from a list with
// no columns.
recipes::RecipeDriftReport trigger_recipe_drift(const std::string& sql,
                                                const std::optional<std::vector<recipes::RecipeColumn>>& columns) {
  return recipes::trigger_recipe_drift(sql, columns);
}

// Only the generated statements reach the server, on the named database.
// A request the generator refuses never looks at the session.
dv::Expected<JsonText> apply_trigger_recipe(DbManager& m, const ConnectionHandle& handle, std::string database,
                                            recipes::RecipeRequest request) {
  auto output = recipes::generate_trigger_recipe(std::move(request));
  if (!output) return dv::unexpected(std::move(output).error());
  std::vector<std::string> statements;
  statements.reserve(output->statements.size());
  // Only the SQL text is kept; each statement's kind and object are not needed for running it.
  for (auto& s : output->statements) statements.push_back(std::move(s.sql));

  auto kind = m.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  using dv::db::EngineKind;
  // MySQL commits implicitly around CREATE TRIGGER and DROP TRIGGER, so a surrounding transaction
  // could not roll them back there. The three engines named here can undo such statements, so
  // their batch asks for one.
  const bool in_transaction = *kind == EngineKind::Mssql || *kind == EngineKind::Postgres || *kind == EngineKind::Sqlite;
  auto ran = m.execute_batch(handle, statements, std::move(database), in_transaction);
  if (!ran) return dv::unexpected(ran.error().message());
  // Each result is already JSON text, so the array is joined by hand: no results give [], two give
  // [a,b] with the comma written only before the second.
  std::string reply = "[";
  for (std::size_t i = 0; i < ran->size(); ++i) {
    if (i) reply += ',';
    reply += dv::db::exec_result_to_json((*ran)[i]);
  }
  reply += ']';
  return JsonText{std::move(reply)};
}

}  // namespace

void handle_list_trigger_recipes(dv::shell::InvokeRequest&& request) {
  bind<list_trigger_recipes>(std::move(request));
}

void handle_trigger_recipe_drift(dv::shell::InvokeRequest&& request) {
  bind<trigger_recipe_drift, "sql", "columns">(std::move(request));
}

void handle_apply_trigger_recipe(dv::shell::InvokeRequest&& request) {
  bind<apply_trigger_recipe, "handle", "database", "request">(std::move(request));
}

}  // namespace dv::commands
