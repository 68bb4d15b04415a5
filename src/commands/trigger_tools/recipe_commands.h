// The recipe catalogue, the drift check of pasted recipe triggers, and
// applying a recipe on an open session.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_trigger_recipes(dv::shell::InvokeRequest&& request);
void handle_trigger_recipe_drift(dv::shell::InvokeRequest&& request);
void handle_apply_trigger_recipe(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
