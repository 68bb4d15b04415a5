#include "schema_core/trigger_recipes/recipe.h"

#include "app/command_args.h"
#include "app/commands/not_built.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace dv::trigger_recipes {

void json_read(dv::json::Cursor& cursor, RecipeRequest& out) {
  if (cursor.kind() != dv::json::Kind::Object) cursor.fail_invalid_type("struct RecipeRequest");
  dv::json::read(cursor, out.fields);
}

dv::Expected<RecipeRequest> read_recipe_request_arg(const dv::shell::InvokeRequest& request,
                                                   std::string_view command, std::string_view key) {
  return dv::app::read_command_arg<RecipeRequest>(request, command, key);
}

dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&&) {
  // The recipe generator has not landed yet.
  return dv::unexpected(dv::app::not_built_message("preview_trigger_recipe"));
}

nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata) {
  return dv::json::write(metadata);
}

}  // namespace dv::trigger_recipes
