// The connection commands refuse a request that carries no application
// handle, or one without the session manager, instead of crashing; connect
// opens a SQLite file only where the page asks for one that is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/connection/connection_commands.h"
#include "db/manager/manager.h"
#include "db/sqlite/file_path.h"
#include "platform/shell/invoke.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::commands {
namespace {

using Json = dv::shell::Json;

class EmptyApp final : public dv::shell::AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }

 private:
  dv::shell::ManagedState state_;
};

TEST(ConnectionCommands, NoManagerIsAnErrorReply) {
  using Handler = void (*)(dv::shell::InvokeRequest&&);
  const std::pair<const char*, Handler> handlers[] = {
      {"connect", handle_connect},     {"disconnect", handle_disconnect}, {"is_alive", handle_is_alive},
      {"ping", handle_ping},           {"reconnect", handle_reconnect},   {"run_query", handle_run_query},
      {"execute", handle_execute},
  };
  EmptyApp empty;
  dv::shell::AppHandle* const apps[] = {nullptr, &empty};  // no handle; a handle without the manager
  for (dv::shell::AppHandle* app : apps) {
    for (const auto& [name, handler] : handlers) {
      SCOPED_TRACE(name);
      dv::shell::InvokeRequest req;
      req.name = name;
      req.app = app;
      bool settled = false, ok = true;
      std::string body;
      req.reply = dv::shell::Reply([&](bool o, std::string b) {
        settled = true;
        ok = o;
        body = std::move(b);
      });
      handler(std::move(req));
      ASSERT_TRUE(settled);
      EXPECT_FALSE(ok);
      EXPECT_EQ(Json::parse(body).get<std::string>(), "Veritabanı oturum yöneticisi bulunamadı");
    }
  }
}

// "Dosya aç" sends existingFile; "Yeni SQLite veritabanı" and saved profiles
// do not, and a missing file is created for them.
TEST(ConnectionCommands, ExistingFileRefusesAMissingSqliteFileWithoutCreatingIt) {
  dv::test::TempDir dir;
  const auto there = dir.path() / "there.db";
  {
    dv::db::DbManager seed;
    dv::profiles::SessionConfig p;
    p.name = "seed";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = there.string();
    auto h = seed.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_TRUE(seed.disconnect(*h));
  }
  struct Case {
    std::string file;
    Json existing;  // null: the key left out
    bool opened;
  };
  const Case cases[] = {
      {"missing.db", true, false},
      {"missing-new.db", nullptr, true},
      {"missing-false.db", false, true},
      {"there.db", true, true},
      {"", true, false},  // blank: refused, memory is asked for by name
      {"", nullptr, false},
  };
  auto app = std::make_shared<dv::test::TestApp>();
  app->manage(std::make_shared<dv::db::DbManager>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.existing.dump());
    const std::string path = c.file.empty() ? std::string() : (dir.path() / c.file).string();
    Json args = {{"session", {{"id", ""}, {"name", "lite"}, {"db_type", "sqlite"}, {"host", ""}, {"user", ""},
                              {"database", path}}}};
    if (!c.existing.is_null()) args["existingFile"] = c.existing;
    dv::test::ReplyCapture capture;
    auto req = capture.request("connect", args);
    req.app = app.get();
    handle_connect(std::move(req));
    auto settled = capture.wait();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->ok, c.opened) << settled->body;
    if (!c.opened) {
      EXPECT_EQ(settled->error(), "Bağlantı kurulamadı: " + (path.empty() ? std::string(dv::db::sqlite::kSqliteNoPath)
                                                                         : "SQLite dosyası bulunamadı: " + path));
    }
    if (!path.empty()) {
      EXPECT_EQ(std::filesystem::exists(path), c.opened);
    }
  }
}

}  // namespace
}  // namespace dv::commands
