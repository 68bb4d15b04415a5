// run_query_json writes the same text as run_query's result written whole.
#include <nlohmann/json.hpp>

#include "db/records_json.h"
#include "sqlite_fixture.h"

namespace dv::db::test {
namespace {

constexpr std::string_view kTimeKey = ",\"execution_time_ms\":";

// The text up to the timing, which differs between two runs; the timing
// itself must still be a bare integer closing the object.
std::string without_timing(const std::string& json) {
  const auto at = json.rfind(kTimeKey);
  if (at == std::string::npos || json.back() != '}') {
    ADD_FAILURE() << "no timing at the end of " << json.substr(0, 200);
    return json;
  }
  const std::string ms = json.substr(at + kTimeKey.size(), json.size() - at - kTimeKey.size() - 1);
  EXPECT_FALSE(ms.empty());
  EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << ms;
  return json.substr(0, at);
}

class SqliteQueryJson : public SqliteTest {
 protected:
  // Both ways on the same session; the text must be side-effect free.
  void expect_same(const ConnectionHandle& h, const std::string& sql) {
    auto whole = engine_.run_query(h, sql, std::nullopt);
    auto streamed = engine_.run_query_json(h, sql, std::nullopt);
    ASSERT_EQ(bool(whole), bool(streamed)) << sql;
    if (!whole) {
      EXPECT_EQ(streamed.error(), whole.error()) << sql;
      return;
    }
    const std::string expected = query_result_to_json(std::move(*whole));
    EXPECT_EQ(without_timing(*streamed), without_timing(expected)) << sql;
    EXPECT_TRUE(nlohmann::json::accept(*streamed)) << sql;
  }
};

TEST_F(SqliteQueryJson, ValueKindsMatchTheWholeResult) {
  auto h = open();
  exec(h,
       "CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, f BOOLEAN, d DATE, tm TIME, dt DATETIME, "
       "n NUMERIC, x)");
  // Each row stores one kind in every column, so each declared type meets
  // each storage class.
  const char* values[] = {
      "NULL",
      "0",
      "9223372036854775807",
      "-9223372036854775808",
      "1",
      "2.5",
      "-0.0",
      "1e300",
      "0.1",
      "9e999",   // +infinity
      "-9e999",  // -infinity
      "1709634030",
      "2460374.930902778",  // a Julian day
      "'plain'",
      "''",
      "'quote \" backslash \\ end'",
      "'ctl ' || char(1) || char(9) || char(10) || char(13) || char(31) || char(127)",
      "'Bağlantı ığüşöç € 😀'",
      "CAST(x'ff41c0af' AS TEXT)",  // not UTF-8
      "x''",
      "x'00ff7f22'",
      "'2024-03-05'",
      "'10:20:30'",
      "'2024-03-05 10:20:30.250'",
      "'2024-03-05T10:20:30+02:00'",
      "'2024-13-45'",
      "'yes'",
      "'0000-00-00'",
      "'0000-00-00 00:00:00'",
      "-12345678901234567890.0000000001",
      "'-12345678901234567890.0000000001'",
      "-0.01",
      "'\\\" '",  // a backslash and a quote only
      "CAST(x'c328' AS TEXT)",  // a cut two-byte sequence
  };
  for (const char* value : values) {
    std::string row = "INSERT INTO v VALUES (";
    for (int c = 0; c < 10; ++c) row += std::string(c ? ", " : "") + value;
    exec(h, row + ")");
  }
  expect_same(h, "SELECT * FROM v");
  // Expressions have no declared type; typed columns under other names.
  expect_same(h, "SELECT i + 0 AS sum, t AS \"quoted \"\" name\", typeof(r), dt FROM v");
  expect_same(h, "SELECT * FROM v WHERE 0");
}

TEST_F(SqliteQueryJson, MultiStatementTexts) {
  auto h = open();
  exec(h, "CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, NULL)");
  const char* texts[] = {
      // Columns of the first row; narrower and wider rows fitted to them.
      "SELECT a, b FROM t; SELECT 7; SELECT 8, 9, 10;  -- trailing comment\n",
      // The first statement has no rows: the columns come from the second.
      "SELECT a FROM t WHERE 0; SELECT b, a FROM t;",
      "SELECT 1 WHERE 0; SELECT 2 WHERE 0",
      "PRAGMA user_version; SELECT count(*) FROM t",
      "",
      "  -- only a comment",
      ";;",
  };
  for (const char* sql : texts) expect_same(h, sql);

  // Statements that change data return no rows and answer the rows they changed.
  auto streamed = engine_.run_query_json(h, "UPDATE t SET b = 'y'", std::nullopt);
  ASSERT_TRUE(streamed) << streamed.error().message();
  EXPECT_EQ(without_timing(*streamed), "{\"columns\":[],\"rows\":[],\"affected_rows\":2");
  EXPECT_EQ(scalar(h, "SELECT count(*) FROM t WHERE b = 'y'"), 2);
}

TEST_F(SqliteQueryJson, ErrorsAreTheSame) {
  auto h = open();
  exec(h, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)");
  const char* texts[] = {
      "SELECT a FROM t; SELECT * FROM missing; SELECT 2",  // after rows were written
      "SELECT a FROM t; SELEC 2",
      "SELECT * FROM missing",
      // A failure while stepping, after some rows.
      "SELECT CASE WHEN a = 2 THEN abs(-9223372036854775807 - 1) ELSE a END FROM t",
  };
  for (const char* sql : texts) expect_same(h, sql);
  auto bad = engine_.run_query_json(h, "SELECT a FROM t; SELECT * FROM missing", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Sorgu çalıştırılamadı: no such table: missing");

  auto gone = engine_.run_query_json(handle_of("no-such-session"), "SELECT 1", std::nullopt);
  auto gone_whole = engine_.run_query(handle_of("no-such-session"), "SELECT 1", std::nullopt);
  ASSERT_FALSE(gone);
  ASSERT_FALSE(gone_whole);
  EXPECT_EQ(gone.error(), gone_whole.error());
}

TEST_F(SqliteQueryJson, LargeResultThroughSeveralRegrowths) {
  auto h = open_file();
  // About 6 MB of text: the reply grows past its first reservations.
  exec(h, "CREATE TABLE big (id INTEGER PRIMARY KEY, note TEXT, data BLOB)");
  exec(h,
       "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 6000) "
       "INSERT INTO big SELECT i, printf('%.*c', 900, 'n') || i, zeroblob(8) FROM s");
  expect_same(h, "SELECT * FROM big");
  auto streamed = engine_.run_query_json(h, "SELECT * FROM big", std::nullopt);
  ASSERT_TRUE(streamed);
  EXPECT_NE(streamed->find("\"affected_rows\":6000,"), std::string::npos);
}

}  // namespace
}  // namespace dv::db::test
