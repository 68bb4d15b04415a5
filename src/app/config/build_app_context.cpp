/*
 * Gathers the results of the identity, access, asset and icon builders into the caller's context.
 * The provider in out.assets refers to the table, so assets must outlive it.
 */
#include "app/config/build_app_context.h"

#include "app/config/app_identity.h"
#include "app/config/shell_access.h"
#include "app/config/window_icon.h"

namespace dv::app {

void build_app_context(const EmbeddedAssetTable& assets, dv::shell::AppContext& out) {
  out.identity = app_identity();
  out.windows = {main_window_options()};
  out.access = shell_access_table();
  out.assets = make_asset_provider(assets);
  out.default_icon = load_default_window_icon();
  out.frontend_dist = std::string(kFrontendDist);
  out.dev_url = std::string(kDevUrl);
}

}  // namespace dv::app
