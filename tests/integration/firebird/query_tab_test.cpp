// A Firebird query tab through its commands against isql-fb on the same
// text, each side in a database of its own: SET TERM bodies, a script's
// COMMIT and ROLLBACK, and a stop that ends the statement at the server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "query_tab_fixture.h"
#include "support/tab_rows.h"

namespace dv::test {
namespace {

using namespace std::chrono_literals;

// Sends whole scripts through the query tab and checks both the JSON reply and what the database
// holds afterwards, with isql-fb or the run_query command as the yardstick. The tab has to split
// the text into statements itself, follow SET TERM and report where its transaction stands. The
// stop test needs a second thread: tab_run blocks there while the main thread watches the server
// and asks for the stop.
TEST_F(FirebirdQueryTab, ASetTermScriptLeavesWhatIsqlLeaves) {
  // Semicolons inside quotes, as in 'added; ' and 'it''s; one', must not end a statement, nor may
  // those in the two bodies, which run up to ^ until the second SET TERM puts the semicolon back.
  const std::string script =
      "CREATE TABLE parent (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40));\n"
      "CREATE TABLE log (what VARCHAR(80));\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE add_parent (i INTEGER, n VARCHAR(40)) AS\n"
      "BEGIN\n"
      "  INSERT INTO parent VALUES (:i, :n);\n"
      "  INSERT INTO log VALUES ('added; ' || :n);\n"
      "END^\n"
      "CREATE TRIGGER parent_up FOR parent AFTER UPDATE AS\n"
      "BEGIN\n"
      "  INSERT INTO log VALUES ('up; ' || NEW.name);\n"
      "END^\n"
      "SET TERM ; ^\n"
      "EXECUTE PROCEDURE add_parent(1, 'it''s; one');\n"
      "EXECUTE PROCEDURE add_parent(2, 'two');\n"
      "UPDATE parent SET name = 'zwei' WHERE id = 2;\n"
      "COMMIT;\n"
      "-- work after the commit that the script takes back\n"
      "DELETE FROM log;\n"
      "EXECUTE PROCEDURE add_parent(3, 'three');\n"
      "ROLLBACK;\n"
      "INSERT INTO log VALUES ('kept');\n"
      "COMMIT;\n"
      "-- a new transaction takes the place of the open one, whose work is lost\n"
      "INSERT INTO log VALUES ('lost');\n"
      "SET TRANSACTION WAIT ISOLATION LEVEL SNAPSHOT;\n"
      "INSERT INTO log VALUES ('in the new one');\n"
      "COMMIT;\n";
  const Json reply = tab_run(script);
  EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
  EXPECT_EQ(reply["in_transaction"], false);
  const auto theirs = isql("client", script);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  const auto ours = fingerprint("tab", {"parent", "log"});
  EXPECT_EQ(ours, fingerprint("client", {"parent", "log"}));
  EXPECT_NE(ours.find("kept"), std::string::npos) << ours;
  // ROLLBACK takes back the DELETE and the third add_parent together, so 'three' may show up
  // neither in parent nor in log; 'lost' goes with the transaction that SET TRANSACTION replaces.
  EXPECT_EQ(ours.find("three"), std::string::npos) << ours;
  EXPECT_EQ(ours.find("lost"), std::string::npos) << ours;
  EXPECT_NE(ours.find("in the new one"), std::string::npos) << ours;
}

// A tab's result is the grid's: the same cells as run_query answers, all of
// them or the first maxRows with the rest counted.
TEST_F(FirebirdQueryTab, AResultIsWhatRunQueryAnswers) {
  // The values follow from the row number: row 3 has a NULL n because MOD(3, 3) = 0, f true and b
  // '00000003'. The COMMIT is needed because run_query reads on a different connection from the
  // tab's and would not see uncommitted rows.
  const Json made = tab_run(
      "CREATE TABLE kinds (i INTEGER, big BIGINT, r DOUBLE PRECISION, n NUMERIC(12,2), t VARCHAR(40), "
      "d DATE, ts TIMESTAMP, f BOOLEAN, b VARCHAR(8) CHARACTER SET OCTETS);\n"
      "SET TERM ^;\n"
      "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) DO BEGIN\n"
      "  INSERT INTO kinds VALUES (:I, :I * 7919, :I / 7.0, IIF(MOD(:I, 3) = 0, NULL, :I / 100.0), "
      "'it''s ' || :I || ' çğış', DATEADD(MOD(:I, 900) DAY TO DATE '2024-01-02'), "
      "DATEADD(:I SECOND TO TIMESTAMP '2024-01-02 03:04:05.125'), MOD(:I, 2) = 1, LPAD(:I, 8, '0'));\n"
      "  I = I + 1; END END^\n"
      "SET TERM ;^\n"
      "COMMIT;\n");
  ASSERT_TRUE(made["failed"].is_null()) << made.dump();
  // i is unique, so this order is total and the separate runs can be compared row by row.
  const std::string sql = "SELECT * FROM kinds ORDER BY i";
  const auto whole = invoke("run_query", {{"handle", handle_}, {"sql", sql}});
  ASSERT_TRUE(whole.ok) << whole.body;
  const Json expected = Json::parse(whole.body);
  // Had run_query itself cut the result, the tab would be measured against a short list, so the
  // full count is required first.
  ASSERT_EQ(expected["rows"].size(), 1200u);
  // 1199 is one below the 1200 rows, the smallest cut there can be, and 5 leaves out nearly all of
  // them.
  for (const int max_rows : {0, 1199, 5}) {
    SCOPED_TRACE(max_rows);
    const auto r = invoke("query_tab_run", {{"handle", handle_}, {"tab", "t1"}, {"text", sql + ";"}, {"mode", "script"},
                                            {"maxRows", max_rows}});
    ASSERT_TRUE(r.ok) << r.body;
    expect_run_query_rows(Json::parse(r.body), expected, 1200, static_cast<std::size_t>(max_rows));
  }
}

TEST_F(FirebirdQueryTab, AStopEndsTheStatementAtTheServerAndTheSessionAnswers) {
  // 20000 rows crossed with themselves make 400 million pairs to count, which keeps the statement
  // running long enough to be seen and stopped.
  const Json made = tab_run("CREATE TABLE big (x INTEGER);\n"
                            "SET TERM ^ ;\n"
                            "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 20000) DO BEGIN "
                            "INSERT INTO big VALUES (:i); i = i + 1; END END^\n"
                            "SET TERM ; ^\n"
                            "COMMIT;\n");
  ASSERT_TRUE(made["failed"].is_null()) << made.dump();
  dv::db::ConnectionHandle h;
  h.session_id = handle_["session_id"];
  // Counts the join among the server's active statements. This query's own text contains the
  // searched words too, so its own attachment is left out. A failed or empty answer gives -1,
  // which matches neither the 1 awaited before the stop nor the 0 expected after it.
  const auto running_at_server = [&] {
    auto r = calls_.manager().run_query(h,
                                 "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                                 "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'CROSS JOIN big b'",
                                 std::nullopt);
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows[0][0]) : -1;
  };
  Json reply;
  std::thread running([&] { reply = tab_run("SELECT COUNT(*) FROM big a CROSS JOIN big b;\nSELECT 1 FROM RDB$DATABASE;\n"); });
  bool seen = false;
  // Polls up to 200 times with 50 ms between, about 10 seconds plus the queries, and ends as soon
  // as the join shows up; a stop sent earlier might find nothing to end.
  for (int i = 0; i < 200 && !(seen = running_at_server() == 1); ++i) std::this_thread::sleep_for(50ms);
  const auto asked = std::chrono::steady_clock::now();
  const auto stopped = invoke("query_tab_stop", {{"handle", handle_}, {"tab", "t1"}});
  // Joins before the first ASSERT: an early return with the thread still joinable would terminate
  // the process. reply is written by that thread, so it may be read only from here on. The stop
  // goes out even when seen is false, so that the join need not wait for the full count.
  running.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(seen) << "the statement never showed at the server";
  ASSERT_TRUE(stopped.ok) << stopped.body;
  EXPECT_EQ(Json::parse(stopped.body)["stopped"], true);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(reply["stopped"], true) << reply.dump();
  // A tab that merely stopped waiting would still leave the join active at the server; 0 shows
  // that it ended there as well.
  EXPECT_EQ(running_at_server(), 0);

