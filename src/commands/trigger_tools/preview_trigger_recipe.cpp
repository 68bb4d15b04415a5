/*
 * Generates a trigger recipe from the request alone and replies with its texts as JSON. The
 * handler binds preview_trigger_recipe, which runs the generator and passes a successful output to
 * write_recipe_preview; no session or manager takes part.
 */
#include "commands/trigger_tools/preview_trigger_recipe.h"

#include <utility>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "core/json/writer.h"
#include "schema_core/schema_core.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

// Moves each string out, leaving the source vector with emptied texts. Starting from Json::array()
// makes an empty list come out as [] and not null.
Json text_array(std::vector<std::string>&& texts) {
  Json out = Json::array();
  for (std::string& t : texts) out.push_back(std::move(t));
  return out;
}

}  // namespace

// Consumes the output, so the caller must not use its texts afterwards.
std::string write_recipe_preview(dv::schema_core::trigger_recipes::RecipeOutput&& output) {
  Json statements = Json::array();
  for (auto& s : output.statements) {
    Json one = Json::object();
    one["kind"] = std::move(s.kind);
    one["object"] = std::move(s.object);
    one["sql"] = std::move(s.sql);
    statements.push_back(std::move(one));
  }
  Json reply = Json::object();
  reply["recipe"] = std::move(output.recipe);
  reply["trigger_names"] = text_array(std::move(output.trigger_names));
  reply["statements"] = std::move(statements);
  reply["script"] = std::move(output.script);
  reply["undo_script"] = std::move(output.undo_script);
  reply["warnings"] = text_array(std::move(output.warnings));
  reply["metadata"] = dv::schema_core::trigger_recipes::write_recipe_metadata(output.metadata);
  // A name cut inside a character keeps its readable part, as every reply does.
  return dv::json::dump_lenient(reply);
}

namespace {

dv::Expected<JsonText> preview_trigger_recipe(dv::schema_core::trigger_recipes::RecipeRequest request) {
  auto output = dv::schema_core::trigger_recipes::generate_trigger_recipe(std::move(request));
  // A refused request returns the generator's own error, and no reply is written.
  if (!output) return dv::unexpected(std::move(output).error());
  return JsonText{write_recipe_preview(std::move(*output))};
}

}  // namespace

void handle_preview_trigger_recipe(dv::shell::InvokeRequest&& request) {
  bind<preview_trigger_recipe, "request">(std::move(request));
}

}  // namespace dv::commands
