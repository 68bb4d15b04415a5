// The fixed catalogue of the eight recipes that the page lists before the
// user picks one, and the per-recipe facts the generator names them by.
#pragma once

#include <span>
#include <string_view>

#include "core/json/record.h"
#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes {

struct RecipeCatalogEntry {
  std::string_view key;
  std::string_view title;
  bool requires_columns = false;
  bool destructive = false;
  std::string_view note;
};

// In RecipeKind order.
std::span<const RecipeCatalogEntry> recipe_catalog();

// The catalogue key of a kind ("archive" and "immutable" for the two whose
// key differs from their name).
std::string_view catalogue_key(RecipeKind kind);

}  // namespace dv::schema_core::trigger_recipes