  // The session's next query, and the tab's, answer at once.
  auto at = std::chrono::steady_clock::now();
  auto one = calls_.manager().run_query(h, "SELECT 1 FROM RDB$DATABASE", std::nullopt);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - at, 2s);
  at = std::chrono::steady_clock::now();
  EXPECT_EQ(tab_run("SELECT 42 FROM RDB$DATABASE;")["results"][0]["result"]["rows"][0][0], 42);
  EXPECT_LT(std::chrono::steady_clock::now() - at, 2s);
}

// EXECUTE PROCEDURE with output parameters and INSERT ... RETURNING answer
// their row with the execution: the tab shows it, as isql does.
TEST_F(FirebirdQueryTab, OutputParametersAndReturningShowTheirRow) {
  const std::string script =
      "CREATE TABLE t (id INTEGER GENERATED BY DEFAULT AS IDENTITY, name VARCHAR(20), note BLOB SUB_TYPE TEXT);\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE twice (i INTEGER) RETURNS (o INTEGER, s VARCHAR(10)) AS BEGIN o = :i * 2; s = 'x' || :i; END^\n"
      "SET TERM ; ^\n"
      "EXECUTE PROCEDURE twice(21);\n"
      "INSERT INTO t (name, note) VALUES ('a', 'long; text') RETURNING id, name, note;\n";
  const Json reply = tab_run(script);
  ASSERT_TRUE(reply["failed"].is_null()) << reply.dump();
  const auto& results = reply["results"];
  // Two statements create the table and the procedure, so the rows to check sit at index 2 (21 * 2
  // = 42 and 'x' || 21) and index 3 (the first identity value, 1, with the blob as its text).
  ASSERT_EQ(results.size(), 4u) << reply.dump();  // SET TERM is the client's
  EXPECT_EQ(results[2]["result"]["rows"], Json::parse(R"([[42, "x21"]])")) << results[2].dump();
  EXPECT_EQ(results[3]["result"]["rows"], Json::parse(R"([[1, "a", "long; text"]])")) << results[3].dump();
  EXPECT_EQ(results[3]["result"]["columns"].size(), 3u);
  const auto theirs = isql("client", script);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  EXPECT_NE(theirs.out.find("x21"), std::string::npos) << theirs.out;
  // The row came with the execution: the tab's next statement answers.
  EXPECT_EQ(tab_run("SELECT COUNT(*) FROM t;")["results"][0]["result"]["rows"][0][0], 1);
}

