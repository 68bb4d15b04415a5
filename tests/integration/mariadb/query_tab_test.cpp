// A query tab's script against the server's own client on the same text:
// what each leaves in its database, and where each stops.
#include "query_tab_fixture.h"

#include <optional>
#include <thread>

#include "sql_script/script_run.h"

namespace dv::test {
namespace {

// Runs scripts through a query tab's commands and checks both what they leave in the database and
// what the replies and events say. The table-driven test sends one text to the tab and to the
// server's client, each in its own pair of databases, and compares fingerprints. Calls with the
// same tab id share a session, while number() reads through the pool and so sees just what is
// committed. Where a running statement must be observed, the script runs on a second thread while
// the test polls, and that thread is joined before its reply is read.
struct ScriptCase {
  const char* name;
  std::vector<std::string> fixture;  // run in both databases first ({db}, {other} placed)
  std::string script;
  bool fails = false;  // the client stops with an error
};

// Each case leaves something that a wrong reading would change. In the DELIMITER case the trigger
// multiplies by ten, so fill() leaves 10 and 20. With the temporary table @n is 2, so t receives 6
// and 7. 1 || 0 stores 1 under the server's default modes but '10' under PIPES_AS_CONCAT, which
// pooled connections have. With NO_BACKSLASH_ESCAPES the literal 'a\' ends at its second quote;
// read with escapes, it would run on into the next statement.
const ScriptCase kCases[] = {
    {"a script's own transaction",
     {"CREATE TABLE keep (id INT PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO keep VALUES (1), (2), (3)"},
     "BEGIN;\nDELETE FROM keep;\nROLLBACK;\n"},
    {"USE moves the tab",
     {"CREATE TABLE t (id INT)", "CREATE TABLE `{other}`.t (id INT)"},
     "USE `{other}`;\nDROP TABLE t;\nCREATE TABLE moved (id INT);\n"},
    {"DELIMITER around a routine body",
     {"CREATE TABLE t (id INT)"},
     "DELIMITER $$\nCREATE PROCEDURE fill()\nBEGIN\n  INSERT INTO t VALUES (1);\n  INSERT INTO t VALUES (2);\nEND$$\n"
     "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  SET NEW.id = NEW.id * 10;\nEND $$\n"
     "DELIMITER ;\nCALL fill();\n"},
    {"a backslash-escaped quote",
     {"CREATE TABLE notes (body TEXT)"},
     "INSERT INTO notes VALUES ('it\\'s done; DELETE FROM notes; ok');\nINSERT INTO notes VALUES ('two');\n"},
    {"NO_BACKSLASH_ESCAPES set by the script",
     {"CREATE TABLE notes (body TEXT)"},
     "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n"
     "INSERT INTO notes VALUES ('a\\');\nINSERT INTO notes VALUES ('b; c');\n"},
    {"executable comments reach the server",
     {"CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB",
      "CREATE TABLE child (id INT, parent_id INT, FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB"},
     "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
     "INSERT INTO child VALUES (1, 99);\n/*M!100100 INSERT INTO parent VALUES (5) */;\n"
     "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"},
    {"PREPARE, EXECUTE, DEALLOCATE",
     {"CREATE TABLE t (id INT)"},
     "PREPARE ins FROM 'INSERT INTO t VALUES (?)';\nSET @v = 7;\nEXECUTE ins USING @v;\nSET @v = 8;\n"
     "EXECUTE ins USING @v;\nDEALLOCATE PREPARE ins;\n"},
    {"temporary tables and variables carry",
     {"CREATE TABLE t (id INT)"},
     "CREATE TEMPORARY TABLE tmp (id INT);\nINSERT INTO tmp VALUES (4), (5);\nSET @n = (SELECT COUNT(*) FROM tmp);\n"
     "INSERT INTO t SELECT id + @n FROM tmp;\n"},
    {"the server's own SQL modes and time zone",
     {"CREATE TABLE t (v VARCHAR(200))"},
     "INSERT INTO t VALUES (1 || 0), (@@session.time_zone), (@@session.sql_mode);\n"
     "CREATE PROCEDURE p() SELECT 'a' || 'b';\n"},
    {"quit ends the script where it stands",
     {"CREATE TABLE t (id INT)"},
     "INSERT INTO t VALUES (1);\nquit\nINSERT INTO t VALUES (2);\n"},
    {"the first failure stops the script",
     {"CREATE TABLE t (id INT)"},
     "INSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (1);\nINSERT INTO t VALUES (2);\n",
     true},
};

TEST_F(MariadbQueryTabTest, ScriptsLeaveWhatTheClientLeaves) {
  int n = 0;
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Tables and rows are made afresh per case on both sides. Both databases of a side exist
    // before its fixture runs, because a fixture statement may name {other}.
    for (const auto& db : {db_, client_db()}) {
      for (const auto& name : {db, other(db)}) {
        run("DROP DATABASE IF EXISTS `" + name + "`", std::nullopt);
        run("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4", std::nullopt);
      }
      for (const auto& sql : c.fixture) run(placed(sql, db), db);
    }
    // A new tab per case, case1, case2 and so on, keeps one script's USE, sql_mode, variables or
    // prepared statements out of the next.
    const auto reply = tab_run(placed(c.script, db_), "case" + std::to_string(++n));
    const auto theirs = client(placed(c.script, client_db()), client_db());
    // tab() answers a null Json when the command itself failed, and looking up a key in that would
    // throw, so the case stops here.
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(!reply["failed"].is_null(), c.fails) << reply.dump();
    EXPECT_EQ(theirs.exit_code != 0, c.fails) << theirs.err;
    if (c.fails && !reply["failed"].is_null()) {
      // The wording around the error differs between the two sides, so just the leading number is
      // compared. For the case with a missing table both give 1146.
      EXPECT_EQ(error_number(reply["failed"]["error"]), error_number(theirs.err)) << theirs.err;
    }
    EXPECT_EQ(fingerprint(db_), fingerprint(client_db()));
    // The second pair shows where statements went after a USE. If the tab stayed in its first
    // database, t would be dropped there and moved created there, and both comparisons would fail.
    EXPECT_EQ(fingerprint(other(db_)), fingerprint(other(client_db())));
  }
}

// The reply's outline: counts, where a failure lies and where the rest
// begins, the kept results named by their statements' first words.
TEST_F(MariadbQueryTabTest, ReplyMarksFailureAndWhereTheRestBegins) {
  run("CREATE TABLE t (id INT)");
  const std::string text = "INSERT INTO t VALUES (1), (2);\nSELECT id FROM t ORDER BY id;\nINSERT INTO nope VALUES (1);\n"
                           "INSERT INTO t VALUES (3);\n";
  auto r = tab_run(text);
  // The failed statement is not counted: the insert and the select ran, the third statement failed
  // and the fourth was not reached.
  EXPECT_EQ(r["ran"], 2);
  ASSERT_TRUE(r["failed"].is_object()) << r.dump();
  // from and to are offsets into the text sent, with to exclusive. The range leaves out the
  // terminator, which is why the offset of the rest is to + 1, just past the semicolon.
  const std::size_t from = r["failed"]["from"], to = r["failed"]["to"];
  EXPECT_EQ(text.substr(from, to - from), "INSERT INTO nope VALUES (1)");
  EXPECT_EQ(r["offset"], to + 1);
  EXPECT_EQ(r["in_transaction"], false);
  EXPECT_EQ(r["database"], db_);
  // The failed statement is kept as the last result, with a null result and its error text, so
  // there are three entries although ran is 2.
  ASSERT_EQ(r["results"].size(), 3u);
  EXPECT_EQ(r["results"][0]["result"]["affected_rows"], 2);
  EXPECT_EQ(r["results"][1]["head"], "SELECT id FROM t ORDER BY id");
  EXPECT_EQ(r["results"][1]["result"]["rows"].size(), 2u);
  EXPECT_TRUE(r["results"][2]["result"].is_null());
  EXPECT_NE(r["results"][2]["error"].get<std::string>().find("1146"), std::string::npos);

  // "Devam et": the rest from `next`.
  auto rest = tab_run(text, "t1", {{"offset", r["offset"]}});
  EXPECT_EQ(rest["ran"], 1);
  EXPECT_TRUE(rest["failed"].is_null());
  EXPECT_TRUE(rest["offset"].is_null());
  // Two rows from the first run and one from the resumed rest. A rest that began at the top of the
  // text again would have added the first two rows twice.
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 3);

