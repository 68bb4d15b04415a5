// The connection and query commands through DbManager against the real
// MariaDB: replies as the page receives them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "profiles/session_config.h"
#include "commands/connection/connection_commands.h"
#include "platform/shell/invoke.h"
#include "db/manager/manager.h"
#include "db/mysql/mysql_engine.h"
#include "mariadb_env.h"

namespace dv::commands {
namespace {

using Json = dv::shell::Json;

class TestApp final : public dv::shell::AppHandle {
 public:
  TestApp() { state_.manage(manager); }
  void emit(std::string_view, const Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }
  std::shared_ptr<dv::db::DbManager> manager = std::make_shared<dv::db::DbManager>();

 private:
  dv::shell::ManagedState state_;
};

struct Outcome {
  bool ok = false;
  std::string body;  // reply text, or the error text
};

class MariadbCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    profile_ = {{"id", "mdb-cmd"}, {"name", "test"},       {"db_type", "mysql"},
                {"host", host},    {"port", std::stoi(port)}, {"user", user},
                {"password", password}, {"timeout", 5}};
  }

  // Handlers block until they reply, so the reply is there when they return.
  Outcome call(void (*handler)(dv::shell::InvokeRequest&&), const std::string& name, Json args) {
    Outcome out;
    dv::shell::InvokeRequest req;
    req.name = name;
    req.args = std::move(args);
    req.app = &app_;
    bool settled = false;
    req.reply = dv::shell::Reply([&](bool ok, std::string body) {
      settled = true;
      out.ok = ok;
      out.body = ok ? body : Json::parse(body).get<std::string>();
    });
    handler(std::move(req));
    EXPECT_TRUE(settled) << name;
    return out;
  }
  Json connect(Json profile) {
    auto r = call(handle_connect, "connect", {{"session", profile}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }

  TestApp app_;
  Json profile_;
};

TEST_F(MariadbCommands, ConnectQueryExecuteDisconnect) {
  auto handle = connect(profile_);
  EXPECT_EQ(handle["session_id"], "mdb-cmd");
  EXPECT_EQ(handle["net_type"], "tcp");
  EXPECT_TRUE(handle["tunnel"].is_null());
  EXPECT_TRUE(handle["proxy"].is_null());
  EXPECT_NE(handle["server_version"].get<std::string>().find("MariaDB"), std::string::npos);

  auto q = call(handle_run_query, "run_query", {{"handle", handle}, {"sql", "SELECT 1 AS a, 'x' AS b"}, {"database", nullptr}});
  ASSERT_TRUE(q.ok) << q.body;
  auto result = Json::parse(q.body);
  EXPECT_EQ(result["columns"].dump(), R"([{"name":"a","data_type":"INT"},{"name":"b","data_type":"VARCHAR"}])");
  EXPECT_EQ(result["rows"].dump(), R"([[1,"x"]])");
  EXPECT_EQ(result["affected_rows"], 1);
  EXPECT_EQ(q.body.find(' '), std::string::npos);

  auto e = call(handle_execute, "execute", {{"handle", handle}, {"sql", "DO 1"}});
  ASSERT_TRUE(e.ok) << e.body;
  EXPECT_EQ(e.body, R"({"affected_rows":0,"last_insert_id":0})");

  auto no_sql = call(handle_run_query, "run_query", {{"handle", handle}});
  ASSERT_FALSE(no_sql.ok);
  EXPECT_NE(no_sql.body.find("`sql`"), std::string::npos) << no_sql.body;
  auto bad_db = call(handle_run_query, "run_query", {{"handle", handle}, {"sql", "SELECT 1"}, {"database", 5}});
  ASSERT_FALSE(bad_db.ok);
  EXPECT_NE(bad_db.body.find("`database`"), std::string::npos) << bad_db.body;

  EXPECT_EQ(call(handle_is_alive, "is_alive", {{"handle", handle}}).body, "true");
  auto d1 = call(handle_disconnect, "disconnect", {{"handle", handle}});
  EXPECT_TRUE(d1.ok);
  EXPECT_EQ(d1.body, "null");
  // Every trace of the session is gone, in every map.
  auto& m = *app_.manager;
  EXPECT_FALSE(m.lookup_engine_kind("mdb-cmd"));
  EXPECT_FALSE(m.get_session_config("mdb-cmd"));
  EXPECT_EQ(dynamic_cast<dv::db::MysqlEngine&>(m.engine(dv::db::EngineKind::Mysql)).session_count(), 0u);
  auto d2 = call(handle_disconnect, "disconnect", {{"handle", handle}});
  EXPECT_FALSE(d2.ok);
  EXPECT_EQ(d2.body, "Oturum bulunamadı: mdb-cmd");
  EXPECT_EQ(call(handle_is_alive, "is_alive", {{"handle", handle}}).body, "false");
  auto gone = call(handle_run_query, "run_query", {{"handle", handle}, {"sql", "SELECT 1"}});
  EXPECT_EQ(gone.body, "Oturum bulunamadı: mdb-cmd");
}

TEST_F(MariadbCommands, StoredProfileAndReconnect) {
  auto handle = connect(profile_);
  auto stored = app_.manager->get_session_config("mdb-cmd");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, profile_["password"].get<std::string>());
  auto again = call(handle_reconnect, "reconnect", {{"sessionId", "mdb-cmd"}});
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(Json::parse(again.body)["session_id"], "mdb-cmd");

  auto anon = profile_;
  anon["id"] = "";
  auto h2 = connect(anon);
  const std::string first = h2["session_id"];
  auto r2 = call(handle_reconnect, "reconnect", {{"sessionId", first}});
  ASSERT_TRUE(r2.ok) << r2.body;
  EXPECT_NE(Json::parse(r2.body)["session_id"], first);
  EXPECT_FALSE(app_.manager->lookup_engine_kind(first));

  auto never = call(handle_reconnect, "reconnect", {{"sessionId", "never"}});
  EXPECT_FALSE(never.ok);
  EXPECT_EQ(never.body, "Yeniden bağlanma başarısız: Oturum bulunamadı: never");
}

TEST_F(MariadbCommands, WrongPasswordRegistersNothing) {
  auto bad = profile_;
  bad["password"] = "wrong";
  auto r = call(handle_connect, "connect", {{"session", bad}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Bağlantı kurulamadı: Access denied for user '" + profile_["user"].get<std::string>() +
                        "'@'127.0.0.1' (using password: YES)");
  EXPECT_FALSE(app_.manager->lookup_engine_kind("mdb-cmd"));
  EXPECT_FALSE(app_.manager->get_session_config("mdb-cmd"));
}

// Kills every server connection of a user from a second session.
void kill_connections_of(dv::db::DbManager& m, const dv::db::ConnectionHandle& admin, const std::string& user) {
  auto ids = m.run_query(admin, "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'",
                         std::nullopt);
  ASSERT_TRUE(ids);
  for (auto& row : ids->rows)
    m.execute(admin, "KILL " + std::to_string(std::get<std::int64_t>(row[0])), std::nullopt);
}

TEST_F(MariadbCommands, PingAfterTheServerKilledTheConnection) {
  auto& m = *app_.manager;
  auto admin_profile = profile_;
  admin_profile["id"] = "mdb-admin";
  auto admin = dv::db::read_connection_handle(connect(admin_profile)).value();
  const std::string pw = profile_["password"];
  ASSERT_TRUE(m.execute(admin, "CREATE USER IF NOT EXISTS 'dv_mdb_lock'@'127.0.0.1' IDENTIFIED BY '" + pw + "'",
                        std::nullopt));
  ASSERT_TRUE(m.execute(admin, "ALTER USER 'dv_mdb_lock'@'127.0.0.1' ACCOUNT UNLOCK", std::nullopt));
  auto locked_profile = profile_;
  locked_profile["id"] = "mdb-lock";
  locked_profile["user"] = "dv_mdb_lock";
  auto handle = connect(locked_profile);

  // The pool tests its idle connection, finds it dead and opens another:
  // the session answers as before, with the handle it was given.
  kill_connections_of(m, admin, "dv_mdb_lock");
  auto alive = call(handle_ping, "ping", {{"handle", handle}});
  ASSERT_TRUE(alive.ok) << alive.body;
  EXPECT_EQ(alive.body, handle.dump());

  // A server that refuses new connections too: the session is dead.
  ASSERT_TRUE(m.execute(admin, "ALTER USER 'dv_mdb_lock'@'127.0.0.1' ACCOUNT LOCK", std::nullopt));
  kill_connections_of(m, admin, "dv_mdb_lock");
  auto no_retry = call(handle_ping, "ping", {{"handle", handle}, {"autoReconnect", false}});
  EXPECT_FALSE(no_retry.ok);
  EXPECT_EQ(no_retry.body, "Bağlantı koptu");
  EXPECT_TRUE(m.lookup_engine_kind("mdb-lock"));  // still registered
  auto retry = call(handle_ping, "ping", {{"handle", handle}, {"autoReconnect", nullptr}});
  EXPECT_FALSE(retry.ok);
  EXPECT_EQ(retry.body.rfind("Yeniden bağlanma başarısız: Bağlantı kurulamadı: Access denied", 0), 0u) << retry.body;

  // Once the server lets it in again, reconnecting by the handle works.
  ASSERT_TRUE(m.execute(admin, "ALTER USER 'dv_mdb_lock'@'127.0.0.1' ACCOUNT UNLOCK", std::nullopt));
  auto back = connect(locked_profile);
  kill_connections_of(m, admin, "dv_mdb_lock");
  auto healed = call(handle_ping, "ping", {{"handle", back}});
  EXPECT_TRUE(healed.ok) << healed.body;
  m.execute(admin, "DROP USER 'dv_mdb_lock'@'127.0.0.1'", std::nullopt);
}

}  // namespace
}  // namespace dv::commands
