// Firebird queries against the real server: cells of every Firebird 3 type,
// the streamed reply text, statements, batches and what is kept after a
// failure.
#include <limits>

#include "db/records_json.h"
#include "firebird_env.h"

namespace dv::db {
namespace {

using dv::test::fb_table;
using dv::test::FirebirdFixture;

TEST(FirebirdQueries, CellsOfEveryType) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  struct Case {
    const char* expr;
    const char* type;
    CellValue cell;
  } cases[] = {
      {"CAST(-5 AS SMALLINT)", "BIGINT", std::int64_t{-5}},
      {"CAST(2147483647 AS INTEGER)", "BIGINT", std::int64_t{2147483647}},
      {"CAST(-9223372036854775808 AS BIGINT)", "BIGINT", std::numeric_limits<std::int64_t>::min()},
      // Scaled values are exact, also beyond the 53 bits of a double.
      {"CAST(12345678901234567.89 AS NUMERIC(18,2))", "NUMERIC", std::string("12345678901234567.89")},
      {"CAST(-1.5 AS DECIMAL(9,3))", "NUMERIC", std::string("-1.500")},
      {"CAST(-12.3 AS NUMERIC(4,1))", "NUMERIC", std::string("-12.3")},
      {"CAST(0.05 AS NUMERIC(9,2))", "NUMERIC", std::string("0.05")},
      {"CAST(1.5 AS FLOAT)", "DOUBLE PRECISION", 1.5},
      {"CAST(-2.25e300 AS DOUBLE PRECISION)", "DOUBLE PRECISION", -2.25e300},
      // DATE and TIME keep their own forms: no time of day, no date made up.
      {"DATE '2024-03-01'", "DATE", std::string("2024-03-01")},
      {"TIME '13:45:30.1234'", "TIME", std::string("13:45:30.123400")},
      {"TIME '23:59:59'", "TIME", std::string("23:59:59")},
      {"TIMESTAMP '2024-02-29 13:45:30.25'", "TIMESTAMP", std::string("2024-02-29 13:45:30.250")},
      {"TIMESTAMP '2024-02-29 00:00:00'", "TIMESTAMP", std::string("2024-02-29 00:00:00")},
      {"CAST('ab' AS CHAR(5))", "VARCHAR", std::string("ab   ")},
      {"CAST('Grüße' AS VARCHAR(20))", "VARCHAR", std::string("Grüße")},
      {"TRUE", "BOOLEAN", true},
      {"CAST(NULL AS INTEGER)", "BIGINT", std::monostate{}},
      {"CAST('metin' AS BLOB SUB_TYPE TEXT)", "BLOB", std::string("metin")},
      {"CAST('abc' AS BLOB SUB_TYPE 0)", "BLOB", Bytes{'a', 'b', 'c'}},
  };
  for (const auto& c : cases) {
    auto r = f.query(std::string("SELECT ") + c.expr + " AS V FROM RDB$DATABASE");
    ASSERT_EQ(r.rows.size(), 1u) << c.expr;
    ASSERT_EQ(r.columns.size(), 1u) << c.expr;
    EXPECT_EQ(r.columns[0], (ColumnMeta{"V", std::string(c.type)})) << c.expr;
    EXPECT_EQ(r.rows[0][0], c.cell) << c.expr;
    EXPECT_EQ(r.affected_rows, 1u);
  }
}

TEST(FirebirdQueries, StreamedTextIsTheResultsText) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  for (const std::string sql : {
           "WITH RECURSIVE R(N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R WHERE N < 500) "
           "SELECT N, 'row ' || N AS S, N / 3.0 AS D, CAST(N AS NUMERIC(9,2)) AS M, DATE '2024-01-01' + N AS DT, "
           "CAST('x' AS BLOB SUB_TYPE 0) AS B, NULLIF(MOD(N, 2), 0) = 1 AS FLAG FROM R",
           "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0",
           // Every kind the reply text is written from without a cell.
           "SELECT CAST('2024-01-02 03:04:05.1234' AS TIMESTAMP) AS TS, CAST('2024-01-02 03:04:05' AS TIMESTAMP) AS T0, "
           "CAST('13:30:00.5' AS TIME) AS TM, DATE '0001-01-01' AS D1, CAST(-12345678901234.56 AS NUMERIC(18,2)) AS N, "
           "CAST(0 AS NUMERIC(18,4)) AS Z, 'quote \" back \\ end' AS Q, ASCII_CHAR(1) || ASCII_CHAR(10) || 'x' AS C, "
           "CAST(NULL AS VARCHAR(5)) AS NUL, 'ığüşöç € 😀' AS U, 1.5e300 AS F, FALSE AS B FROM RDB$DATABASE",
       }) {
    auto streamed = f.engine.run_query_json(f.h, sql, std::nullopt);
    ASSERT_TRUE(streamed) << streamed.error().message();
    auto whole = f.query(sql);
    whole.execution_time_ms = 0;
    std::string text = *streamed;
    // The elapsed time differs; everything before it must not.
    const auto at = text.rfind("\"execution_time_ms\":");
    ASSERT_NE(at, std::string::npos);
    text = text.substr(0, at) + "\"execution_time_ms\":0}";
    EXPECT_EQ(text, query_result_to_json(std::move(whole))) << sql;
  }
  auto empty = f.engine.run_query_json(f.h, "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rfind("{\"columns\":[],\"rows\":[],\"affected_rows\":0,", 0), 0u) << *empty;
}

