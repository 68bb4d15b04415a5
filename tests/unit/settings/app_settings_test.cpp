/*
 * Pins the exact text the settings are stored as, the rules for reading that text back, and what
 * the get and set commands do with the file on disk. The first tests turn settings into text and
 * back with no file involved. The fixture tests send requests through `invoke`, which runs a
 * handler and hands back its reply, then look at the file itself. The fixture points
 * XDG_CONFIG_HOME into a temporary folder, and since the environment belongs to the whole process,
 * this must happen before a handler resolves its path.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "settings/app_settings.h"
#include "commands/settings/settings_commands.h"
#include "platform/shell/invoke.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace {

using dv::test::read_file;
using dv::test::write_file;

namespace fs = std::filesystem;
using dv::settings::AppSettings;
using dv::shell::Json;

// Compared byte for byte: key order, two-space indent and no line break after the last brace. A
// new setting or a changed default must be entered here, and the key count of 24 checked further
// down changes with it.
const char* kDefaultFile =
    "{\n"
    "  \"language\": \"tr\",\n"
    "  \"startup_behavior\": \"session_manager\",\n"
    "  \"allow_multiple_instances\": true,\n"
    "  \"window_center_on_start\": true,\n"
    "  \"max_query_rows\": 1000,\n"
    "  \"grid_page_size\": 100,\n"
    "  \"null_text\": \"(NULL)\",\n"
    "  \"null_color\": \"#9ca3af\",\n"
    "  \"grid_row_height\": 24,\n"
    "  \"editor_font_family\": \"JetBrains Mono, Menlo, monospace\",\n"
    "  \"editor_font_size\": 14,\n"
    "  \"editor_tab_size\": 2,\n"
    "  \"editor_word_wrap\": true,\n"
    "  \"editor_uppercase_keywords\": true,\n"
    "  \"log_enabled\": true,\n"
    "  \"log_level\": \"info\",\n"
    "  \"log_file_path\": null,\n"
    "  \"theme\": \"light\",\n"
    "  \"accent_color\": \"#3b82f6\",\n"
    "  \"shortcut_run_query\": \"Ctrl+Enter\",\n"
    "  \"shortcut_new_query\": \"Ctrl+T\",\n"
    "  \"shortcut_format_sql\": \"Ctrl+Shift+F\",\n"
    "  \"auto_refresh_seconds\": 5,\n"
    "  \"text_file_limit_mib\": 256\n"
    "}";

// A handler that sends no reply leaves `ok` false and the body empty, so it reads as a failure.
struct Outcome {
  bool ok = false;
  std::string body;
};

Outcome invoke(std::string name, void (*handler)(dv::shell::InvokeRequest&&), Json args) {
  Outcome out;
  dv::shell::InvokeRequest req;
  req.name = std::move(name);
  req.args = std::move(args);
  // The callback writes to the local `out` by reference, so the handler has to reply before it
  // returns; a later reply would touch an object that is gone.
  req.reply = dv::shell::Reply([&](bool ok, std::string body) {
    out.ok = ok;
    out.body = std::move(body);
  });
  handler(std::move(req));
  return out;
}

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    // Only the path is worked out here. Nothing is created, so each test starts without a settings
    // file.
    file_ = tmp_.path() / "config" / "com.dravolin.studio" / "settings.json";
  }
  dv::test::TempDir tmp_;
  fs::path file_;
};

TEST(SettingsFile, DefaultsWriteInTheFixedLayout) {
  auto text = dv::settings::serialize_settings(dv::settings::default_settings());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kDefaultFile);
  AppSettings s;
  // An empty path is a value of its own and is written as "", while an unset one is written as
  // null.
  s.log_file_path = "";
  // The quotes and the line break must be escaped, but ğ stays as plain UTF-8.
  s.theme = "koyu \"ğ\"\n";
  auto custom = dv::settings::serialize_settings(s);
  EXPECT_NE(custom->find("  \"log_file_path\": \"\",\n"), std::string::npos);
  EXPECT_NE(custom->find("  \"theme\": \"koyu \\\"ğ\\\"\\n\",\n"), std::string::npos);
}

TEST(SettingsFile, ReadingRules) {
  AppSettings dark;
  dark.theme = "dark";
  // Missing keys take their defaults and unknown keys are skipped with all they contain. Refused
  // are a wrong type, a key given twice even with equal values, text after the object, a byte
  // order mark and invalid UTF-8. Integers are strict: 65536 is one past 16 bits, 4294967296 one
  // past 32, and -0, 1000.0 and 1e3 are not accepted as whole numbers.
  struct Case {
    std::string text;
    std::optional<AppSettings> want;  // nullopt: refused
  } cases[] = {
      {"{}", AppSettings{}},
      {R"({"theme":"dark"})", dark},
      {"\t{\"theme\" :\r\n \"dark\"} \n\r\t ", dark},
      {R"({"x":{"a":[1,{"b":null}]},"theme":"dark","y":[]})", dark},
      {R"({"max_query_rows":"1000","theme":"dark"})", std::nullopt},
      {R"({"theme":"dark","theme":"dark"})", std::nullopt},
      {R"({"theme":"dark"} x)", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"{\"theme\":\"\xff\"}", std::nullopt},
      {R"({"grid_row_height":65536})", std::nullopt},
      {R"({"max_query_rows":4294967296})", std::nullopt},
      {R"({"max_query_rows":-1})", std::nullopt},
      {R"({"max_query_rows":-0})", std::nullopt},
      {R"({"max_query_rows":1000.0})", std::nullopt},
      {R"({"editor_font_size":1e3})", std::nullopt},
      {R"({"theme":null})", std::nullopt},
      {R"(["tr"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = dv::settings::parse_settings(c.text);
    if (c.want) {
      // Stops here on a refusal, because the next line reads the value.
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.text;
    } else {
      EXPECT_FALSE(r.has_value()) << c.text;
    }
  }
  // The largest values that still fit are accepted, and so is a page size of 0: reading checks
  // only the width of the type.
  auto edges = dv::settings::parse_settings(R"({"grid_row_height":65535,"max_query_rows":4294967295,"grid_page_size":0})");
  ASSERT_TRUE(edges.has_value());
  EXPECT_EQ(edges->grid_row_height, 65535);
  EXPECT_EQ(edges->max_query_rows, 4294967295u);
  EXPECT_EQ(edges->grid_page_size, 0u);
}

TEST_F(SettingsStore, GetWithoutFileGivesDefaultsAndCreatesNothing) {
  auto r = invoke("get_settings", dv::commands::handle_get_settings, Json::object());
  EXPECT_TRUE(r.ok);
  // Parsing and dumping turns the indented text into the compact form of the reply while keeping
  // the order of the keys.
  EXPECT_EQ(r.body, Json::parse(kDefaultFile).dump());
  // Reading must not even create the config folder.
  EXPECT_FALSE(fs::exists(tmp_.path() / "config"));
}

TEST_F(SettingsStore, SetWritesTheFileAndGetReturnsIt) {
  // Only two settings are sent; the reply carries the full set, with the others at their defaults.
  auto r = invoke("set_settings", dv::commands::handle_set_settings, Json{{"settings", {{"theme", "dark"}, {"log_file_path", ""}}}});
  ASSERT_TRUE(r.ok) << r.body;
  auto reply = Json::parse(r.body);
  EXPECT_EQ(reply["theme"], "dark");
  EXPECT_EQ(reply["log_file_path"], "");
  // `language` is first in the fixed layout; alphabetical order would put `accent_color` there.
  EXPECT_EQ(reply.begin().key(), "language");
  EXPECT_EQ(reply.size(), 24u);
  EXPECT_EQ(invoke("get_settings", dv::commands::handle_get_settings, Json::object()).body, r.body);

  struct stat st;
  ASSERT_EQ(stat(file_.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits. The folder that the command creates is open to its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the file itself: no temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);

  // An empty object writes the defaults.
  ASSERT_TRUE(invoke("set_settings", dv::commands::handle_set_settings, Json{{"settings", Json::object()}}).ok);
  EXPECT_EQ(read_file(file_), kDefaultFile);
}

TEST_F(SettingsStore, DamagedFileReadsAsDefaults) {
  // The text breaks off after a comma. The theme that could still be read is not rescued: the
  // whole file gives way to the defaults.
  write_file(file_, R"({"theme":"dark",)");
  auto r = invoke("get_settings", dv::commands::handle_get_settings, Json::object());
  EXPECT_EQ(Json::parse(r.body)["theme"], "light");
}

TEST_F(SettingsStore, SetRefusalsLeaveTheFileAlone) {
  write_file(file_, R"({"theme":"dark"})");
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {Json::object(), "invalid args `settings` for command `set_settings`: command set_settings missing required key settings"},
      {Json{{"settings", 5}}, "invalid args `settings` for command `set_settings`: invalid type: integer `5`, expected struct AppSettings"},
      {Json{{"settings", {{"grid_row_height", 70000}}}},
       "invalid args `settings` for command `set_settings`: invalid value: integer `70000`, expected u16"},
      {Json{{"settings", nullptr}}, "invalid args `settings` for command `set_settings`: invalid type: null, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto r = invoke("set_settings", dv::commands::handle_set_settings, c.args);
    EXPECT_FALSE(r.ok);
    // The error body is itself a JSON string, so it is parsed before comparing.
    EXPECT_EQ(Json::parse(r.body), c.error);
  }
  EXPECT_EQ(read_file(file_), R"({"theme":"dark"})");
}

TEST_F(SettingsStore, WriteFailuresReportTheirStep) {
  // A plain file where the config folder should be.
  write_file(tmp_.path() / "config" / "com.dravolin.studio", "x");
  auto r = invoke("set_settings", dv::commands::handle_set_settings, Json{{"settings", Json::object()}});
  EXPECT_FALSE(r.ok);
  // `rfind` with position 0 tests for a prefix; what follows it depends on the system and is not
  // compared.
  EXPECT_EQ(Json::parse(r.body).get<std::string>().rfind("Config dizini oluşturulamadı: ", 0), 0u) << r.body;

  // The blocking file has to go first, so that a folder of that name can hold the settings file.
  fs::remove(tmp_.path() / "config" / "com.dravolin.studio");
  write_file(file_, R"({"theme":"dark"})");
  // With no write permission on the file, saving must fail and leave the old content, not put a
  // new file in its place.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read);
  r = invoke("set_settings", dv::commands::handle_set_settings, Json{{"settings", Json::object()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Json::parse(r.body).get<std::string>().rfind("Ayarlar yazılamadı: ", 0), 0u) << r.body;
  EXPECT_EQ(read_file(file_), R"({"theme":"dark"})");
}

TEST_F(SettingsStore, UnresolvableFolder) {
  unsetenv("XDG_CONFIG_HOME");
  // Copied into a string, since the pointer from `getenv` may not survive the `setenv` below.
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "relative", 1);
  // Falls back to the password database; a home is always found there.
  auto path = dv::settings::settings_file_path();
  // HOME is put back before the first ASSERT, which would leave the test on failure and skip the
  // restore.
  setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "settings.json");
  EXPECT_EQ(path->parent_path().filename(), "com.dravolin.studio");
}

}  // namespace
