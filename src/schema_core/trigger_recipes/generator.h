// The frame every recipe shares: trigger names and the CREATE TRIGGER text
// with its header line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schema_core/trigger_recipes/recipe.h"
#include "schema_core/trigger_recipes/recipe_bodies.h"

namespace dv::schema_core::trigger_recipes {

// "trg_{table}_{tag}_{b|a}{i|u|d}" with every other character than an ASCII
// letter or digit as "_"; past 64 characters, 55 of them, "_" and 8 hex
// digits of a hash of the name.
std::string recipe_trigger_name(std::string_view table, std::string_view tag, Timing timing, Event event);

// The header line, a line feed and the CREATE TRIGGER text.
std::string build_recipe_trigger_sql(const std::vector<RecipeColumn>& columns, std::string_view name, Timing timing,
                                     Event event, std::string_view trigger_table, std::string_view body,
                                     std::string_view catalogue_key);

}  // namespace dv::schema_core::trigger_recipes
