// The connection and query commands through DbManager against the real
// MariaDB: replies as the page receives them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "profiles/session_config.h"
#include "commands/connection/connection_commands.h"
#include "commands/data/data_commands.h"
#include "platform/shell/invoke.h"
#include "db/manager/manager.h"
#include "db/mysql/mysql_engine.h"
#include "mariadb_env.h"

namespace dv::commands {
namespace {

using Json = dv::shell::Json;

// The least a handler needs to run: emitted events are dropped, and state() leads to one
// DbManager. That manager is public, so a test can look past the replies and check what a command
// left registered.
class TestApp final : public dv::shell::AppHandle {
 public:
  // Members are initialised before this body runs, so manager already points to its DbManager when
  // state_ takes it.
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
    // The fixed id is what the tests look the session up by. Tests that need another user,
    // password or id change a copy. The port arrives as text, and std::stoi throws if it is not a
    // number.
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
    // Tells a reply that never came from a failed one, since both leave out.ok false.
    bool settled = false;
    // The lambda writes to locals of this call, which works because the handler replies before it
    // returns. A successful body stays raw, so tests can compare it byte for byte. A failure body
    // is a JSON string, and parsing it strips the quotes and escapes to give the plain message.
    req.reply = dv::shell::Reply([&](bool ok, std::string body) {
      settled = true;
      out.ok = ok;
      out.body = ok ? body : Json::parse(body).get<std::string>();
    });
    handler(std::move(req));
    EXPECT_TRUE(settled) << name;
    return out;
  }
  // Returns the handle as JSON, ready to be sent back as the `handle` argument of later commands.
  // After a failure it returns null and the test runs on, because ASSERT macros cannot be used in
  // a function that returns a value.
  Json connect(Json profile) {
    auto r = call(handle_connect, "connect", {{"session", profile}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }

  // GoogleTest builds a new fixture for each test, so each starts with its own manager and no
  // sessions.
  TestApp app_;
  Json profile_;
};

// Follows one session from connect to disconnect, then uses the same handle again to see how the
// commands answer once the session is gone.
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
  // Comparing dumped text checks the order of the keys too: name has to come before data_type.
  EXPECT_EQ(result["columns"].dump(), R"([{"name":"a","data_type":"INT"},{"name":"b","data_type":"VARCHAR"}])");
  EXPECT_EQ(result["rows"].dump(), R"([[1,"x"]])");
  EXPECT_EQ(result["affected_rows"], 1);
  // No value in this result contains a space, so a space found here could only be formatting
  // between the JSON tokens.
  EXPECT_EQ(q.body.find(' '), std::string::npos);

  auto e = call(handle_execute, "execute", {{"handle", handle}, {"sql", "DO 1"}});
  ASSERT_TRUE(e.ok) << e.body;
  // DO evaluates its expression and returns no rows, so both counters are zero.
  EXPECT_EQ(e.body, R"({"affected_rows":0,"last_insert_id":0})");

  // A missing argument and one of the wrong type must each be named in the error. A null database
  // was accepted above, while the number 5 is refused. The session survives both errors, as
  // is_alive shows next.
  auto no_sql = call(handle_run_query, "run_query", {{"handle", handle}});
  ASSERT_FALSE(no_sql.ok);
  EXPECT_NE(no_sql.body.find("`sql`"), std::string::npos) << no_sql.body;
  auto bad_db = call(handle_run_query, "run_query", {{"handle", handle}, {"sql", "SELECT 1"}, {"database", 5}});
  ASSERT_FALSE(bad_db.ok);
  EXPECT_NE(bad_db.body.find("`database`"), std::string::npos) << bad_db.body;

  EXPECT_EQ(call(handle_is_alive, "is_alive", {{"handle", handle}}).body, "true");
  auto d1 = call(handle_disconnect, "disconnect", {{"handle", handle}});
  EXPECT_TRUE(d1.ok);
  // A command with nothing to return still sends valid JSON, the text null.
  EXPECT_EQ(d1.body, "null");
  // Every trace of the session is gone, in every map.
  auto& m = *app_.manager;
  EXPECT_FALSE(m.lookup_engine_kind("mdb-cmd"));
  EXPECT_FALSE(m.get_session_config("mdb-cmd"));
  EXPECT_EQ(dynamic_cast<dv::db::mysql::MysqlEngine&>(m.engine(dv::db::EngineKind::Mysql)).session_count(), 0u);
  // The command reports an unknown session as an error, unlike the engine's own disconnect, which
  // succeeds for one. is_alive answers false for it, and run_query gives the same not-found text.
  auto d2 = call(handle_disconnect, "disconnect", {{"handle", handle}});
  EXPECT_FALSE(d2.ok);
  EXPECT_EQ(d2.body, "Oturum bulunamadı: mdb-cmd");
  EXPECT_EQ(call(handle_is_alive, "is_alive", {{"handle", handle}}).body, "false");
  auto gone = call(handle_run_query, "run_query", {{"handle", handle}, {"sql", "SELECT 1"}});
  EXPECT_EQ(gone.body, "Oturum bulunamadı: mdb-cmd");
}

// Reconnecting sends nothing but a session id, so host, user and password have to come from the
// profile stored at connect. That is why the stored password is compared first.
TEST_F(MariadbCommands, StoredProfileAndReconnect) {
  auto handle = connect(profile_);
  auto stored = app_.manager->get_session_config("mdb-cmd");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, profile_["password"].get<std::string>());
  auto again = call(handle_reconnect, "reconnect", {{"sessionId", "mdb-cmd"}});
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(Json::parse(again.body)["session_id"], "mdb-cmd");

