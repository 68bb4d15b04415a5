#include "schema_core/trigger_recipes/recipe.h"

#include "app/commands/not_built.h"

namespace dv::trigger_recipes {

dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&&) {
  // The recipe generator has not landed yet.
  return dv::unexpected(dv::app::not_built_message("preview_trigger_recipe"));
}

nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["recipe"] = metadata.recipe;
  out["version"] = metadata.version;
  out["hash"] = metadata.hash;
  out["table"] = metadata.table;
  out["schema_hash"] = metadata.schema_hash ? nlohmann::ordered_json(*metadata.schema_hash)
                                            : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace dv::trigger_recipes