  // One statement at the cursor, rows capped.
  auto at = tab_run(text, "t1", {{"mode", "statement"}, {"cursor", text.find("FROM t ORDER")}, {"maxRows", 2}});
  // The cursor lies inside the SELECT, so that one statement runs and the inserts around it do
  // not. The table now has three rows, so a cap of two cuts the result and sets truncated.
  EXPECT_EQ(at["ran"], 1);
  ASSERT_EQ(at["results"].size(), 1u);
  EXPECT_EQ(at["results"][0]["result"]["rows"].size(), 2u);
  EXPECT_EQ(at["truncated"], true);
}

// Numbers and times, which the server marks binary, read as the pooled
// road reads them, not as bytes.
TEST_F(MariadbQueryTabTest, DecimalsAndTimesReadAsThePoolReadsThem) {
  const std::string sql =
      "SELECT 1.5 AS d, CAST('2024-01-02 03:04:05' AS DATETIME) AS t, CAST('2024-01-02' AS DATE) AS dd, "
      "CAST('10:11:12' AS TIME) AS tt, X'00FF' AS b";
  auto mine = tab_run(sql + ";");
  const auto pooled = invoke("run_query", {{"handle", handle_json_}, {"sql", sql}, {"database", db_}});
  ASSERT_TRUE(pooled.ok) << pooled.body;
  // The rows are compared as JSON, so a number on one side and the same digits as a string on the
  // other would fail. X'00FF' is in the query as a value that really is binary.
  EXPECT_EQ(mine["results"][0]["result"]["rows"], Json::parse(pooled.body)["rows"]);
}

