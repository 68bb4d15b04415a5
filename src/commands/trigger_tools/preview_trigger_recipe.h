// `preview_trigger_recipe`: the recipe's texts for the page to show, built
// without touching a database.
#pragma once

#include <string>

#include "commands/support/invoke_fwd.h"
#include "core/expected.h"

namespace dv::schema_core::trigger_recipes {
struct RecipeOutput;
}  // namespace dv::schema_core::trigger_recipes

namespace dv::commands {

void handle_preview_trigger_recipe(dv::shell::InvokeRequest&& request);

// The reply's compact JSON: recipe, trigger_names, statements, script,
// undo_script, warnings, metadata, in this order; bytes that are not UTF-8
// become U+FFFD. The output's texts move into the reply.
std::string write_recipe_preview(dv::schema_core::trigger_recipes::RecipeOutput&& output);

}  // namespace dv::commands
