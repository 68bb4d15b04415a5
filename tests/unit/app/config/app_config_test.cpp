/*
 * Pins the values built into the application: its identity, main window, shell permissions,
 * assembled context and packaged icons. The tests compare what the `dv::app` functions return with
 * literals, so a deliberate change to the configuration has to be repeated here. The context test
 * instead hands an empty `AppContext` to `build_app_context`, which fills it in place, and then
 * spot-checks parts covered in detail by the earlier tests. The icon test is the one that reads
 * the source tree, through `DV_SOURCE_DIR`. No state passes between tests, so their order does not
 * matter.
 */
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "app/config/app_identity.h"
#include "app/config/build_app_context.h"
#include "app/config/program_resources.h"
#include "app/config/shell_access.h"

namespace {

TEST(AppIdentity, NameVersionAndIdentifier) {
  auto id = dv::app::app_identity();
  EXPECT_EQ(id.product_name, "Dravolin");
  EXPECT_EQ(id.version, "1.0.0");
  EXPECT_EQ(id.semver.major, 1u);
  EXPECT_EQ(id.semver.minor, 0u);
  EXPECT_EQ(id.semver.patch, 0u);
  EXPECT_TRUE(id.semver.pre_release.empty());
  EXPECT_TRUE(id.semver.build.empty());
  EXPECT_EQ(id.identifier, "com.dravolin.studio");
  EXPECT_EQ(id.package.package_name, "dravolin");
  EXPECT_EQ(id.package.authors, "dravolin");
}

TEST(AppIdentity, SemverParsing) {
  // A two-digit minor shows that a number is read whole, and the dots after `-` and `+` stay
  // inside their own part.
  auto v = dv::app::parse_semver("2.10.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  // In turn: nothing, too few numbers, a letter for a number, a leading zero, a dash with no
  // pre-release after it, and an empty middle number.
  for (const char* bad : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-", "1..0"}) {
    EXPECT_FALSE(dv::app::parse_semver(bad)) << bad;
  }
}

TEST(MainWindow, OptionsAsConfigured) {
  auto w = dv::app::main_window_options();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Dravolin — Professional Database Management Studio");
  EXPECT_EQ(w.width, 1920);
  EXPECT_EQ(w.height, 1080);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 680);
  EXPECT_FALSE(w.max_width);
  EXPECT_TRUE(w.center && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.decorations);
  EXPECT_EQ(w.theme, dv::shell::WindowTheme::dark);
  EXPECT_FALSE(w.zoom_hotkeys || w.maximized || w.fullscreen || w.use_https_scheme);
}

TEST(ShellAccess, NinetyEightGrantsForTheMainWindowOnly) {
  auto t = dv::app::shell_access_table();
  EXPECT_EQ(t.grants.size(), 98u);
  // Counted per group as well as in total, so a grant that moves from one group to another fails
  // even though the sum stays 98.
  std::map<std::string, int> per_group;
  std::set<std::pair<std::string, std::string>> unique;
  for (const auto& g : t.grants) {
    ++per_group[g.group];
    // A pair listed twice collapses in the set, so a repeated grant cannot stand in for one that
    // was dropped.
    unique.insert({g.group, g.operation});
    EXPECT_EQ(g.labels, std::vector<std::string>{"main"});
    EXPECT_TRUE(g.local_only);
  }
  EXPECT_EQ(unique.size(), 98u);
  // The whole map is compared, so a group that is not named here fails the test too. The counts
  // add up to 98.
  const std::map<std::string, int> expected{
      {"app", 8},     {"event", 4},    {"image", 5},    {"menu", 22},  {"path", 8},   {"resources", 1},
      {"tray", 12},   {"webview", 4},  {"window", 29},  {"dialog", 3}, {"opener", 2}};
  EXPECT_EQ(per_group, expected);
  EXPECT_TRUE(t.denied.empty());

  EXPECT_TRUE(t.grants_operation("app", "name", "main", true));
  EXPECT_TRUE(t.grants_operation("window", "close", "main", true));
  EXPECT_FALSE(t.grants_operation("app", "name", "other", true)) << "another window";
  EXPECT_FALSE(t.grants_operation("app", "name", "main", false)) << "a remote page";
  // Nothing that changes the window, opens files with their handler or makes windows.
  for (auto [group, op] : std::initializer_list<std::pair<const char*, const char*>>{
           {"window", "set_title"}, {"window", "set_size"}, {"window", "set_position"},
           {"window", "hide"}, {"window", "start_dragging"}, {"window", "create"},
           {"webview", "create"}, {"opener", "open_path"}, {"webview", "set_zoom"}}) {
    // Asked with the same label and local flag that succeed above, so a refusal comes from the
    // operation itself.
    EXPECT_FALSE(t.grants_operation(group, op, "main", true)) << group << "." << op;
  }
}

TEST(ShellAccess, OpenerScopeAllowsWebMailAndPhoneOnly) {
  auto t = dv::app::shell_access_table();
  const auto* scope = t.scope_of("opener");
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(t.group_scopes.size(), 1u);
  // The accepted rows show that the scheme may be in capitals and that a loopback address with a
  // port counts as web. Among the refused ones, `http:example.org` and `https:/example.org` lack
  // the two slashes, one URL has a line break inside, and one has a dash before an otherwise
  // accepted scheme.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/docs", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:destek@example.org", true},
      {"tel:+905551112233", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"http:example.org", false},
      {"https:/example.org", false},
      {"smb://share/x", false},
      {"", false},
      {"https://a\nb", false},
      {"-https://example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dv::shell::url_in_scope(*scope, c.url), c.allowed) << c.url;
}

TEST(AppContext, BuiltWithEverything) {
  dv::shell::AppContext ctx;
  dv::app::build_app_context(dv::app::embedded_asset_table(), ctx);
  EXPECT_EQ(ctx.identity.product_name, "Dravolin");
  // Stops the test here if the count is wrong, since the next line indexes the first window.
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  EXPECT_EQ(ctx.access.grants.size(), 98u);
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->get("/index.html"));
  EXPECT_FALSE(ctx.default_icon) << "no icon resource on this platform";
  EXPECT_EQ(ctx.frontend_dist, "../dist");
}

// Packaging takes the icon files from the source tree: each one is there, in
// the format its name says.
TEST(BundleIcons, EveryListedFileIsInTheTree) {
  // The `.ico` mark begins with zero bytes, so its view is given a length of 4; built from the
  // bare literal it would end at the first zero and be empty.
  const std::pair<std::string_view, std::string_view> magic_by_suffix[] = {
      {".png", "\x89PNG"}, {".icns", "icns"}, {".ico", std::string_view("\0\0\1\0", 4)}};
  for (std::string_view path : dv::app::kBundleIcons) {
    std::ifstream in(std::string(DV_SOURCE_DIR) + "/" + std::string(path), std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string head(4, '\0');
    in.read(head.data(), 4);
    std::string_view magic;
    for (const auto& [suffix, m] : magic_by_suffix) {
      if (path.ends_with(suffix)) magic = m;
    }
    // A listed file whose suffix has no row above leaves `magic` empty and fails here, so a new
    // icon format needs its own row.
    ASSERT_FALSE(magic.empty()) << path;
    EXPECT_EQ(head, magic) << path;
  }
}

}  // namespace
