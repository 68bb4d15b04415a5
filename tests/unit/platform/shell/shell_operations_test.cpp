/*
 * Calls shell operations directly, without a server or socket, and checks the JSON or the failure
 * that comes back. Every test builds its own fixture, whose setup points to a context and to
 * callbacks that record launches, events and quits instead of performing them. Some tests alter
 * that setup before calling, by adding a window or removing a component, to reach other answers.
 * The path test also changes environment variables, which belong to the whole process, so it
 * clears or restores them before it ends.
 */
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders/user_folders.h"
#include "platform/shell/shell_operations.h"
#include "support/temp_dir.h"

namespace {

using dv::shell::Json;

// The setup holds a pointer to ctx and its callbacks capture this, so a copied or moved fixture
// would still refer to the original; keep it where it was built.
struct OpsFixture {
  dv::shell::AppContext ctx;
  dv::shell::ShellOperationsSetup ops;
  std::vector<std::vector<std::string>> launched;
  std::vector<std::pair<std::string, Json>> emitted;
  // -1 stands for no quit asked yet, which keeps it apart from the 0 that close reports.
  int quit_status = -1;

  OpsFixture() {
    ctx.identity.product_name = "Dravolin";
    ctx.identity.version = "1.0.0";
    ctx.identity.identifier = "com.dravolin.studio";
    ctx.windows.push_back({});
    ctx.windows.back().theme = dv::shell::WindowTheme::dark;
    ctx.access.group_scopes.push_back(
        {"opener", {{"mailto:*", "tel:*", "http://*", "https://*"}, {}}});
    ops.context = &ctx;
    // Records the argument vector and reports success, so no program starts and a test can compare
    // the arguments one by one.
    ops.opener = dv::shell::OpenerOptions{[this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return dv::Expected<void>{};
    }};
    ops.dialog = dv::shell::DialogOptions{};
    ops.emit = [this](std::string_view e, const Json& p) { emitted.emplace_back(std::string(e), p); };
    ops.quit = [this](int s) { quit_status = s; };
  }
  dv::Expected<Json, dv::shell::ShellFailure> call(std::string_view group, std::string_view op,
                                                   const Json& args = Json::object()) {
    return dv::shell::call_shell_operation(ops, group, op, args);
  }
};

TEST(ShellOperations, OpenerLaunchesOnlyUrlsInItsScopeByArgumentVector) {
  OpsFixture s;
  ASSERT_TRUE(s.call("opener", "open_url", {{"url", "https://example.org/a?b=c;d"}}));
  ASSERT_EQ(s.launched.size(), 1u);
  EXPECT_EQ(s.launched[0], (std::vector<std::string>{"xdg-open", "https://example.org/a?b=c;d"}));

  // None of these may reach the launcher: --help could be taken for an option there, and the one
  // with a space begins with an allowed scheme yet is refused all the same.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "--help",
                              "https://a b", "data:text/html,x"}) {
    auto r = s.call("opener", "open_url", {{"url", refused}});
    ASSERT_FALSE(r) << refused;
    EXPECT_TRUE(r.error().forbidden) << refused;
  }
  // A URL that is not a string must fail too; the kind of failure is left open here.
  EXPECT_FALSE(s.call("opener", "open_url", {{"url", 5}}));
  EXPECT_EQ(s.launched.size(), 1u) << "nothing launched for a refused URL";
}

TEST(ShellOperations, RevealOpensTheFolderOfAnExistingFile) {
  OpsFixture s;
  dv::test::TempDir dir;
  auto file = dir.path() / "yedek.sql";
  std::ofstream(file) << "x";
  ASSERT_TRUE(s.call("opener", "reveal_item_in_dir", {{"path", file.string()}}));
  ASSERT_EQ(s.launched.size(), 1u);
  // Element 0 is the program and element 1 its argument, which must be the folder, without the
  // file's own name.
  EXPECT_EQ(s.launched[0][1], dir.path().lexically_normal().string());
  // A missing file and a relative path are refused before the launcher is called, as the count
  // still at 1 shows.
  EXPECT_FALSE(s.call("opener", "reveal_item_in_dir", {{"path", (dir.path() / "yok").string()}}));
  EXPECT_FALSE(s.call("opener", "reveal_item_in_dir", {{"path", "relative/file"}}));
  EXPECT_EQ(s.launched.size(), 1u);
}

TEST(ShellOperations, WithoutAWindowDialogsRefuseClearlyAndCloseEndsTheLoop) {
  OpsFixture s;
  // The fixture sets no window, so the dialogs fail for want of one; forbidden stays false because
  // permission is not the reason.
  for (const char* op : {"message", "open", "save"}) {
    auto r = s.call("dialog", op, {{"message", "m"}});
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().message, dv::shell::kNoWindowDialog);
    EXPECT_FALSE(r.error().forbidden);
  }
  auto title = s.call("window", "title");
  ASSERT_FALSE(title);
  EXPECT_EQ(title.error().message, dv::shell::kNotSupported);
  // Unlike title, list and theme are answered without a window; dark is the theme the fixture put
  // into the context.
  EXPECT_EQ(*s.call("window", "list"), Json::array({"main"}));
  EXPECT_EQ(*s.call("window", "theme"), Json("dark"));
  // Checked before close, so that the 0 below can come from nothing else.
  EXPECT_EQ(s.quit_status, -1);
  EXPECT_TRUE(s.call("window", "close"));
  EXPECT_EQ(s.quit_status, 0);
}

// Answers every message box as the user would with the answer given.
class AnsweringWindow final : public dv::shell::WindowHost {
 public:
  bool answer = true;
  std::vector<std::pair<std::string, bool>> asked;  // text, whether OK/Cancel