TEST(FirebirdQueries, StatementsCountTheirRowsAndCommit) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  const std::string t = fb_table("DV_EXEC");
  f.exec("RECREATE TABLE " + t + " (I INTEGER, S VARCHAR(10))");
  EXPECT_EQ(f.exec("INSERT INTO " + t + " SELECT RDB$RELATION_ID, 'x' FROM RDB$RELATIONS ROWS 3"), 3u);
  EXPECT_EQ(f.exec("UPDATE " + t + " SET S = 'y' WHERE I >= 0"), 3u);
  EXPECT_EQ(f.exec("SELECT * FROM " + t), 0u);
  EXPECT_EQ(f.exec("DELETE FROM " + t + " ROWS 1"), 1u);
  {
    // Committed: another session sees the rows. (Its prepared statement
    // holds the table, so it is gone before the table is dropped.)
    FirebirdFixture other(p);
    EXPECT_EQ(other.number("SELECT COUNT(*) FROM " + t), 2);
  }

  auto bad = f.engine.execute(f.h, "INSERT INTO " + t + " VALUES ('not a number', 'z')", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), DbErrorKind::Query);
  EXPECT_EQ(bad.error().message(), "Sorgu çalıştırılamadı: sql error -1: conversion error from string 'not a number'");

  // No transaction is held between operations, and repeated texts reuse
  // at most twenty prepared statements.
  for (int i = 0; i < 25; ++i) f.query("SELECT " + std::to_string(i) + " FROM RDB$DATABASE");
  auto state = f.engine.with_session(
      f.h.session_id, [](firebird::FirebirdClient& c) -> DbResult<std::pair<bool, size_t>> {
        return std::pair{c.holds_transaction(), c.cached_statements()};
      });
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->first);
  EXPECT_EQ(state->second, firebird::FirebirdClient::kStatementCacheSize);
  // The statements cached above do not hold the table against its DROP.
  f.exec("DROP TABLE " + t);
}

TEST(FirebirdQueries, BatchesWithAndWithoutATransaction) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  const std::string t = fb_table("DV_BATCH");
  f.exec("RECREATE TABLE " + t + " (I INTEGER NOT NULL)");
  auto insert = [&](const char* v) { return "INSERT INTO " + t + " VALUES (" + v + ")"; };
  struct Case {
    bool in_transaction;
    std::vector<std::string> statements;
    bool succeeds;
    std::int64_t rows_after;
  } cases[] = {
      // Each statement commits on its own: the one before the failure stays,
      // the one after it is not run.
      {false, {insert("1"), insert("NULL"), insert("3")}, false, 1},
      // One transaction: a failure takes back what ran before it.
      {true, {insert("1"), insert("2"), insert("NULL")}, false, 0},
      {true, {insert("1"), insert("2"), "UPDATE " + t + " SET I = I + 10"}, true, 2},
  };
  for (const auto& c : cases) {
    f.exec("DELETE FROM " + t);
    auto r = f.engine.execute_batch(f.h, c.statements, std::nullopt, c.in_transaction);
    EXPECT_EQ(r.has_value(), c.succeeds) << c.in_transaction;
    if (r) {
      EXPECT_EQ(*r, (std::vector<ExecResult>{{1, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}}));
    } else {
      EXPECT_NE(r.error().message().find("validation error for column"), std::string::npos) << r.error().message();
    }
    EXPECT_EQ(f.number("SELECT COUNT(*) FROM " + t), c.rows_after) << c.in_transaction;
  }
  f.exec("DROP TABLE " + t);
}

TEST(FirebirdQueries, ARowReadThatFailsKeepsNothingOfTheStatement) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  const std::string t = fb_table("DV_READFAIL");
  f.exec("RECREATE TABLE " + t + " (I INTEGER)");
  auto block = [&](const std::string& body) {
    return f.engine.run_query(f.h, "EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN " + body + " END", std::nullopt);
  };
  // The block writes, hands out one row and then fails while its rows are read.
  auto r = block("INSERT INTO " + t + " VALUES (10); X = 1; SUSPEND; X = 1 / 0; SUSPEND;");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("divide by zero"), std::string::npos) << r.error().message();
  EXPECT_EQ(f.number("SELECT COUNT(*) FROM " + t), 0);
  // A statement whose rows were all read is kept.
  auto ok = block("INSERT INTO " + t + " VALUES (11); X = 1; SUSPEND;");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->rows.size(), 1u);
  EXPECT_EQ(f.number("SELECT COUNT(*) FROM " + t), 1);
  // A statement without rows sent as a query runs, answers no rows and is kept.
  auto insert = f.engine.run_query(f.h, "INSERT INTO " + t + " VALUES (12)", std::nullopt);
  ASSERT_TRUE(insert) << insert.error().message();
  EXPECT_TRUE(insert->rows.empty());
  EXPECT_TRUE(insert->columns.empty());
  EXPECT_EQ(f.number("SELECT COUNT(*) FROM " + t), 2);
  f.exec("DROP TABLE " + t);
}

TEST(FirebirdQueries, TheOneDatabaseOfTheSession) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture f(p);
  auto dbs = f.engine.list_databases(f.h);
  ASSERT_TRUE(dbs) << dbs.error().message();
  ASSERT_EQ(dbs->size(), 1u);
  EXPECT_EQ((*dbs)[0].name, *p.database);
  EXPECT_FALSE((*dbs)[0].table_count);
  // A database argument naming another database changes nothing.
  auto r = f.engine.run_query(f.h, "SELECT RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') FROM RDB$DATABASE",
                              std::string("elsewhere"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows[0][0], CellValue(*p.database));
}

}  // namespace
}  // namespace dv::db