// Every statement counts in ran, but just the last 20 results stay in the reply. With 45
// statements numbered from 0, the first one kept is 45 - 20 = 25.
TEST_F(MariadbQueryTabTest, KeepsTheLastResultsOnly) {
  std::string text;
  for (int i = 0; i < 45; ++i) text += "SELECT " + std::to_string(i) + ";\n";
  auto r = tab_run(text);
  EXPECT_EQ(r["ran"], 45);
  ASSERT_EQ(r["results"].size(), 20u);
  EXPECT_EQ(r["results"][0]["head"], "SELECT 25");
  EXPECT_EQ(r["results"][19]["head"], "SELECT 44");
}

// The tab holds its transaction across calls; closing it over one rolls
// it back, and disconnect closes every tab's connection.
TEST_F(MariadbQueryTabTest, TransactionHeldAcrossCallsAndRolledBackOnClose) {
  // InnoDB matters here, since the deleted rows can come back on a rollback just with a
  // transactional engine.
  run("CREATE TABLE keep (id INT PRIMARY KEY) ENGINE=InnoDB");
  run("INSERT INTO keep VALUES (1), (2)");
  auto begun = tab_run("START TRANSACTION;\nDELETE FROM keep;");
  EXPECT_EQ(begun["in_transaction"], true);
  auto state = tab("query_tab_state", "t1");
  // Compares the whole object, so a field added to the state reply has to be added here as well.
  EXPECT_EQ(state, Json({{"open", true}, {"in_transaction", true}, {"database", db_}, {"running", false}}));
  auto seen = tab_run("SELECT COUNT(*) FROM keep;");
  EXPECT_EQ(seen["results"][0]["result"]["rows"][0][0], 0);  // its own delete, not committed
  EXPECT_EQ(number("SELECT COUNT(*) FROM keep"), 2);          // the pool sees the rows
  EXPECT_EQ(tab("query_tab_close", "t1"), Json({{"closed", true}, {"rolled_back", true}}));
  // The tab is already gone, so a second close is answered as an ordinary reply with both flags
  // false and not as an error.
  EXPECT_EQ(tab("query_tab_close", "t1"), Json({{"closed", false}, {"rolled_back", false}}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM keep"), 2);

  auto opened = tab_run("SELECT CONNECTION_ID();", "t2");
  const auto id = opened["results"][0]["result"]["rows"][0][0].dump();
  // Shows that the tab's connection is in the server's list before the disconnect. Without this,
  // the final count of 0 would prove nothing.
  EXPECT_EQ(number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id), 1);
  const auto disconnected = invoke("disconnect", {{"handle", handle_json_}});
  ASSERT_TRUE(disconnected.ok) << disconnected.body;
  // The disconnect ended the session this test would use to look at the server, so a second one is
  // opened.
  const auto again = invoke("connect", {{"session", {{"id", db_ + "_x"}, {"name", "x"}, {"db_type", "mysql"},
                                                     {"host", host_}, {"port", std::stoi(port_)}, {"user", user_},
                                                     {"password", password_}, {"timeout", 5}}}});
  ASSERT_TRUE(again.ok) << again.body;
  const auto h = Json::parse(again.body);
  dv::db::ConnectionHandle h2;
  h2.session_id = h["session_id"];
  // number() and TearDown work through handle_, and tab() through handle_json_, so both are moved
  // to the new session. TearDown can then still drop the databases.
  handle_ = h2;
  handle_json_ = h;
  // Starts at 1 so that the loop is entered. The server removes a closed connection from its list
  // a little after the client lets go, so the check is repeated up to 50 times, 20 ms apart.
  std::int64_t left = 1;
  for (int i = 0; i < 50 && left != 0; ++i) {
    left = number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, std::nullopt);
    if (left != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(left, 0);
}

// A stop ends the statement that runs, nothing after it runs, and the
// tab's connection answers its next query.
TEST_F(MariadbQueryTabTest, StopCancelsTheRunningStatement) {
  run("CREATE TABLE t (id INT)");
  // With no run in the tab, a stop is a valid call that reports it stopped nothing.
  EXPECT_EQ(tab("query_tab_stop", "t1")["stopped"], false);
  Json reply;
  // tab_run blocks until the script ends, so it needs its own thread for the stop to be sent
  // meanwhile. reply belongs to that thread until the join.
  std::thread running([&] { reply = tab_run("INSERT INTO t VALUES (1);\nSELECT SLEEP(30);\nINSERT INTO t VALUES (2);\n"); });
  Json stopped;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Waits until the server shows SLEEP as the running statement, so the stop cannot arrive
    // during the first insert. INFO is compared for equality, so the polling query, which contains
    // the same words, does not match itself.
    if (number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)' AND DB = '" + db_ + "'") != 1) continue;
    stopped = tab("query_tab_stop", "t1");
    break;
  }
  running.join();
  // If the sleep was not seen within the 200 tries, no stop was sent, stopped is still null and
  // the test fails here.
  EXPECT_EQ(stopped, Json({{"stopped", true}}));
  EXPECT_EQ(reply["stopped"], true) << reply.dump();
  EXPECT_TRUE(reply["failed"].is_null());
  // The first insert counts and its row stays; the cancelled SELECT does not count. The offset is
  // set because text is left to run, and the row count of 1 shows that the last insert was not
  // reached.
  EXPECT_EQ(reply["ran"], 1);
  EXPECT_FALSE(reply["offset"].is_null());
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 1);
  auto after = tab_run("SELECT 42;");
  EXPECT_EQ(after["results"][0]["result"]["rows"][0][0], 42);
}