  std::string title() const override { return "Dravolin"; }
  bool is_maximized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  void toggle_maximize() override {}
  void close() override {}
  double scale_factor() const override { return 1; }
  std::pair<int, int> inner_size() const override { return {1920, 1080}; }
  bool message(const std::string&, const std::string& text, const std::string&,
               bool ok_cancel) override {
    asked.emplace_back(text, ok_cancel);
    return answer;
  }
  std::optional<std::vector<std::string>> open_file(const std::string&, bool, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> save_file(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// The page's alert() is a plain message box; its confirm() asks with OK and
// Cancel and gets the user's choice back.
TEST(ShellOperations, MessageBoxAnswersAConfirmationWithTheUsersChoice) {
  OpsFixture s;
  AnsweringWindow window;
  s.ops.window = &window;
  // The first case has the window answer true yet expects null: a box without buttons returns no
  // choice. The two okCancel cases differ in the answer alone, so true must give true and false
  // must give false.
  const struct {
    Json args;
    bool answer;
    Json expected;
  } cases[] = {
      {{{"message", "Bitti"}}, true, nullptr},
      {{{"message", "Silinsin mi?"}, {"buttons", "okCancel"}}, true, true},
      {{{"message", "Silinsin mi?"}, {"buttons", "okCancel"}}, false, false},
  };
  for (const auto& c : cases) {
    window.answer = c.answer;
    auto r = s.call("dialog", "message", c.args);
    ASSERT_TRUE(r) << c.args.dump();
    EXPECT_EQ(*r, c.expected) << c.args.dump();
  }
  // The recorded flags show that the buttons argument reaches the window: false for the plain box,
  // true for both confirmations.
  EXPECT_EQ(window.asked, (std::vector<std::pair<std::string, bool>>{
                              {"Bitti", false}, {"Silinsin mi?", true}, {"Silinsin mi?", true}}));
  EXPECT_FALSE(s.call("dialog", "message", {{"buttons", "okCancel"}})) << "no text to show";
}

TEST(ShellOperations, ComponentsNotAddedAnswerNothing) {
  OpsFixture s;
  // An empty optional is what marks a component as not added; even a URL inside the scope then
  // fails.
  s.ops.opener.reset();
  s.ops.dialog.reset();
  EXPECT_FALSE(s.call("opener", "open_url", {{"url", "https://example.org"}}));
  EXPECT_EQ(s.call("dialog", "message", {{"message", "m"}}).error().message, dv::shell::kNotSupported);
  EXPECT_TRUE(s.launched.empty());
}

TEST(ShellOperations, AppEventsAndPaths) {
  OpsFixture s;
  EXPECT_EQ(*s.call("app", "name"), Json("Dravolin"));
  EXPECT_EQ(*s.call("app", "version"), Json("1.0.0"));
  EXPECT_EQ(*s.call("app", "identifier"), Json("com.dravolin.studio"));
  EXPECT_EQ(s.call("menu", "new").error().message, dv::shell::kNotSupported);

  EXPECT_TRUE(s.call("event", "emit", {{"event", "x"}, {"payload", {1, 2}}}));
  ASSERT_EQ(s.emitted.size(), 1u);
  EXPECT_EQ(s.emitted[0].second, Json::array({1, 2}));
  EXPECT_FALSE(s.call("event", "emit", {{"payload", 1}}));

  // These paths need not exist. join puts the parts together as /a/b/../c/d.txt and resolves that
  // to /a/c/d.txt; normalize drops the single dot and the doubled slash, and c/.. leaves /a/b/
  // with its closing slash. extname starts at the last dot, so c.tar.gz gives .gz.
  struct Case {
    const char* op;
    Json args;
    Json expected;
  } cases[] = {
      {"join", {{"paths", {"/a", "b/../c", "d.txt"}}}, "/a/c/d.txt"},
      {"normalize", {{"path", "/a/./b//c/.."}}, "/a/b/"},
      {"dirname", {{"path", "/a/b/c.tar.gz"}}, "/a/b"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, ".gz"},
      {"basename", {{"path", "/a/b/c.sql"}, {"ext", ".sql"}}, "c"},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"is_absolute", {{"path", "/a"}}, true},
  };
  for (const auto& c : cases) {
    auto r = s.call("path", c.op, c.args);
    ASSERT_TRUE(r) << c.op;
    EXPECT_EQ(*r, c.expected) << c.op;
  }
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(*s.call("path", "resolve_directory", {{"directory", "app_config"}}),
            Json("/tmp/cfg/com.dravolin.studio"));
  unsetenv("XDG_CONFIG_HOME");
  // Where settings.json and the key file really lie, also with a HOME the
  // folders code does not trust.
  const char* home = getenv("HOME");
  // A copy, because the setenv below may invalidate the pointer getenv returned.
  const std::string saved_home = home ? home : "";
  setenv("HOME", "relative", 1);
  setenv("XDG_DATA_HOME", "/tmp/dat", 1);
  // The expected value comes from the folders code, not from a literal, so both must name the same
  // folder whatever that code falls back to for a relative HOME.
  EXPECT_EQ(*s.call("path", "resolve_directory", {{"directory", "app_config"}}),
            Json(dv::folders::app_config_dir()->string()));
  EXPECT_EQ(*s.call("path", "resolve_directory", {{"directory", "app_log"}}),
            Json("/tmp/dat/com.dravolin.studio/logs"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_FALSE(s.call("path", "resolve_directory", {{"directory", "nowhere"}}));
}

}  // namespace
