/*
 * Connects shell requests to the trigger recipe functions. Each handler moves its request into
 * bind, whose template arguments give the function to call and the request's argument names in
 * parameter order. Two local wrappers give bind plain functions with the parameters it needs.
 */
#include "commands/trigger_tools/trigger_text_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "schema_core/schema_core.h"

namespace dv::commands {

namespace {

namespace recipes = dv::schema_core::trigger_recipes;

// Analyses the texts first, as follow_trigger_chain works on that result and not on SQL.
recipes::TriggerChainReport analyze_trigger_chain(const std::vector<std::string>& triggers,
                                                  const std::string& start_table) {
  return recipes::follow_trigger_chain(recipes::analyze_trigger_texts(triggers), start_table);
}

dv::Expected<std::string> mssql_trigger_template(const std::string& recipe, const std::string& table) {
  return recipes::mssql_trigger_template(recipe, table);
}

}  // namespace

void handle_analyze_trigger_sql(dv::shell::InvokeRequest&& request) {
  bind<recipes::analyze_trigger_texts, "triggers">(std::move(request));
}

void handle_analyze_trigger_chain(dv::shell::InvokeRequest&& request) {
  bind<analyze_trigger_chain, "triggers", "startTable">(std::move(request));
}

void handle_mssql_trigger_template(dv::shell::InvokeRequest&& request) {
  bind<mssql_trigger_template, "recipe", "table">(std::move(request));
}

}  // namespace dv::commands
