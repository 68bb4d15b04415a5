/*
 * Turns a compact table of groups and operation names into the flat list of grants that the shell
 * takes, one for each operation, each naming the window "main". An operation missing from the
 * table gets no grant. The opener group also gets a URL scope.
 */
#include "app/config/shell_access.h"

#include <array>
#include <string_view>

namespace dv::app {
namespace {

// An initializer_list does not own its elements. Since this is an aggregate filled by braces, the
// arrays behind the lists live as long as the static table; a constructor taking the list would
// leave it dangling.
struct GroupGrants {
  std::string_view group;
  std::initializer_list<std::string_view> operations;
};

// Of the window group only queries, the maximise toggle and closing: nothing
// that moves, resizes, retitles, hides or restyles the window.
const std::array<GroupGrants, 11>& granted_operations() {
  // The 11 must match the rows: one row more does not compile, while one fewer leaves an empty
  // group that adds no grant.
  static const std::array<GroupGrants, 11> table{{
      {"app", {"name", "version", "identifier", "bundle_type", "shell_version",
               "supports_multiple_windows", "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_rgba", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at",
                "items", "get", "popup", "set_as_app_menu", "set_as_window_menu",
                "set_as_macos_windows_menu", "set_as_macos_help_menu", "text", "set_text",
                "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator",
                "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_template", "set_menu", "set_menu_on_left_click", "set_temp_dir",
                "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"list", "position", "size", "toggle_devtools"}},
      {"window", {"list", "scale_factor", "inner_position", "outer_position", "inner_size",
                  "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
                  "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                  "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme",
                  "cursor_position", "current_monitor", "primary_monitor", "monitor_from_point",
                  "available_monitors", "activity_name", "scene_identifier", "toggle_maximize",
                  "close"}},
      {"dialog", {"message", "open", "save"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  }};
  return table;
}

}  // namespace

dv::shell::ShellAccessTable shell_access_table() {
  dv::shell::ShellAccessTable t;
  for (const auto& g : granted_operations()) {
    for (auto op : g.operations) {
      // "main" is the label that main_window_options() sets, so the two must change together. The
      // "event" row, for one, becomes four grants.
      t.grants.push_back({std::string(g.group), std::string(op), true, {"main"}});
    }
  }
  // A file: URL matches none of these four patterns; the scope's second list is empty.
  t.group_scopes.push_back(
      {"opener", dv::shell::UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}}});
  return t;
}

}  // namespace dv::app