// A large result's first rows reach the page while its statement still
// runs (it waits, past them, for a lock another tab holds), the row cap
// holding for them too; the reply then brings the whole result, beginning
// with those rows.
TEST_F(MariadbQueryTabTest, FirstRowsComeBeforeTheStatementEnds) {
  // The query blocks at row 1500 until the other tab gives up the named lock. The 200-character
  // pad makes the rows before it large enough to fill the server's send buffer, so they leave for
  // the client while the statement waits.
  const std::string sql =
      "SELECT seq, REPEAT('x', 200) AS pad, "
      "IF(seq = 1500, GET_LOCK('dv_first_rows', 60) + RELEASE_LOCK('dv_first_rows'), 0) AS waited "
      "FROM seq_1_to_3000;\n";
  struct Case {
    const char* tab;
    int max_rows;
    std::size_t first;  // rows told early
    std::size_t all;    // rows in the reply
  };
  // A cap of 0 means no cap, so all 3000 rows come back. The uncapped case needs kFirstRows to be
  // below 1500, as later rows are not produced while the lock is held.
  for (const Case& c : {Case{"all", 0, dv::sql_script::kFirstRows, 3000}, Case{"capped", 10, 10, 10}}) {
    SCOPED_TRACE(c.tab);
    // A named lock belongs to the connection that took it, so it stays held by the "lock" tab
    // between calls. The 1 says it was acquired; without it the query would not wait.
    EXPECT_EQ(tab_run("SELECT GET_LOCK('dv_first_rows', 10);", "lock")["results"][0]["result"]["rows"][0][0], 1);
    Json reply;
    std::thread running([&] { reply = tab_run(sql, c.tab, {{"maxRows", c.max_rows}}); });
    std::optional<Json> first;
    std::int64_t on_server = -1;  // the statement, seen on the server when the rows came
    for (int i = 0; i < 400 && !first; ++i) {
      for (const auto& e : app_.events()) {
        if (e.name == "query-tab-rows" && e.payload["tab"] == c.tab) first = e.payload;
      }
      if (first) {
        // Asked before the lock is released, so a count of 1 proves that the rows arrived while
        // their statement was still running.
        on_server = number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT seq, REPEAT%' "
                           "AND DB = '" + db_ + "'");
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    // Released whether or not rows were seen, so that the query can finish. The fatal assertions
    // come after the join, because returning with a joinable std::thread would terminate the
    // process.
    tab_run("SELECT RELEASE_LOCK('dv_first_rows');", "lock");
    running.join();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(on_server, 1);
    ASSERT_EQ(reply["results"].size(), 1u) << reply.dump().substr(0, 400);
    const Json& whole = reply["results"][0];
    EXPECT_EQ((*first)["from"], whole["from"]);
    EXPECT_EQ((*first)["to"], whole["to"]);
    EXPECT_EQ((*first)["head"], whole["head"]);
    const Json& early = (*first)["result"];
    EXPECT_EQ(early["columns"], whole["result"]["columns"]);
    // The sizes are asserted first, since the loop below indexes both row arrays up to c.first.
    ASSERT_EQ(early["rows"].size(), c.first);
    ASSERT_EQ(whole["result"]["rows"].size(), c.all);
    for (std::size_t i = 0; i < c.first; ++i) ASSERT_EQ(early["rows"][i], whole["result"]["rows"][i]) << i;
    EXPECT_EQ(reply["truncated"], c.max_rows > 0);
  }
}

// The progress a run sends names its fields as the reply does: "ran", and
// "failed" null or the failed statement, in an event named as every other.
TEST_F(MariadbQueryTabTest, ProgressSaysWhatTheReplySays) {
  const std::string text =
      "DO SLEEP(0.3);\nDELIMITER //\n"
      "BEGIN NOT ATOMIC DO SLEEP(0.3); SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late'; END //\n";
  const Json reply = tab_run(text, "progress");
  ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
  std::vector<Json> told;
  for (const auto& e : app_.events()) {
    // Other events may be present, so they are picked by tab id. The payload is checked to be an
    // object first, because value() throws on other kinds of JSON.
    if (e.payload.is_object() && e.payload.value("tab", "") == "progress") {
      EXPECT_EQ(e.name, "query-tab-progress");
      told.push_back(e.payload);
    }
  }
  // One event per statement the server received: the first sleep and the block that fails.
  // DELIMITER is handled before the server and is not counted, so ran is 1 in both events.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0]["ran"], 1);
  EXPECT_TRUE(told[0]["failed"].is_null()) << told[0].dump();
  EXPECT_EQ(told[1]["ran"], reply["ran"]);
  EXPECT_EQ(told[1]["failed"], reply["failed"]);
  EXPECT_FALSE(told[1].contains("done"));
}

}  // namespace
}  // namespace dv::test

