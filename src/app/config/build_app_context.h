// Builds the compiled-in configuration that the shell runs from.
#pragma once

#include "app/config/embedded_assets.h"
#include "platform/shell/app_context.h"

namespace dv::app {

// Fills out with identity, the window, the access table, the assets behind
// the shell's asset provider and the default window icon.
void build_app_context(const EmbeddedAssetTable& assets, dv::shell::AppContext& out);

}  // namespace dv::app
