#include "commands/trigger_tools/preview_trigger_recipe.h"

#include <utility>

#include "commands/support/command_args.h"
#include "core/json/writer.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

Json text_array(std::vector<std::string>&& texts) {
  Json out = Json::array();
  for (std::string& t : texts) out.push_back(std::move(t));
  return out;
}

}  // namespace

dv::Expected<std::string> write_recipe_preview(dv::trigger_recipes::RecipeOutput&& output) {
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
  reply["metadata"] = dv::trigger_recipes::write_recipe_metadata(output.metadata);
  // A text that is not UTF-8 fails the reply instead of being altered.
  return dv::json::dump_compact(reply);
}

void handle_preview_trigger_recipe(dv::shell::InvokeRequest&& request) {
  constexpr std::string_view kCommand = "preview_trigger_recipe";
  auto recipe_request = read_command_arg<dv::trigger_recipes::RecipeRequest>(request, kCommand, "request");
  if (!recipe_request) return request.reply.reject(recipe_request.error());
  auto output = dv::trigger_recipes::generate_trigger_recipe(std::move(*recipe_request));
  if (!output) return request.reply.reject(output.error());
  auto text = write_recipe_preview(std::move(*output));
  if (!text) return request.reply.reject(text.error());
  request.reply.resolve_text(std::move(*text));
}

}  // namespace dv::commands
