// The administration commands through the dispatcher on the real
// PostgreSQL: a sleeping backend listed, cancelled and ended, login roles
// with grants and memberships, server roles, and the catalogue refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "support/command_session.h"
#include "support/process.h"
#include "support/test_servers.h"

namespace {

using dv::shell::Json;

// Checks the administration commands against a live PostgreSQL, sending them through the command
// dispatcher and reading their effect back by another way. Each test opens a session whose id,
// schema and role names come from a tag made of the test's own name. Role names are recorded
// before the roles are made, and TearDown drops them newest first and then the schema, so a test
// that stops halfway still cleans up. Logins, grants and passwords are proved by psql running as
// the role itself, memberships and drops by catalogue queries on the test's session.
class PostgresAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
    DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
    DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
    DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
    DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
    host_ = host;
    port_ = port;
    database_ = database;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The unsigned char parameter keeps a byte above 127 from reaching tolower as a negative
    // number.
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    // RoleCommandsAndTheSystemFlag gives dv_adm_rolecommandsandthesy, 27 bytes, which leaves room
    // for a suffix within PostgreSQL's 63-byte names. Tests whose names share their first twenty
    // characters would share roles and schema.
    tag_ = "dv_adm_" + test.substr(0, 20);
    handle_json_ = connect_as(user, password, tag_);
    handle_.session_id = handle_json_["session_id"];
  }
  void TearDown() override {
    // DROP OWNED comes first because PostgreSQL refuses to drop a role that still holds grants or
    // objects. Results are ignored: a test may already have renamed or dropped the role, and DROP
    // OWNED has no IF EXISTS form.
    for (auto it = roles_.rbegin(); it != roles_.rend(); ++it) {
      (void)cmd_.manager().execute(handle_, "DROP OWNED BY \"" + *it + "\"", std::nullopt);
      (void)cmd_.manager().execute(handle_, "DROP ROLE IF EXISTS \"" + *it + "\"", std::nullopt);
    }
    (void)cmd_.manager().execute(handle_, "DROP SCHEMA IF EXISTS \"" + tag_ + "\" CASCADE", std::nullopt);
  }

  Json connect_as(const std::string& user, const std::string& password, const std::string& id) {
    return cmd_.connect({{"id", id},         {"name", "test"},       {"db_type", "postgres"},
                         {"host", host_},    {"port", std::stoi(port_)}, {"user", user},
                         {"password", password}, {"database", database_}, {"timeout", 5}});
  }
  Json ok(const char* name, Json args) { return cmd_.ok(name, std::move(args)); }
  std::string refused(const char* name, Json args) { return cmd_.refused(name, std::move(args)); }
  // The ASSERT ends only this helper, not the test that called it; the failure is still recorded.
  void run(const std::string& sql) {
    auto r = cmd_.manager().execute(handle_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Gives the first cell of the first row as text, booleans as psql prints them. A failed query is
  // recorded and gives "(none)", as an empty result does; a NULL or a cell of another type gives
  // "?".
  std::string one(const std::string& sql) {
    auto r = cmd_.manager().run_query(handle_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    if (!r || r->rows.empty()) return "(none)";
    const auto& c = r->rows[0][0];
    if (std::holds_alternative<std::string>(c)) return std::get<std::string>(c);
    if (std::holds_alternative<bool>(c)) return std::get<bool>(c) ? "t" : "f";
    if (std::holds_alternative<std::int64_t>(c)) return std::to_string(std::get<std::int64_t>(c));
    return "?";
  }
  // The name is recorded before the role exists, so TearDown knows it even if the creating command
  // fails. The caller gets a copy, which a later push_back cannot invalidate.
  std::string role(const std::string& suffix) {
    roles_.push_back(tag_ + suffix);
    return roles_.back();
  }
  // psql logged in as USER: its output of SQL, or "ERR ...".
  std::string psql(const std::string& user, const std::string& password, const std::string& sql) {
    // -X skips the user's psqlrc and -tA prints bare values, so a count of two comes back as "2"
    // and a newline. The password travels in the environment, which spares a prompt.
    auto r = dv::test::run_process(
        {"psql", "-X", "-h", host_, "-p", port_, "-U", user, "-d", database_, "-tA", "-v", "ON_ERROR_STOP=1", "-c", sql},
        "", {"PGPASSWORD=" + password});
    if (r.exit_code != 0) return "ERR " + r.err;
    return r.out;
  }

  dv::test::CommandSession cmd_;
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string host_, port_, database_, tag_;
  std::vector<std::string> roles_;
};

// Two sessions are needed: one is held by pg_sleep on a thread of its own while the other lists it
// and kills it.
TEST_F(PostgresAdmin, ASleepingBackendIsListedCancelledAndEnded) {
  DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
  DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
  const Json other = connect_as(user, password, tag_ + "_other");
  dv::db::ConnectionHandle oh;
  oh.session_id = other["session_id"];
  const std::string sleep = "SELECT pg_sleep(30) /* " + tag_ + " */";
  // The future of std::async waits in its destructor, so when an ASSERT leaves the test early the
  // thread still ends before the handle and the SQL it refers to are gone.
  auto sleeper = [&] { return std::async(std::launch::async, [&] { return cmd_.manager().run_query(oh, sleep, std::nullopt); }); };
  // Polls up to 100 times with 50 ms between tries, about five seconds besides the listing itself,
  // because the thread may not have reached the server yet. Zero means the sleeper was not seen.
  auto find_pid = [&] {
    for (int i = 0; i < 100; ++i) {
      const Json list = ok("get_processlist", {});
      EXPECT_EQ(list["columns"][0]["name"], "pid");
      // The state matters as much as the text: an idle backend still shows its last query, so
      // after the cancel the old sleep could be taken for the new one.
      for (const auto& row : list["rows"])
        if (row[7] == sleep && row[6] == "active") return row[0].get<std::int64_t>();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::int64_t{0};
  };

  auto first = sleeper();
  const auto pid = find_pid();
  ASSERT_NE(pid, 0);
  // With queryOnly set only the statement ends; the same handle runs the sleep a second time
  // below.
  EXPECT_EQ(ok("kill_process", {{"id", pid}, {"queryOnly", true}})["last_insert_id"], nullptr);
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  // The fragment "cancel" is found in the server's "canceling statement due to user request".
  EXPECT_NE(cancelled.error().message().find("cancel"), std::string::npos) << cancelled.error().message();

  auto second = sleeper();
  const auto again = find_pid();
  ASSERT_NE(again, 0);
  ok("kill_process", {{"id", again}, {"queryOnly", false}});
  EXPECT_FALSE(second.get());
  // No backend has this pid any more: the server's false is a failure.
  EXPECT_EQ(refused("kill_process", {{"id", 2147483000}, {"queryOnly", false}}), "İşlem sonlandırılamadı: 2147483000");
  // The number still fits a 32-bit pid, so it is the missing backend that is refused and not an
  // overflow.
  EXPECT_EQ(refused("kill_process", {{"id", 2147483000}, {"queryOnly", true}}), "İşlem sonlandırılamadı: 2147483000");
}

TEST_F(PostgresAdmin, ALoginRoleWithGrantsMembershipsAndARename) {
  run("CREATE SCHEMA \"" + tag_ + "\"");
  run("CREATE TABLE \"" + tag_ + "\".orders (id int)");
  run("INSERT INTO \"" + tag_ + "\".orders VALUES (1), (2)");
  // Recorded first, so TearDown drops this group role after its members.
  const std::string readers = role("_readers");
  run("CREATE ROLE \"" + readers + "\"");
  const std::string name = role("_u");
  const std::string renamed = role("_v");
  // A quote and a backslash: the login below works only if both reach the server unchanged.
  const std::string password = "it's a \\ secret";
  // In the table scope the "database" field carries the schema, here the tag; in the database
  // scope it carries the real database name.
  const Json saved = ok("save_user", {{"spec",
                                       {{"user", name},
                                        {"isNew", true},
                                        {"password", password},
                                        {"privileges",
                                         {{{"scope", "database"}, {"database", database_}, {"privileges", {"connect"}}},
                                          {{"scope", "table"}, {"database", tag_}, {"table", "orders"}, {"privileges", {"select"}}}}},
                                        {"roles", {{{"role", readers}, {"assign", true}}}}}}});
  EXPECT_EQ(saved["last_insert_id"], nullptr);
  // The schema itself is not granted: the role reaches it through a grant of its own.
  run("GRANT USAGE ON SCHEMA \"" + tag_ + "\" TO \"" + name + "\"");
  EXPECT_EQ(psql(name, password, "SELECT count(*) FROM \"" + tag_ + "\".orders"), "2\n");
  EXPECT_EQ(one("SELECT pg_has_role('" + name + "', '" + readers + "', 'MEMBER')"), "t");

  // The password is set under the old name, then the role is renamed.
  const std::string next = "new ' \\ one";
  // Without isNew the spec alters an existing role, and "assign" false takes the membership away.
  ok("save_user", {{"spec", {{"user", name}, {"password", next}, {"newUser", renamed},
                             {"roles", {{{"role", readers}, {"assign", false}}}}}}});
  // The login needs the new password to survive the rename. PostgreSQL keeps a SCRAM password
  // then, but clears an MD5 one, which is salted with the role name.
  EXPECT_EQ(psql(renamed, next, "SELECT current_user"), renamed + "\n");
  EXPECT_EQ(one("SELECT pg_has_role('" + renamed + "', '" + readers + "', 'MEMBER')"), "f");
  EXPECT_EQ(refused("list_user_grants", {{"user", renamed}, {"host", ""}}),
            "İzin listesi şu an yalnızca MySQL/MariaDB destekler (mevcut: Postgres)");

  // The grants on the database, schema and table would make the drop below fail, so they are
  // removed first.
  run("DROP OWNED BY \"" + renamed + "\"");
  ok("drop_user", {{"user", renamed}, {"host", ""}});
  EXPECT_EQ(one("SELECT count(*) FROM pg_roles WHERE rolname = '" + renamed + "'"), "0");
}

TEST_F(PostgresAdmin, RoleCommandsAndTheSystemFlag) {
  const std::string plain = role("_pgadmin");
  // A name that LIKE 'pg_%' would take for a system role.
  const std::string lookalike = "pgx" + tag_.substr(6);
  roles_.push_back(lookalike);
  ok("save_role", {{"spec", {{"name", plain}, {"isNew", true}, {"password", "a'b\\c"}}}});
  ok("save_role", {{"spec", {{"name", lookalike}, {"isNew", true}}}});
  // Each flag turns true only when its role is listed and isSystem has the expected value, so a
  // role that is missing fails the test too.
  bool saw_plain = false, saw_lookalike = false, saw_system = false;
  for (const auto& r : ok("list_roles", {})) {
    if (r["name"] == plain) saw_plain = !r["isSystem"].get<bool>();
    if (r["name"] == lookalike) saw_lookalike = !r["isSystem"].get<bool>();
    if (r["name"] == "pg_monitor") saw_system = r["isSystem"].get<bool>();
  }
  EXPECT_TRUE(saw_plain);
  EXPECT_TRUE(saw_lookalike);
  EXPECT_TRUE(saw_system);

  const std::string other = role("_renamed");
  const Json changed = ok("save_role", {{"spec", {{"name", plain}, {"newName", other}, {"password", "x"}}}});
  EXPECT_EQ(changed["affected_rows"], 0);
  EXPECT_EQ(one("SELECT count(*) FROM pg_roles WHERE rolname = '" + other + "'"), "1");
  // A new name equal to the old one, with no password, leaves nothing to run, which is an error
  // and not an empty success.
  EXPECT_EQ(refused("save_role", {{"spec", {{"name", other}, {"newName", other}}}}), "Hiçbir değişiklik üretilmedi");
  // The second statement fails: the first (the password) stays in effect.
  const std::string secret = "SELECT rolpassword FROM pg_authid WHERE rolname = '" + other + "'";
  // pg_authid is readable by superusers only, so the configured test user has to be one.
  const std::string before = one(secret);
  const std::string failure = refused("save_role", {{"spec", {{"name", other}, {"newName", lookalike}, {"password", "kept pw"}}}});
  EXPECT_NE(failure.find("already exists"), std::string::npos) << failure;
  EXPECT_NE(one(secret), before);
  // The blanks around the name must be trimmed, or no such role would be found.
  ok("drop_role", {{"name", " " + other + " "}});
  EXPECT_EQ(one("SELECT count(*) FROM pg_roles WHERE rolname = '" + other + "'"), "0");
  EXPECT_NE(refused("drop_role", {{"name", other}}).find("does not exist"), std::string::npos);

  const std::string events = refused("list_events", {{"database", database_}});
  // rfind with position 0 can match only at the start, so this checks the prefix of the message.
  EXPECT_EQ(events.rfind("Sorgu çalıştırılamadı: ", 0), 0u) << events;
  EXPECT_NE(events.find("information_schema.events"), std::string::npos) << events;
  EXPECT_EQ(ok("list_views", {{"database", database_}}).is_array(), true);
}

}  // namespace