  // With an empty id the profile does not fix the session id. Reconnecting then yields a new id
  // and the old one must be unregistered, whereas the profile with an id kept mdb-cmd above.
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
  // The text is layered: the reconnect prefix, then the not-found message of the lookup.
  EXPECT_EQ(never.body, "Yeniden bağlanma başarısız: Oturum bulunamadı: never");
}

TEST_F(MariadbCommands, WrongPasswordRegistersNothing) {
  auto bad = profile_;
  bad["password"] = "wrong";
  auto r = call(handle_connect, "connect", {{"session", bad}});
  ASSERT_FALSE(r.ok);
  // The server names the client's address as it sees it, so this text holds when the tests reach
  // the server over loopback.
  EXPECT_EQ(r.body, "Bağlantı kurulamadı: Access denied for user '" + profile_["user"].get<std::string>() +
                        "'@'127.0.0.1' (using password: YES)");
  // The id must be unknown in both lookups, so a failed connect leaves neither an engine kind nor
  // a stored profile behind.
  EXPECT_FALSE(app_.manager->lookup_engine_kind("mdb-cmd"));
  EXPECT_FALSE(app_.manager->get_session_config("mdb-cmd"));
}

TEST_F(MariadbCommands, CatalogTableAndProcedureCommands) {
  auto handle = connect(profile_);
  // Adds the shared handle to the arguments, which are taken by value so that they can be extended
  // here.
  auto run = [&](void (*handler)(dv::shell::InvokeRequest&&), const char* name, Json args) {
    args["handle"] = handle;
    return call(handler, name, std::move(args));
  };
  // The database name is fixed, so the first statement clears what a run that stopped early left
  // behind. The order matters: the table and procedure need the database, and the rows need the
  // table.
  for (const char* sql :
       {"DROP DATABASE IF EXISTS dv_mdb_cmds", "CREATE DATABASE dv_mdb_cmds CHARACTER SET utf8mb4",
        "CREATE TABLE dv_mdb_cmds.t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10) COMMENT 'ad') "
        "ENGINE=InnoDB",
        "INSERT INTO dv_mdb_cmds.t (name) VALUES ('a'), ('b')",
        "CREATE PROCEDURE dv_mdb_cmds.p(IN a INT, OUT b INT) BEGIN SELECT a AS got; SET b = a + 1; END"}) {
    auto r = run(handle_execute, "execute", {{"sql", sql}});
    ASSERT_TRUE(r.ok) << sql << ": " << r.body;
  }
  auto tables = run(handle_list_tables, "list_tables", {{"database", "dv_mdb_cmds"}});
  EXPECT_EQ(tables.body, R"([{"name":"t","kind":"table"}])");
  auto def = run(handle_get_table_def, "get_table_def", {{"database", "dv_mdb_cmds"}, {"table", "t"}});
  // The raw strings use the delimiter j because the text contains a parenthesis followed by a
  // quote, as in int(11), which would end a plain raw string. The nullable name column has no
  // DEFAULT and reports the text NULL, as MariaDB's information_schema does, while the NOT NULL id
  // gives a JSON null.
  EXPECT_EQ(def.body,
            R"j({"name":"t","columns":[{"name":"id","data_type":{"Raw":"int(11)"},"nullable":false,)j"
            R"j("primary_key":true,"auto_increment":true,"generated":false,"invisible":false,"unique":false,)j"
            R"j("default_value":null,"comment":""},{"name":"name","data_type":{"Raw":"varchar(10)"},)j"
            R"j("nullable":true,"primary_key":false,"auto_increment":false,"generated":false,"invisible":false,)j"
            R"j("unique":false,"default_value":"NULL","comment":"ad"}],"indexes":[{"name":"PRIMARY",)j"
            R"j("columns":["id"],"unique":true,"index_type":null}],"foreign_keys":[],"engine":"InnoDB",)j"
            R"j("charset":"utf8mb4","comment":null})j");
  // The two changes use the two accepted shapes, an object with a kind and an array that starts
  // with the kind. Row 1 is renamed to z and row 2 is deleted, so the reply is 2, the count falls
  // to 1 and the page holds [1,"z"].
  auto edits = run(handle_apply_data_changes, "apply_data_changes",
                   {{"database", "dv_mdb_cmds"},
                    {"table", "t"},
                    {"changes", Json::parse(R"([{"kind":"update","key":[{"column":"id","value":1}],)"
                                            R"("values":[{"column":"name","value":"z"}]},["delete",[["id",2]]]])")}});
  EXPECT_EQ(edits.body, "2");
  auto count = run(handle_count_table_rows, "count_table_rows", {{"database", "dv_mdb_cmds"}, {"table", "t"}});
  EXPECT_EQ(count.body, "1");
  auto page = run(handle_get_table_data, "get_table_data",
                  {{"database", "dv_mdb_cmds"}, {"table", "t"}, {"limit", 10}, {"offset", 0}});
  ASSERT_TRUE(page.ok) << page.body;
  EXPECT_EQ(Json::parse(page.body)["rows"].dump(), R"([[1,"z"]])");

  // The null holds the place of the OUT parameter. With a = 41 the procedure selects 41 and sets b
  // to 42. The reply lists the OUT value alone, so outputParameters is [42] and not [41,42].
  auto proc = run(handle_call_procedure, "call_procedure",
                  {{"database", "dv_mdb_cmds"}, {"name", "p"}, {"parameters", {41, nullptr}},
                   {"parameterModes", {"IN", "OUT"}}, {"rollbackAfter", true}});
  ASSERT_TRUE(proc.ok) << proc.body;
  auto reply = Json::parse(proc.body);
  // The total time differs from run to run, so it is set to 0 before the text is compared. The
  // execution_time_ms inside the result set is compared as it was sent.
  reply["executionTimeMs"] = 0;
  EXPECT_EQ(reply.dump(),
            R"({"resultSets":[{"columns":[{"name":"got","data_type":"INT"}],"rows":[[41]],"affected_rows":1,)"
            R"("execution_time_ms":0}],"outputParameters":[42],"rollbackStatus":"rolled_back",)"
            R"("affectedRows":0,"executionTimeMs":0})");
  auto ddl = run(handle_apply_table_ddl, "apply_table_ddl",
                 {{"database", "dv_mdb_cmds"}, {"ddl", "ALTER TABLE t ADD COLUMN extra INT"}});
  EXPECT_EQ(ddl.body, R"({"affected_rows":0,"last_insert_id":0})");
  // The statement names no database, yet the server's message says dv_mdb_cmds.nope, which shows
  // that it ran in the database given as an argument.
  auto refused = run(handle_apply_table_ddl, "apply_table_ddl", {{"database", "dv_mdb_cmds"}, {"ddl", "ALTER TABLE nope ADD x INT"}});
  EXPECT_EQ(refused.body, "Sorgu çalıştırılamadı: 1146 (42S02): Table 'dv_mdb_cmds.nope' doesn't exist");
  run(handle_execute, "execute", {{"sql", "DROP DATABASE dv_mdb_cmds"}});
}

// Kills every server connection of a user from a second session.
void kill_connections_of(dv::db::DbManager& m, const dv::db::ConnectionHandle& admin, const std::string& user) {
  // The admin session logs in as a different user, so its own connection is not in this list and
  // it does not kill itself.
  auto ids = m.run_query(admin, "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'",
                         std::nullopt);
  ASSERT_TRUE(ids);
  // A connection may end between the list and its KILL.
  for (auto& row : ids->rows)
    (void)m.execute(admin, "KILL " + std::to_string(std::get<std::int64_t>(row[0])), std::nullopt);
}

// Takes one session through three states: its connections killed but logins allowed, logins
// refused as well, and logins allowed again. Server-side changes go straight to the manager as
// admin, while the pings go through the command.
TEST_F(MariadbCommands, PingAfterTheServerKilledTheConnection) {
  auto& m = *app_.manager;
  auto admin_profile = profile_;
  admin_profile["id"] = "mdb-admin";
  auto admin = dv::db::read_connection_handle(connect(admin_profile)).value();
  const std::string pw = profile_["password"];
  ASSERT_TRUE(m.execute(admin, "CREATE USER IF NOT EXISTS 'dv_mdb_lock'@'127.0.0.1' IDENTIFIED BY '" + pw + "'",
                        std::nullopt));
  // CREATE USER IF NOT EXISTS leaves an existing account as it is, perhaps still locked by a run
  // that stopped halfway. The connect below needs it unlocked.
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
  // Locking an account stops new logins but does not close open connections, so they are killed
  // afterwards. In the other order a new connection could be opened between the kill and the lock.
  kill_connections_of(m, admin, "dv_mdb_lock");
  auto no_retry = call(handle_ping, "ping", {{"handle", handle}, {"autoReconnect", false}});
  EXPECT_FALSE(no_retry.ok);
  EXPECT_EQ(no_retry.body, "Bağlantı koptu");
  EXPECT_TRUE(m.lookup_engine_kind("mdb-lock"));  // still registered
  // A null autoReconnect counts as not given, so a reconnect is tried. The error shows it: it
  // begins with the reconnect prefix instead of the plain lost-connection text that false gave.
  auto retry = call(handle_ping, "ping", {{"handle", handle}, {"autoReconnect", nullptr}});
  EXPECT_FALSE(retry.ok);
  // rfind with position 0 matches at the start of the text and nowhere else, which makes this a
  // prefix test. The rest of the server's message is left open.
  EXPECT_EQ(retry.body.rfind("Yeniden bağlanma başarısız: Bağlantı kurulamadı: Access denied", 0), 0u) << retry.body;

  // Once the server lets it in again, reconnecting by the handle works.
  ASSERT_TRUE(m.execute(admin, "ALTER USER 'dv_mdb_lock'@'127.0.0.1' ACCOUNT UNLOCK", std::nullopt));
  auto back = connect(locked_profile);
  kill_connections_of(m, admin, "dv_mdb_lock");
  auto healed = call(handle_ping, "ping", {{"handle", back}});
  EXPECT_TRUE(healed.ok) << healed.body;
  EXPECT_TRUE(m.execute(admin, "DROP USER 'dv_mdb_lock'@'127.0.0.1'", std::nullopt));
}

}  // namespace
}  // namespace dv::commands
