// What the shell consumes from the compiled-in configuration: identity, the
// window, the access table of the shell's own operations and the page's assets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  PackageInfo package;
};

enum class WindowTheme { unset, light, dark };

struct MainWindowOptions {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  bool create = true;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  WindowTheme theme = WindowTheme::unset;
  bool drag_drop = true;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool use_https_scheme = false;
  bool javascript = true;
  std::optional<bool> devtools;
};

// One granted operation of the shell, for local pages of the windows whose
// label is listed.
struct ShellGrant {
  std::string group;
  std::string operation;
  bool local_only = true;
  std::vector<std::string> labels;
};

// Allow and deny lists of URL patterns; a trailing "*" matches any rest.
struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct GroupScope {
  std::string group;
  UrlScope scope;
};

struct ShellAccessTable {
  std::vector<ShellGrant> grants;
  std::vector<ShellGrant> denied;
  std::vector<GroupScope> group_scopes;

  // The operation may run for a request from the window `label`; `local` says
  // whether the request came from one of the program's own pages.
  bool grants_operation(std::string_view group, std::string_view operation,
                        std::string_view label, bool local) const;
  const UrlScope* scope_of(std::string_view group) const;
};

bool url_pattern_matches(std::string_view pattern, std::string_view url);
// Allowed when some allow pattern matches and no deny pattern does.
bool url_in_scope(const UrlScope& scope, std::string_view url);

struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Serves the page's files (their bytes) by exact request path; nothing for an
// unknown path.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual std::optional<std::string> get(std::string_view path) const = 0;
};

struct AppContext {
  AppIdentity identity;
  std::vector<MainWindowOptions> windows;
  ShellAccessTable access;
  std::shared_ptr<const AssetProvider> assets;
  std::optional<WindowIcon> default_icon;
  std::string frontend_dist;
  std::string dev_url;
};

}  // namespace dv::shell
