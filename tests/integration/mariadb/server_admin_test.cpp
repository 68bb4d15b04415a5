// The administration commands through the dispatcher on the real MariaDB:
// a sleeping client listed and killed, counters, variables, the performance
// schema switch, users made, granted, renamed and dropped, views and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "support/command_session.h"
#include "support/process.h"
#include "support/test_servers.h"

namespace {

using dv::shell::Json;

// Each test works through one main session, handle_, which also does the direct SQL for set-up and
// clean-up. Accounts and databases are noted in cleanup_ and databases_ as a test names them, so
// TearDown can remove them even when the test stops halfway.
class MariadbAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    // Stored before connect_as runs, since it reads both members.
    host_ = host;
    port_ = port;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    // Marks the sessions, accounts and databases of one test.
    // ASleepingClientIsListedCancelledAndKilled, for example, becomes dv_adm_asleepingclientislis.
    tag_ = "dv_adm_" + test.substr(0, 20);
    handle_json_ = connect_as(user, password, tag_);
    // The same session in two forms: the JSON one for commands, and this one, with just the
    // session id filled in, for direct calls to the manager.
    handle_.session_id = handle_json_["session_id"];
  }
  void TearDown() override {
    // IF EXISTS and the ignored results are deliberate: a test may have dropped or renamed an
    // account already, or stopped before creating it. The entries are stored quoted, as
    // 'name'@'host', and go into the SQL as they are.
    for (const auto& account : cleanup_) (void)cmd_.manager().execute(handle_, "DROP USER IF EXISTS " + account, std::nullopt);
    for (const auto& db : databases_)
      (void)cmd_.manager().execute(handle_, "DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
  }

  // An empty port means the main test server. Another port changes nothing else about the address,
  // so a second server has to be reachable on the same host.
  Json connect_as(const std::string& user, const std::string& password, const std::string& id,
                  const std::string& port = "") {
    return cmd_.connect({{"id", id},          {"name", "test"}, {"db_type", "mysql"},      {"host", host_},
                         {"port", std::stoi(port.empty() ? port_ : port)}, {"user", user}, {"password", password},
                         {"timeout", 5}});
  }
  Json ok(const char* name, Json args) { return cmd_.ok(name, std::move(args)); }
  std::string refused(const char* name, Json args) { return cmd_.refused(name, std::move(args)); }
  // The assertion ends this helper alone, not the calling test, which carries on with the failure
  // recorded.
  void run(const std::string& sql) {
    auto r = cmd_.manager().execute(handle_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Returns the first column of each row. A value that is not a string, such as a number or NULL,
  // becomes "?", so callers that compare text must select text. A failed query is recorded as a
  // test failure and yields an empty list.
  std::vector<std::string> column(const std::string& sql) {
    auto r = cmd_.manager().run_query(handle_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(std::holds_alternative<std::string>(row[0]) ? std::get<std::string>(row[0]) : "?");
    return out;
  }
  // The account to drop after the test.
  std::string account(const std::string& name, const std::string& host = "%") {
    // Registered when the name is made, before the account exists. One name can be registered
    // under several hosts, as each pair is an account of its own to the server.
    cleanup_.push_back("'" + name + "'@'" + host + "'");
    return name;
  }
  // The mariadb client logged in as USER; its output of SQL, or "ERR ...".
  std::string client(const std::string& user, const std::string& password, const std::string& sql) {
    auto r = dv::test::run_process({"mariadb", "--no-defaults", "-h", host_, "-P", port_, "-u", user, "-N", "-B"}, sql,
                                   {"MYSQL_PWD=" + password});
    // A refused login or failing statement comes back as text, so the caller's comparison fails
    // with the client's message in view.
    if (r.exit_code != 0) return "ERR " + r.err;
    return r.out;
  }

  dv::test::CommandSession cmd_;
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string host_, port_, tag_;
  std::vector<std::string> cleanup_, databases_;
};

// The process list row of the first process running TEXT, or null.
Json process_running(const Json& list, const std::string& text) {
  // Column 7 is Info, the statement text, which is NULL for an idle connection, hence the type
  // check. The text must match in full.
  for (const auto& row : list["rows"])
    if (row[7].is_string() && row[7].get<std::string>() == text) return row;
  return Json();
}

TEST_F(MariadbAdmin, ASleepingClientIsListedCancelledAndKilled) {
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  // The sleeping statement occupies its session until it ends, so it needs one apart from the
  // session that lists and kills.
  const Json other = connect_as(user, password, tag_ + "_other");
  dv::db::ConnectionHandle oh;
  oh.session_id = other["session_id"];
  // The tag in the SQL comment makes the text unique, so the search cannot pick up another
  // client's SLEEP.
  const std::string sleep = "SELECT SLEEP(30) /* " + tag_ + " */";
  // launch::async forces a thread of its own; with the default policy the query could wait until
  // get() and would not show in the list. The future's destructor blocks until the query ends, so
  // oh and sleep, declared earlier, outlive it even when an assertion leaves the test.
  auto sleeper = [&] { return std::async(std::launch::async, [&] { return cmd_.manager().run_query(oh, sleep, std::nullopt); }); };

  auto first = sleeper();
  Json row;
  // Polls because the thread needs time to reach the server: 100 tries with 50 ms pauses, about 5
  // seconds, well inside the 30-second sleep.
  for (int i = 0; i < 100 && row.is_null(); ++i) {
    row = process_running(ok("get_processlist", {}), sleep);
    if (row.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(row.is_null());
  const Json list = ok("get_processlist", {});
  EXPECT_EQ(list["columns"][0]["name"], "ID");
  EXPECT_EQ(list["columns"][7]["name"], "Info");
  const std::int64_t id = row[0];
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ok("kill_process", {{"id", id}, {"queryOnly", true}})["affected_rows"], 0);
  // The statement ends, interrupted; the connection stays.
  auto cancelled = first.get();
  // Both outcomes are accepted, a result from the cut-short SLEEP or an error, but an error has to
  // say it was interrupted.
  if (!cancelled) {
    EXPECT_NE(cancelled.error().message().find("interrupted"), std::string::npos) << cancelled.error().message();
  }
  // Ending within 10 seconds shows that the 30-second sleep was cut short and did not simply run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  bool still_listed = false;
  const Json after = ok("get_processlist", {});
  // The connection id must still be in the list, which sets a query-only kill apart from a full
  // one.
  for (const auto& r : after["rows"]) still_listed = still_listed || r[0] == id;
  EXPECT_TRUE(still_listed);

  // An old server's handle gets the server's own list and its column names.
  Json old = handle_json_;
  // Changes the version in a copy of the handle alone; the session id stays, so the same server
  // answers. The first heading, "Id" here and "ID" above, tells which form of the list was used.
  old["server_version"] = "5.5.1";
  const Json shown = ok("get_processlist", {{"handle", old}});
  EXPECT_EQ(shown["columns"][0]["name"], "Id");
  EXPECT_EQ(shown["columns"][7]["name"], "Info");

  // Reuses the other session, which the query-only kill left connected.
  auto second = sleeper();
  row = Json();
  for (int i = 0; i < 100 && row.is_null(); ++i) {
    row = process_running(ok("get_processlist", {}), sleep);
    if (row.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(row.is_null());
  ok("kill_process", {{"id", row[0]}, {"queryOnly", false}});
  auto killed = second.get();
  // Ending the whole connection must surface as an error; unlike the query-only kill, a result is
  // not accepted here.
  EXPECT_FALSE(killed);
  const std::int64_t gone = row[0];
  bool listed = true;
  // The server may take a moment to remove a killed connection, so the list is read again until
  // the id is gone or the tries run out. listed starts each round as false and is set by a match.
  for (int i = 0; i < 100 && listed; ++i) {
    listed = false;
    const Json now = ok("get_processlist", {});
    for (const auto& r : now["rows"]) listed = listed || r[0] == gone;
    if (listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(listed);

  EXPECT_EQ(refused("kill_process", {{"id", 987654321}, {"queryOnly", false}}).find("987654321") != std::string::npos, true);
  // An id given as a string is turned down as an argument, even though "42" looks like a number;
  // rfind(..., 0) == 0 means the message starts with that text.
  EXPECT_EQ(refused("kill_process", {{"id", "42"}, {"queryOnly", false}}).rfind("invalid args `id`", 0), 0u);
}

TEST_F(MariadbAdmin, CountersStatusAndVariables) {
  // Returns -1 when there is no "select" counter, which the ASSERT_GE below turns into a clear
  // failure.
  auto select_count = [&] {
    for (const auto& c : ok("get_command_counters", {}))
      if (c["name"] == "select") return c["value"].get<std::int64_t>();
    return std::int64_t{-1};
  };
  // The server's global count adds up the live connections' own, and one
  // that ends meanwhile can count twice for a moment: a later read then lies
  // below an earlier one. The three selects show in one of a few tries.
  bool counted = false;
  for (int attempt = 0; attempt < 10 && !counted; ++attempt) {
    const auto before = select_count();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 3; ++i) column("SELECT 1");
    // Compared with >=, since other clients of the server can add selects of their own: from 100,
    // anything from 103 up passes.
    counted = select_count() >= before + 3;
  }
  EXPECT_TRUE(counted);
  const Json counters = ok("get_command_counters", {});
  for (const auto& c : counters) {
    EXPECT_TRUE(c["per_second"].is_number()) << c.dump();
    // Names must come without the server's Com_ prefix: rfind from position 0 gives npos when the
    // text does not start with it.
    EXPECT_EQ(c["name"].get<std::string>().rfind("Com_", 0), std::string::npos);
  }

  const Json status = ok("get_server_status", {});
  bool uptime = false;
  for (const auto& r : status["rows"]) uptime = uptime || r[0] == "Uptime";
  EXPECT_TRUE(uptime);

  // Both lists merged by name: every name of either, values side by side.
  std::map<std::string, std::string> session, global;
  for (auto* m : {&session, &global}) {
    // The loop tells the two lists apart by the address of the map it is filling.
    auto r = cmd_.manager().run_query(handle_, m == &session ? "SHOW VARIABLES" : "SHOW GLOBAL VARIABLES", std::nullopt);
    ASSERT_TRUE(r);
    for (const auto& row : r->rows) (*m)[std::get<std::string>(row[0])] = std::get<std::string>(row[1]);
  }
  const Json vars = ok("list_variables", {});
  std::set<std::string> names;
  for (const auto& [n, v] : session) names.insert(n);
  for (const auto& [n, v] : global) names.insert(n);
  // Has to be an assertion: the loop below indexes vars once per name and relies on equal sizes.
  ASSERT_EQ(vars.size(), names.size());
  std::size_t i = 0;
  // The set iterates in sorted order, so walking both in step also checks that the command returns
  // its list sorted by name.
  for (const auto& n : names) {
    const Json& v = vars[i++];
    ASSERT_EQ(v["name"], n);
    // A side is null when the variable is absent from that list or its value is empty. The count
    // test comes first so that operator[] does not add a missing name.
    EXPECT_EQ(v["session"].is_null(), !session.count(n) || session[n].empty()) << n;
    EXPECT_EQ(v["global"].is_null(), !global.count(n) || global[n].empty()) << n;
  }
  for (const auto& v : vars) {
    // Values are compared just for settings that hold still between the reads; others, such as the
    // session's timestamp, differ from one read to the next.
    if (v["name"] == "version" || v["name"] == "max_connections" || v["name"] == "datadir") {
      EXPECT_EQ(v["session"], session[v["name"]]);
      EXPECT_EQ(v["global"], global[v["name"]]);
    }
  }

  EXPECT_EQ(ok("is_performance_schema_enabled", {}), true);
  DV_SERVER_VALUE(off_port, "DV_MARIADBOFF_PORT");
  DV_SERVER_VALUE(off_user, "DV_MARIADBOFF_USER");
  DV_SERVER_VALUE(off_password, "DV_MARIADBOFF_PASSWORD");
  // A second server, with the performance schema off, gives the other answer; passing its handle
  // directs the command there.
  const Json off = connect_as(off_user, off_password, tag_ + "_off", off_port);
  EXPECT_EQ(ok("is_performance_schema_enabled", {{"handle", off}}), false);
}

TEST_F(MariadbAdmin, AUserWithGrantsLogsInAndItsGrantsAreListed) {
  const std::string db = tag_ + "_db";
  databases_.push_back(db);
  run("CREATE DATABASE `" + db + "`");
  run("CREATE TABLE `" + db + "`.orders (id INT PRIMARY KEY, total INT)");
  run("CREATE PROCEDURE `" + db + "`.calc() SELECT 1");
  const std::string name = account(tag_ + "_u");
  // The quote and the backslash test the escaping, and the word "secret" is what the failure text
  // is searched for later.
  const std::string password = "it's a \\ secret";
  // The first privilege entry names no scope. The procedure travels in the table field, with
  // objectType marking it as a routine.
  const Json spec = {{"user", name},
                     {"host", "%"},
                     {"isNew", true},
                     {"password", password},
                     {"privileges",
                      {{{"privileges", {"process"}}},
                       {{"scope", "database"}, {"database", db}, {"privileges", {"select", "insert"}}, {"withGrantOption", true}},
                       {{"scope", "table"}, {"database", db}, {"table", "orders"}, {"privileges", {"update"}}},
                       {{"scope", "table"}, {"database", db}, {"table", "calc"}, {"objectType", "procedure"},
                        {"privileges", {"execute"}}}}}};
  const Json saved = ok("save_user", {{"spec", spec}});
  EXPECT_TRUE(saved["last_insert_id"].is_null());
  // One login checks several things at once: the password survived escaping, SELECT gives 0 for
  // the empty table, and EXECUTE lets calc return 1.
  EXPECT_EQ(client(name, password, "SELECT count(*) FROM `" + db + "`.orders; CALL `" + db + "`.calc();"), "0\n1\n");

  // The blanks around the name must be trimmed, as the rows below are expected to carry the bare
  // name.
  const Json grants = ok("list_user_grants", {{"user", " " + name + " "}, {"host", "%"}});
  const auto shown = column("SHOW GRANTS FOR '" + name + "'@'%'");
  ASSERT_EQ(grants.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(grants[i]["grantText"], shown[i]);
    EXPECT_EQ(grants[i]["user"], name);
    EXPECT_EQ(grants[i]["host"], "%");
  }
  // Finds the database-wide grant by its `db`.* target, so the table and routine grants do not
  // match; an empty string means there is none.
  auto grant_on_db = [&] {
    for (const auto& g : column("SHOW GRANTS FOR '" + name + "'@'%'"))
      if (g.find("ON `" + db + "`.*") != std::string::npos) return g;
    return std::string();
  };
  EXPECT_NE(grant_on_db().find("WITH GRANT OPTION"), std::string::npos) << grant_on_db();

  // The grant option goes; the privileges stay.
  ok("save_user", {{"spec", {{"user", name}, {"host", "%"}, {"privileges", {{{"action", "revoke"}, {"scope", "database"},
      {"database", db}, {"privileges", {"select"}}, {"withGrantOption", true}}}}}}});
  // The revoke entry listed select, yet SELECT remains: with withGrantOption set, just the option
  // is taken away.
  EXPECT_EQ(grant_on_db(), "GRANT SELECT, INSERT ON `" + db + "`.* TO `" + name + "`@`%`");

  // A revealed password never comes back in a failure; the hash form logs in.
  const std::string hashed = account(tag_ + "_h");
  const std::string hash = column("SELECT PASSWORD('hash me')").at(0);
  ok("save_user", {{"spec", {{"user", hashed}, {"host", "%"}, {"isNew", true}, {"password", hash}}}});
  // Logging in with the plain text shows that the value was stored as a hash and not hashed again
  // as if it were the password.
  EXPECT_EQ(client(hashed, "hash me", "SELECT 7"), "7\n");
  // The account exists already, so creating it fails, and the error must not carry the password
  // that was sent.
  const std::string again = refused("save_user", {{"spec", {{"user", hashed}, {"host", "%"}, {"isNew", true}, {"password", password}}}});
  EXPECT_EQ(again.find("secret"), std::string::npos) << again;

  // The blanks around the host are trimmed too; the query after it confirms that the account is
  // really gone.
  ok("drop_user", {{"user", hashed}, {"host", " % "}});
  EXPECT_TRUE(column("SELECT user FROM mysql.user WHERE user = '" + hashed + "'").empty());
  EXPECT_NE(refused("drop_user", {{"user", hashed}, {"host", "%"}}).find("DROP USER"), std::string::npos);
}

TEST_F(MariadbAdmin, RenamesKeepTheHostAndAFailureKeepsWhatRan) {
  const std::string name = account(tag_ + "_r", "localhost");
  ok("save_user", {{"spec", {{"user", name}, {"host", "localhost"}, {"isNew", true}}}});
  // A new name with a blank new host keeps localhost, not every host.
  const std::string renamed = account(tag_ + "_s", "localhost");
  ok("save_user", {{"spec", {{"user", name}, {"host", "localhost"}, {"newUser", renamed}, {"newHost", " "}}}});
  EXPECT_EQ(column("SELECT host FROM mysql.user WHERE user = '" + renamed + "'"), (std::vector<std::string>{"localhost"}));
  // The host alone renames.
  account(renamed, "127.0.0.1");
  ok("save_user", {{"spec", {{"user", renamed}, {"host", "localhost"}, {"newHost", "127.0.0.1"}}}});
  EXPECT_EQ(column("SELECT host FROM mysql.user WHERE user = '" + renamed + "'"), (std::vector<std::string>{"127.0.0.1"}));

  // The grant on a missing routine fails: the account made first stays, the
  // rename after it is not sent.
  const std::string third = account(tag_ + "_t");
  // This account must not come into being, but it is registered so that a failing test leaves
  // nothing behind.
  const std::string never = account(tag_ + "_n");
  const std::string failure = refused(
      "save_user", {{"spec", {{"user", third}, {"host", "%"}, {"isNew", true}, {"newUser", never},
                              {"privileges", {{{"scope", "table"}, {"database", "mysql"}, {"table", "no_such_routine"},
                                               {"objectType", "procedure"}, {"privileges", {"execute"}}}}}}}});
  EXPECT_EQ(failure.rfind("Sorgu çalıştırılamadı: ", 0), 0u) << failure;
  // Finding the third name alone proves the order of create, grant, rename, and that the failed
  // grant neither undid the first step nor let the last one run.
  EXPECT_EQ(column("SELECT user FROM mysql.user WHERE user IN ('" + third + "', '" + never + "')"),
            (std::vector<std::string>{third}));
}

TEST_F(MariadbAdmin, ViewsAndEventsOfADatabaseWithAQuoteInItsName) {
  // substr(7, 12) skips "dv_adm_" and keeps 12 characters, giving O'Brien_viewsandeven. The quote
  // would break any SQL that put the name into a string literal unescaped.
  const std::string db = "O'Brien_" + tag_.substr(7, 12);
  databases_.push_back(db);
  run("CREATE DATABASE `" + db + "`");
  run("CREATE VIEW `" + db + "`.v1 AS SELECT 1 AS x");
  // DISABLE keeps the event from running; the listing needs just its definition.
  run("CREATE EVENT `" + db + "`.e1 ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1");
  EXPECT_EQ(ok("list_views", {{"database", db}}), Json::array({"v1"}));
  EXPECT_EQ(ok("list_events", {{"database", db}}), Json::array({"e1"}));
  // No database, whether left out or null, gives an empty list and not an error.
  EXPECT_EQ(ok("list_views", Json::object()), Json::array());
  EXPECT_EQ(ok("list_events", {{"database", nullptr}}), Json::array());
}

}  // namespace
