// A SQLite query tab through its commands against sqlite3 on the same text:
// a dump replays into the same objects and rows, a script's transaction is
// its own, and a stop ends the running statement.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/command_session.h"
#include "support/process.h"
#include "support/tab_rows.h"
#include "support/temp_dir.h"

namespace dv::test {
namespace {

using dv::shell::Json;
using namespace std::chrono_literals;

class SqliteQueryTab : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!handle_.is_null()) {
      (void)invoke("query_tab_close", {{"handle", handle_}, {"tab", "t1"}});
      (void)invoke("disconnect", {{"handle", handle_}});
    }
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  // The session on the file NAME; the tab runs there.
  void open(const std::string& name) {
    const Json profile = {{"id", "sqlite-tab-" + name}, {"name", "test"}, {"db_type", "sqlite"},
                          {"database", path(name)}};
    const auto connected = invoke("connect", {{"session", profile}});
    ASSERT_TRUE(connected.ok) << connected.body;
    handle_ = Json::parse(connected.body);
  }
  Settled invoke(const char* name, Json args) { return calls_.invoke(name, std::move(args)); }
  Json tab_run(const std::string& text) {
    const auto r = invoke("query_tab_run", {{"handle", handle_}, {"tab", "t1"}, {"text", text}, {"mode", "script"},
                                            {"maxRows", 1000}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  ProcessResult sqlite3(const std::string& name, const std::string& input, const std::string& command = "") {
    std::vector<std::string> argv = {"sqlite3", "-bail", path(name)};
    if (!command.empty()) argv.push_back(command);
    return run_process(argv, input);
  }

  dv::test::TempDir dir_;
  CommandSession calls_;
  Json handle_;
};

TEST_F(SqliteQueryTab, ADumpReplaysIntoWhatSqlite3Makes) {
  // A small schema whose dump holds what a splitter can get wrong: a
  // trigger body of several statements, texts with semicolons, quotes and
  // line breaks, a view, an index and a foreign key.
  const auto made = sqlite3("source.db",
                            "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL);\n"
                            "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id), "
                            "note TEXT);\n"
                            "CREATE TABLE log (what TEXT);\n"
                            "CREATE INDEX child_parent ON child(parent_id);\n"
                            "CREATE VIEW named AS SELECT c.id, p.name FROM child c JOIN parent p ON p.id = c.parent_id;\n"
                            "CREATE TRIGGER child_in AFTER INSERT ON child BEGIN\n"
                            "  INSERT INTO log VALUES ('child; ' || NEW.id);\n"
                            "  UPDATE parent SET name = name || '+' WHERE id = NEW.parent_id;\n"
                            "END;\n"
                            "INSERT INTO parent VALUES (1, 'it''s; one'), (2, 'two\n lines');\n"
                            "INSERT INTO child VALUES (10, 1, 'a;b'), (11, 2, NULL), (12, 1, 'END;');\n");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto dump = sqlite3("source.db", "", ".dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  ASSERT_NE(dump.out.find("CREATE TRIGGER"), std::string::npos) << dump.out;

  open("tab.db");
  const Json reply = tab_run(dump.out);
  EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
  EXPECT_EQ(reply["in_transaction"], false);
  ASSERT_TRUE(invoke("query_tab_close", {{"handle", handle_}, {"tab", "t1"}}).ok);
  const auto theirs = sqlite3("client.db", dump.out);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.err;

  // The same objects with the same texts and the same rows, the triggers'
  // own rows included: each side dumped again by sqlite3.
  const auto ours = sqlite3("tab.db", "", ".dump");
  const auto client = sqlite3("client.db", "", ".dump");
  EXPECT_EQ(ours.out, client.out);
  EXPECT_EQ(ours.out, dump.out);
}

// A tab's result is the grid's: the same cells as run_query answers, all of
// them or the first maxRows with the rest counted, and a statement without
// rows its changes.
TEST_F(SqliteQueryTab, AResultIsWhatRunQueryAnswers) {
  open("rows.db");
  const Json made = tab_run(
      "CREATE TABLE kinds (i INTEGER, r REAL, t TEXT, b BLOB, n NUMERIC, d TEXT);\n"
      "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 2500)\n"
      "INSERT INTO kinds SELECT g, g / 7.0, 'it''s ' || g || ' çğış', CAST('b' || g AS BLOB), "
      "CASE g % 3 WHEN 0 THEN NULL ELSE g / 100.0 END, date('2024-01-02', '+' || (g % 900) || ' days') FROM s;");
  ASSERT_TRUE(made["failed"].is_null()) << made.dump();
  EXPECT_EQ(made["results"][1]["result"]["affected_rows"], 2500);
  const std::string sql = "SELECT * FROM kinds ORDER BY i";
  const auto whole = invoke("run_query", {{"handle", handle_}, {"sql", sql}});
  ASSERT_TRUE(whole.ok) << whole.body;
  const Json expected = Json::parse(whole.body);
  for (const int max_rows : {0, 2500, 2499, 7}) {
    SCOPED_TRACE(max_rows);
    const auto r = invoke("query_tab_run", {{"handle", handle_}, {"tab", "t1"}, {"text", sql + ";"}, {"mode", "script"},
                                            {"maxRows", max_rows}});
    ASSERT_TRUE(r.ok) << r.body;
    expect_run_query_rows(Json::parse(r.body), expected, 2500, static_cast<std::size_t>(max_rows));
  }
}

TEST_F(SqliteQueryTab, AScriptsOwnTransactionIsKeptAsSqlite3KeepsIt) {
  struct Case {
    const char* script;
    bool open_after;  // the tab's transaction is still open when the text ends
  };
  const Case cases[] = {
      {"BEGIN; DELETE FROM keep; ROLLBACK;", false},
      {"BEGIN; DELETE FROM keep WHERE x = 1; COMMIT;", false},
      {"SAVEPOINT a; DELETE FROM keep; ROLLBACK TO a; RELEASE a;", false},
      {"BEGIN; INSERT INTO keep VALUES (9); DELETE FROM keep WHERE x = 2; COMMIT; "
       "BEGIN; DELETE FROM keep; ROLLBACK;",
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string ours = "tab" + std::to_string(n) + ".db", theirs = "cli" + std::to_string(n) + ".db";
    ++n;
    for (const auto& name : {ours, theirs}) {
      ASSERT_EQ(sqlite3(name, "CREATE TABLE keep (x); INSERT INTO keep VALUES (1), (2), (3);").exit_code, 0);
    }
    open(ours);
    const Json reply = tab_run(c.script);
    EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
    EXPECT_EQ(reply["in_transaction"], c.open_after);
    ASSERT_TRUE(invoke("query_tab_close", {{"handle", handle_}, {"tab", "t1"}}).ok);
    ASSERT_TRUE(invoke("disconnect", {{"handle", handle_}}).ok);
    handle_ = Json();
    ASSERT_EQ(sqlite3(theirs, c.script).exit_code, 0);
    const std::string rows = "SELECT group_concat(x, ',') FROM (SELECT x FROM keep ORDER BY x);";
    EXPECT_EQ(sqlite3(ours, rows).out, sqlite3(theirs, rows).out);
  }
}

TEST_F(SqliteQueryTab, ATransactionAcrossCallsAndAStopThroughTheCommands) {
  ASSERT_EQ(sqlite3("stop.db", "CREATE TABLE keep (x); INSERT INTO keep VALUES (1), (2);").exit_code, 0);
  open("stop.db");
  EXPECT_EQ(tab_run("BEGIN; DELETE FROM keep;")["in_transaction"], true);
  const auto state = invoke("query_tab_state", {{"handle", handle_}, {"tab", "t1"}});
  ASSERT_TRUE(state.ok) << state.body;
  EXPECT_EQ(Json::parse(state.body)["in_transaction"], true);

  // A statement that runs for minutes, stopped from another call.
  Json reply;
  std::thread running([&] {
    reply = tab_run(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) SELECT COUNT(*) FROM c;\n"
        "DELETE FROM keep;");
  });
  // Stopped once the tab says it runs: a stop before that finds nothing to stop.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool seen_running = false;
  while (!seen_running && std::chrono::steady_clock::now() < deadline) {
    const auto now = invoke("query_tab_state", {{"handle", handle_}, {"tab", "t1"}});
    seen_running = now.ok && Json::parse(now.body)["running"] == true;
    if (!seen_running) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(seen_running) << "waited 20 s for the tab to run";
  const auto asked = std::chrono::steady_clock::now();
  const auto stopped = invoke("query_tab_stop", {{"handle", handle_}, {"tab", "t1"}});
  running.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  ASSERT_TRUE(stopped.ok) << stopped.body;
  EXPECT_EQ(Json::parse(stopped.body)["stopped"], true);
  EXPECT_EQ(reply["stopped"], true) << reply.dump();
  EXPECT_EQ(reply["ran"], 0);

  // The transaction of the first call is still open, and its rollback
  // brings the rows back.
  const Json back = tab_run("ROLLBACK; SELECT COUNT(*) FROM keep;");
  EXPECT_EQ(back["in_transaction"], false);
  EXPECT_EQ(back["results"].back()["result"]["rows"][0][0], 2) << back.dump();
}

// sqlite3's dot commands the tab does not run stop the script with their
// name; .quit ends it as sqlite3 does, and what each leaves is the same.
TEST_F(SqliteQueryTab, DotCommandsStopTheScriptOrEndItAsSqlite3Does) {
  open("tab.db");
  struct Case {
    std::string script;
    std::string refused;  // empty: the tab does as sqlite3 does
  };
  const Case cases[] = {
      {"CREATE TABLE k (id INTEGER);\nINSERT INTO k VALUES (1);\n.read nofile.sql\nDROP TABLE k;\n", ".read"},
      {"CREATE TABLE k (id INTEGER);\nINSERT INTO k VALUES (1);\n.import nofile.csv k\nDROP TABLE k;\n", ".import"},
      {"CREATE TABLE k (id INTEGER);\n.bail on\nINSERT INTO k VALUES (1);\n.quit\nDROP TABLE k;\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    (void)tab_run("DROP TABLE IF EXISTS k;");
    const Json reply = tab_run(c.script);
    if (c.refused.empty()) {
      EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
      const auto theirs = sqlite3("client.db", c.script);
      EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
      EXPECT_EQ(sqlite3("client.db", "SELECT COUNT(*) FROM k;").out, "1\n");
    } else {
      ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
      EXPECT_EQ(reply["failed"]["error"],
                "`" + c.refused + "` sqlite3 istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
      EXPECT_TRUE(reply["offset"].is_number());
    }
    EXPECT_EQ(tab_run("SELECT COUNT(*) FROM k;")["results"][0]["result"]["rows"][0][0], 1);
  }
}

}  // namespace
}  // namespace dv::test
