// Whether pasted recipe triggers were edited after generation, and whether
// the table's columns changed since.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes {

struct RecipeDriftReport {
  std::optional<RecipeMetadata> metadata;  // the text's first header
  bool drifted = false;
  std::optional<bool> schema_drifted;  // none: cannot be decided
  std::string message;
};

constexpr auto json_record(dv::json::Tag<RecipeDriftReport>) {
  using dv::json::field;
  using R = RecipeDriftReport;
  return dv::json::record<R>("RecipeDriftReport", field("metadata", &R::metadata), field("drifted", &R::drifted),
                             field("schemaDrifted", &R::schema_drifted), field("message", &R::message));
}

// Each header line opens a block that runs to the next; a block drifted when
// its body no longer hashes to the header's hash. COLUMNS absent: the schema
// is not compared.
RecipeDriftReport trigger_recipe_drift(std::string_view sql, const std::optional<std::vector<RecipeColumn>>& columns);

}  // namespace dv::schema_core::trigger_recipes