// isql's own commands: SET SQL DIALECT and SET NAMES that match the tab's
// connection are done; INPUT stops the script with its name.
TEST_F(FirebirdQueryTab, IsqlCommandsAreDoneOrStopTheScript) {
  const std::string script =
      "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE TABLE k (id INTEGER);\nINSERT INTO k VALUES (1);\n"
      "INPUT 'nofile.sql';\nDROP TABLE k;\n";
  const Json reply = tab_run(script);
  ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
  EXPECT_EQ(reply["failed"]["error"], "`INPUT` isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  // CREATE TABLE and INSERT make the 2; the two SET lines before them are carried out but not
  // counted.
  EXPECT_EQ(reply["ran"], 2);
  EXPECT_TRUE(reply["offset"].is_number());
  // The row can be counted only if DROP TABLE, which follows INPUT in the script, was not run.
  EXPECT_EQ(tab_run("SELECT COUNT(*) FROM k;")["results"][0]["result"]["rows"][0][0], 1);
  // Another dialect is refused rather than run in this one.
  const Json other = tab_run("SET SQL DIALECT 1;\nSELECT 1 FROM RDB$DATABASE;\n");
  ASSERT_TRUE(other["failed"].is_object()) << other.dump();
  EXPECT_EQ(other["failed"]["error"], "`SET SQL DIALECT` isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
}

}  // namespace
}  // namespace dv::test