namespace dv::test {
namespace {

// What a user's statement sets on a pooled connection ends with its call:
// the grid and the tree read as every connection does, whichever
// connection the pool hands them next.
TEST_F(MariadbQueryTabTest, PooledConnectionsGoBackWithTheSessionDefaults) {
  // The emoji takes four bytes in UTF-8, which neither latin1 nor the three-byte utf8 can carry,
  // and latin1 has no ş for the table name below. A connection returned with either setting would
  // show a changed value or name.
  run("CREATE TABLE notes (body VARCHAR(20)) CHARACTER SET utf8mb4");
  run("INSERT INTO notes VALUES ('ok 😀')");
  run("CREATE TABLE `şehir` (id INT)");
  const auto in_tab = tab_run("SET NAMES utf8;\nSELECT body FROM notes;");
  EXPECT_EQ(in_tab["ran"], 2);
  const std::pair<const char*, const char*> settings[] = {
      {"SET NAMES latin1", "names"},
      {"SET NAMES utf8", "names"},
      {"SET time_zone = '+05:00'", "zone"},
      {"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "mode"},
  };
  for (const auto& [sql, what] : settings) {
    SCOPED_TRACE(sql);
    // Repeated because the pool may hand a different connection to each call.
    for (int round = 0; round < 3; ++round) {
      run(sql);
      dv::db::TableDataQuery q;
      q.database = db_;
      q.table = "notes";
      q.limit = 10;
      auto data = manager_->get_table_data(handle_, q);
      ASSERT_TRUE(data) << data.error().message();
      ASSERT_EQ(data->rows.size(), 1u);
      EXPECT_EQ(show(data->rows[0][0]), "ok 😀");
      auto tables = manager_->list_tables(handle_, db_);
      ASSERT_TRUE(tables) << tables.error().message();
      bool city = false;
      for (const auto& t : *tables) city = city || t.name == "şehir";
      EXPECT_TRUE(city);
      EXPECT_EQ(one("SELECT @@time_zone"), "+00:00");
      // PIPES_AS_CONCAT is part of the pooled session's own modes. SET sql_mode replaces the whole
      // list, so this fails if the list is not restored, and the next line fails if the user's
      // mode is still there.
      EXPECT_EQ(number("SELECT LOCATE('PIPES_AS_CONCAT', @@sql_mode) > 0"), 1);
      EXPECT_EQ(number("SELECT LOCATE('NO_BACKSLASH_ESCAPES', @@sql_mode) > 0"), 0);
    }
  }
}

// The pooled road's query takes what the server prepares only by the text
// protocol.
TEST_F(MariadbQueryTabTest, PooledQueryRunsWhatCannotBePrepared) {
  const auto r = invoke("run_query", {{"handle", handle_json_}, {"sql", "PREPARE s FROM 'SELECT 1'"}, {"database", db_}});
  EXPECT_TRUE(r.ok) << r.body;
}

}  // namespace
}  // namespace dv::test
