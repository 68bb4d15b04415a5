/*
 * Refuses a recipe request that is not a JSON object, and writes metadata as JSON through the
 * record description that stands beside the struct, whose field order becomes the key order.
 */
#include "schema_core/trigger_recipes/recipe.h"

#include "core/not_built.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace dv::trigger_recipes {

void json_read(dv::json::Cursor& cursor, RecipeRequest& out) {
  if (cursor.kind() != dv::json::Kind::Object) cursor.fail_invalid_type("struct RecipeRequest");
  dv::json::read(cursor, out.fields);
}

dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&&) {
  // The recipe generator has not landed yet.
  return dv::unexpected(dv::not_built_message("preview_trigger_recipe"));
}

nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata) {
  return dv::json::write(metadata);
}

}  // namespace dv::trigger_recipes
