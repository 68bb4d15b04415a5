// Queries, cell conversion, statements and batches of the PostgreSQL engine
// against the real server.
#include <regex>

#include "db/records_json.h"
#include "postgres_env.h"

namespace dv::db {
namespace {

// Runs SQL through the engine on a live server and compares what comes back with values written
// out here or with a second path through the engine. SetUp opens one session, the tests pass its
// handle h_ to each call, and TearDown ends it. The short helpers on e_ serve where a statement is
// expected to work; e_.engine is called directly where a test looks at the error or at the JSON
// reply. Tables and types carry the prefix dv_pg_ and may outlive a test, so the statements that
// make them must cope with leftovers.
class PostgresQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    options_ = o;
    h_ = e_.open(o, "");
    // A fatal failure here skips the test body, but googletest still calls TearDown, so disconnect
    // can be given a handle with an empty session id; its result is dropped.
    ASSERT_FALSE(h_.session_id.empty());
  }
  // A test may have ended the session itself.
  void TearDown() override { (void)e_.engine.disconnect(h_); }

  // googletest builds a new fixture object for each test, so neither the engine object nor the
  // handle is shared between tests.
  PgEngine e_;
  postgres::PostgresConnectOptions options_;
  ConnectionHandle h_;
};

// Selects one expression at a time and checks the column's reported type name and the cell's
// converted value. A new type needs just one more row in the table.
TEST_F(PostgresQuery, EveryTypeConvertsByTheTable) {
  // Types of their own, made once (tests run side by side).
  e_.exec(h_,
          "DO $$ BEGIN CREATE TYPE dv_pg_mood AS ENUM ('sad', 'happy'); "
          "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
  // PostgreSQL has no IF NOT EXISTS for domains or enums, so the block swallows the error instead.
  // duplicate_object means the name was already there; unique_violation can come when two sessions
  // write the catalog row at the same moment.
  e_.exec(h_,
          "DO $$ BEGIN CREATE DOMAIN dv_pg_price AS numeric(10,2) CHECK (VALUE >= 0); "
          "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
  // The text of a money value depends on the server's locale, so the expected string is asked of
  // the server, not written down.
  const std::string money = e_.text(h_, "SELECT 12.5::money::text");
  struct Case {
    const char* expr;
    // Built-in types are expected in upper case and an enum under its own name as created. A
    // domain shows its base type: dv_pg_price answers NUMERIC.
    const char* type_name;
    // Integers of each width become int64 and SQL NULL becomes monostate. Numerics stay text, so
    // 12.50 keeps its last zero and 30-digit values lose nothing.
    CellValue cell;
  };
  using T = std::string;
  // Worked values: 12:30+03:00 is moved to UTC as 09:30+00:00, and 01:00+05:30 falls back to 19:30
  // on the day before. Fractions of time and timestamp values are padded to three digits, .12 to
  // .120, while .123456 keeps its six. 44 BC is year -0043 because 1 BC counts as year 0. JSON
  // keys are sorted and the last duplicate wins, so {"k": 1, "k": 2} gives {"k":2}. The
  // parentheses in (-2147483648)::int4 matter: the cast binds tighter than the minus, and
  // 2147483648 alone does not fit int4.
  const Case cases[] = {
      {"true", "BOOL", true},
      {"false", "BOOL", false},
      {"32767::int2", "INT2", std::int64_t{32767}},
      {"(-2147483648)::int4", "INT4", std::int64_t{-2147483648LL}},
      {"9223372036854775807::int8", "INT8", std::int64_t{9223372036854775807LL}},
      {"0.1::float8", "FLOAT8", 0.1},
      {"0.1::float4", "FLOAT4", 0.1},
      {"1e300::float8", "FLOAT8", 1e300},
      {"12.50::numeric", "NUMERIC", T("12.50")},
      {"'NaN'::numeric", "NUMERIC", T("NaN")},
      {"123456789012345678901234567890.000000001::numeric", "NUMERIC", T("123456789012345678901234567890.000000001")},
      {"12.5::dv_pg_price", "NUMERIC", T("12.50")},
      {"12.5::money", "MONEY", money},
      {"'çğış'::text", "TEXT", T("çğış")},
      {"'ab'::varchar(9)", "VARCHAR", T("ab")},
      {"'ab'::char(5)", "CHAR", T("ab   ")},
      {"'x'::\"char\"", "\"CHAR\"", T("x")},
      {"'pg_class'::name", "NAME", T("pg_class")},
      {"'\\x0001ff'::bytea", "BYTEA", Bytes{0, 1, 255}},
      {"''::bytea", "BYTEA", Bytes{}},
      {"'2024-05-01'::date", "DATE", T("2024-05-01")},
      {"'0044-03-15 BC'::date", "DATE", T("-0043-03-15")},
      {"'infinity'::date", "DATE", T("infinity")},
      {"'08:00'::time", "TIME", T("08:00:00")},
      {"'08:00:01.5'::time", "TIME", T("08:00:01.500")},
      {"'08:00:00+03'::timetz", "TIMETZ", T("08:00:00+03")},
      {"'2024-05-01 12:30:00.123456'::timestamp", "TIMESTAMP", T("2024-05-01 12:30:00.123456")},
      {"'2024-05-01 12:30:00.12'::timestamp", "TIMESTAMP", T("2024-05-01 12:30:00.120")},
      {"'2024-05-01 12:30:00+03:00'::timestamptz", "TIMESTAMPTZ", T("2024-05-01 09:30:00+00:00")},
      {"'2024-05-01 12:30:00.250+03:00'::timestamptz", "TIMESTAMPTZ", T("2024-05-01 09:30:00.250+00:00")},
      {"'2024-01-01 01:00:00+05:30'::timestamptz", "TIMESTAMPTZ", T("2023-12-31 19:30:00+00:00")},
      {"'-infinity'::timestamptz", "TIMESTAMPTZ", T("-infinity")},
      {"'1 year 2 mons 3 days 04:05:06.5'::interval", "INTERVAL", T("1 year 2 mons 3 days 04:05:06.5")},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "UUID", T("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
      {"'{\"b\": 1, \"a\": [1, 2.50, {\"d\": null, \"c\": \"x\"}]}'::jsonb", "JSONB",
       T(R"({"a":[1,2.50,{"c":"x","d":null}],"b":1})")},
      {"'{\"b\" : 12345678901234567890123, \"a\":\"\\u00e9\\n\"}'::json", "JSON",
       T(R"({"a":"é\n","b":12345678901234567890123})")},
      {"'{\"k\": 1, \"k\": 2}'::json", "JSON", T(R"({"k":2})")},
      {"'$.a'::jsonpath", "JSONPATH", T("$.\"a\"")},
      {"'192.168.0.1/24'::inet", "INET", T("192.168.0.1/24")},
      {"'10.0.0.0/8'::cidr", "CIDR", T("10.0.0.0/8")},
      {"'08:00:2b:01:02:03'::macaddr", "MACADDR", T("08:00:2b:01:02:03")},
      {"ARRAY[1, NULL, 3]::int4[]", "INT4[]", T("{1,NULL,3}")},
      {"ARRAY['a b', 'c']::text[]", "TEXT[]", T("{\"a b\",c}")},
      {"'happy'::dv_pg_mood", "dv_pg_mood", T("happy")},
      {"ARRAY['sad']::dv_pg_mood[]", "dv_pg_mood[]", T("{sad}")},
      {"'[1,5)'::int4range", "INT4RANGE", T("[1,5)")},
      {"point(1, 2)", "POINT", T("(1,2)")},
      {"B'101'", "BIT", T("101")},
      {"'pg_class'::regclass::oid", "OID", T("1259")},
      {"NULL::int4", "INT4", std::monostate{}},
      {"NULL::text", "TEXT", std::monostate{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto r = e_.query(h_, std::string("SELECT ") + c.expr + " AS v");
    // Fatal on purpose: the lines below index columns[0], and the same check on rows guards
    // rows[0][0].
    ASSERT_EQ(r.columns.size(), 1u);
    EXPECT_EQ(r.columns[0].name, "v");
    EXPECT_EQ(r.columns[0].data_type, std::string(c.type_name));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(show_cell(r.rows[0][0]), show_cell(c.cell));
  }
  // Kept out of the table because NaN never equals itself. JSON has no NaN either, so the float8
  // value is written as null, unlike the numeric NaN above, which is text.
  auto nan = e_.scalar(h_, "SELECT 'NaN'::float8");
  ASSERT_TRUE(std::holds_alternative<double>(nan));
  EXPECT_TRUE(std::isnan(std::get<double>(nan)));
  std::string text;
  write_cell_json(text, nan);
  EXPECT_EQ(text, "null");
}

TEST_F(PostgresQuery, ResultShapes) {
  // Two columns share the name a: both must be kept, in order, since a row's cells are matched to
  // columns by position.
  auto r = e_.query(h_, "SELECT 1 AS a, NULL::int AS b, 2 AS a");
  ASSERT_EQ(r.columns.size(), 3u);
  EXPECT_EQ(r.columns[0], (ColumnMeta{"a", std::string("INT4")}));
  EXPECT_EQ(r.columns[1], (ColumnMeta{"b", std::string("INT4")}));
  EXPECT_EQ(r.columns[2].name, "a");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0], (Row{std::int64_t{1}, std::monostate{}, std::int64_t{2}}));
  // For a SELECT this is the number of rows returned.
  EXPECT_EQ(r.affected_rows, 1u);

  auto none = e_.query(h_, "SELECT 1 AS a WHERE false");
  // With no rows the column list is empty too, so a caller cannot learn the columns of an empty
  // SELECT from this result.
  EXPECT_TRUE(none.columns.empty());
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.affected_rows, 0u);

  e_.exec(h_, "CREATE TEMP TABLE IF NOT EXISTS dv_pg_shapes (n int)");
  // A temporary table lives on one connection: keep to it within a batch.
  auto batch = e_.engine.execute_batch(
      h_, {"CREATE TABLE IF NOT EXISTS dv_pg_shapes_t (n int)", "TRUNCATE dv_pg_shapes_t",
           "INSERT INTO dv_pg_shapes_t VALUES (1), (2), (3)"},
      std::nullopt, true);
  ASSERT_TRUE(batch) << batch.error().message();
  // No rows returned: the rows the statement changed.
  auto update = e_.query(h_, "UPDATE dv_pg_shapes_t SET n = n + 1");
  EXPECT_TRUE(update.columns.empty());
  EXPECT_EQ(update.affected_rows, 3u);
  auto returning = e_.query(h_, "UPDATE dv_pg_shapes_t SET n = n + 1 RETURNING n");
  // RETURNING gives both: a column list as for a SELECT and the count of changed rows.
  EXPECT_EQ(returning.affected_rows, 3u);
  ASSERT_EQ(returning.columns.size(), 1u);
  e_.exec(h_, "DROP TABLE dv_pg_shapes_t");
}

// Runs each bad statement through both run_query and run_query_json, which must fail with the same
// message.
TEST_F(PostgresQuery, FailuresAreQueryErrorsCarryingTheSqlstate) {
  struct Case {
    const char* sql;
    // The whole message: a fixed lead, the server's own text and the SQLSTATE. The server must
    // therefore answer in English for these to match.
    const char* text;
  };
  // Two of these share SQLSTATE 42601, so only the full text tells a second command in one string
  // from a plain syntax error.
  const Case cases[] = {
      {"SELECT 1/0", "Sorgu çalıştırılamadı: division by zero (SQLSTATE 22012)"},
      {"SELECT 1; SELECT 2", "Sorgu çalıştırılamadı: cannot insert multiple commands into a prepared statement "
                             "(SQLSTATE 42601)"},
      {"SELEC 1", "Sorgu çalıştırılamadı: syntax error at or near \"SELEC\" (SQLSTATE 42601)"},
      {"SELECT * FROM dv_pg_nowhere", "Sorgu çalıştırılamadı: relation \"dv_pg_nowhere\" does not exist (SQLSTATE 42P01)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = e_.engine.run_query(h_, c.sql, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
    EXPECT_EQ(r.error().message(), c.text);
    auto j = e_.engine.run_query_json(h_, c.sql, std::nullopt);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error().message(), c.text);
  }
  // A failure part way through the rows answers no partial result.
  auto late = e_.engine.run_query_json(h_, "SELECT 10 / (3 - g) FROM generate_series(1, 5) g", std::nullopt);
  // g = 1 and 2 give 5 and 10, then g = 3 divides by zero. The two good rows must not reach the
  // caller as a reply.
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().message().find("22012"), std::string::npos);
  // COPY FROM STDIN has no data to read here: an error, not a hang.
  auto copy = e_.engine.run_query(h_, "COPY (SELECT 1) TO STDOUT", std::nullopt);
  EXPECT_TRUE(copy) << copy.error().message();
  e_.exec(h_, "CREATE TABLE IF NOT EXISTS dv_pg_copy (n int)");
  auto in = e_.engine.execute(h_, "COPY dv_pg_copy FROM STDIN", std::nullopt);
  ASSERT_FALSE(in);
  // 57014 is the server's query_canceled code, which it reports when the client ends a COPY with a
  // failure.
  EXPECT_NE(in.error().message().find("57014"), std::string::npos) << in.error().message();
  // The session must still answer after the COPY commands and the failures before them.
  EXPECT_EQ(e_.text(h_, "SELECT 'still usable'"), "still usable");
}

// run_query_json must give the same text as run_query followed by query_result_to_json, apart from
// the measured time.
TEST_F(PostgresQuery, TheStreamedReplyIsTheTextOfTheResult) {
  // Mixes several column types over 2000 rows. lpad keeps the hex at four digits, as decode needs
  // an even number: g = 10 becomes 000a, the bytes 00 and 0a.
  const std::string sql =
      "SELECT g AS id, g * 1.5::float8 AS f, 'row ' || g AS t, g % 2 = 0 AS even, NULL::text AS nothing, "
      "'2024-01-01'::timestamptz + g * interval '1 second' AS at, decode(lpad(to_hex(g), 4, '0'), 'hex') AS b "
      "FROM generate_series(1, 2000) g";
  auto r = e_.engine.run_query(h_, sql, std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  auto j = e_.engine.run_query_json(h_, sql, std::nullopt);
  ASSERT_TRUE(j) << j.error().message();
  // The two runs take different times, so the whole member, name and digits, is replaced by T
  // before comparing. That is why the expected text at the end of the test holds a bare T.
  const std::regex time("\"execution_time_ms\":[0-9]+");
  EXPECT_EQ(std::regex_replace(*j, time, "T"), std::regex_replace(query_result_to_json(std::move(*r)), time, "T"));
  // The kinds written straight from the server's text: decimals, dates and
  // times, texts that need escapes, nulls among them.
  const char* kinds[] = {
      "SELECT v::numeric AS n FROM (VALUES ('0'), ('-0.00'), ('12.50'), ('-12345678901234567890.0000000001'), "
      "('1e-20'), ('NaN'), (NULL)) t(v)",
      "SELECT v::date AS d FROM (VALUES ('2024-01-02'), ('0001-01-01'), ('0044-03-15 BC'), ('infinity'), "
      "('-infinity'), ('10000-01-01'), (NULL)) t(v)",
      "SELECT v::timestamp AS ts FROM (VALUES ('2024-01-02 03:04:05'), ('2024-01-02 03:04:05.1'), "
      "('2024-01-02 03:04:05.123456'), ('0044-03-15 12:00:00 BC'), ('infinity'), (NULL)) t(v)",
      "SELECT v::timestamptz AS tz, v::time AS tm FROM (VALUES ('2024-01-02 03:04:05.5+00'), "
      "('1999-12-31 23:59:59.25+00'), (NULL)) t(v)",
      "SELECT v AS t FROM (VALUES ('quote \" backslash \\ end'), (E'ctl \\x01 \\t \\n \\r \\x1f'), "
      "('Bağlantı ığüşöç € 😀'), (''), (NULL)) t(v)",
  };
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    auto whole = e_.engine.run_query(h_, kind, std::nullopt);
    ASSERT_TRUE(whole) << whole.error().message();
    auto streamed = e_.engine.run_query_json(h_, kind, std::nullopt);
    ASSERT_TRUE(streamed) << streamed.error().message();
    EXPECT_EQ(std::regex_replace(*streamed, time, "T"),
              std::regex_replace(query_result_to_json(std::move(*whole)), time, "T"));
  }
  // A date the server already writes in the reply's form is kept as it is;
  // the others are written again.
  auto dates = e_.engine.run_query_json(h_, kinds[1], std::nullopt);
  // kinds[1] must stay the date query; putting another entry before it would break the check
  // below.
  ASSERT_TRUE(dates) << dates.error().message();
  // Years past 9999 get a plus sign, and BC years a minus with four digits.
  EXPECT_NE(dates->find(R"("rows":[["2024-01-02"],["0001-01-01"],["-0043-03-15"],["infinity"],["-infinity"],)"
                        R"(["+10000-01-01"],[null]])"),
            std::string::npos)
      << *dates;
  auto none = e_.engine.run_query_json(h_, "SELECT 1 WHERE false", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(std::regex_replace(*none, time, "T"), R"({"columns":[],"rows":[],"affected_rows":0,T})");
}

// Sends the same SELECT text three times, since only identical text can meet a statement prepared
// earlier.
TEST_F(PostgresQuery, CachedStatementsSurviveAChangedTableAndADeallocate) {
  e_.exec(h_, "DROP TABLE IF EXISTS dv_pg_cached");
  e_.exec(h_, "CREATE TABLE dv_pg_cached (a int)");
  e_.exec(h_, "INSERT INTO dv_pg_cached VALUES (1)");
  EXPECT_EQ(e_.query(h_, "SELECT * FROM dv_pg_cached").columns.size(), 1u);
  // Changes what SELECT * returns. A plan prepared before this would be refused by the server with
  // "cached plan must not change result type", yet the next query must succeed and show both
  // columns.
  e_.exec(h_, "ALTER TABLE dv_pg_cached ADD COLUMN b text DEFAULT 'x'");
  auto again = e_.query(h_, "SELECT * FROM dv_pg_cached");
  EXPECT_EQ(again.columns.size(), 2u);
  // Drops the prepared statements on the server's side of the connection without the engine being
  // told through its own calls; the next query has to work regardless.
  e_.exec(h_, "DEALLOCATE ALL");
  EXPECT_EQ(e_.query(h_, "SELECT * FROM dv_pg_cached").rows.size(), 1u);
  e_.exec(h_, "DROP TABLE dv_pg_cached");
}

TEST_F(PostgresQuery, ExecuteAnswersTheServersCount) {
  e_.exec(h_, "DROP TABLE IF EXISTS dv_pg_exec");
  // A statement with no row count answers 0.
  EXPECT_EQ(e_.exec(h_, "CREATE TABLE dv_pg_exec (n int)"), (ExecResult{0, std::nullopt}));
  EXPECT_EQ(e_.exec(h_, "INSERT INTO dv_pg_exec VALUES (1)"), (ExecResult{1, std::nullopt}));
  e_.exec(h_, "INSERT INTO dv_pg_exec VALUES (2), (3), (4)");
  // The table holds 1 to 4, so three rows match. SET n = n alters no value, but the server counts
  // rows updated, not values changed.
  EXPECT_EQ(e_.exec(h_, "UPDATE dv_pg_exec SET n = n WHERE n > 1").affected_rows, 3u);
  EXPECT_EQ(e_.exec(h_, "SELECT * FROM dv_pg_exec").affected_rows, 4u);
  e_.exec(h_, "DROP TABLE dv_pg_exec");
  // The database argument picks the pool.
  e_.ensure_database(h_, "dv_pg_other");
  // The table is made only in dv_pg_other, so finding it shows which database a statement ran in.
  e_.exec(h_, "CREATE TABLE IF NOT EXISTS dv_pg_elsewhere (n int)", "dv_pg_other");
  EXPECT_EQ(e_.exec(h_, "SELECT * FROM dv_pg_elsewhere", "dv_pg_other").affected_rows, 0u);
  // A blank database name must not reach dv_pg_other. Only the failure is checked, not its kind.
  EXPECT_FALSE(e_.engine.execute(h_, "SELECT * FROM dv_pg_elsewhere", std::string(" ")));
}

// Runs the same three inserts with and without a transaction; the second fails because 'x' is no
// integer.
TEST_F(PostgresQuery, BatchesStopAtTheFirstFailure) {
  e_.exec(h_, "CREATE TABLE IF NOT EXISTS dv_pg_batch (n int)");
  struct Case {
    bool in_transaction;
    std::int64_t rows_after;  // of the first statement's insert
  };
  // In a transaction the first insert is rolled back, leaving 0 rows. Without one it stays,
  // leaving 1; a count of 2 would mean the third statement ran after the failure.
  for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(c.in_transaction ? "in a transaction" : "without one");
    // Each case must start empty, or rows kept by an earlier one would spoil the count.
    e_.exec(h_, "TRUNCATE dv_pg_batch");
    auto r = e_.engine.execute_batch(
        h_, {"INSERT INTO dv_pg_batch VALUES (1)", "INSERT INTO dv_pg_batch VALUES ('x')", "INSERT INTO dv_pg_batch VALUES (3)"},
        std::nullopt, c.in_transaction);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "Sorgu çalıştırılamadı: invalid input syntax for type integer: \"x\" (SQLSTATE 22P02)");
    EXPECT_EQ(e_.scalar(h_, "SELECT count(*) FROM dv_pg_batch"), CellValue(c.rows_after));
  }
  auto ok = e_.engine.execute_batch(h_, {"INSERT INTO dv_pg_batch VALUES (1), (2)", "DELETE FROM dv_pg_batch"},
                                    std::nullopt, true);
  ASSERT_TRUE(ok);
  // One result for each statement, in order. The DELETE counts 3, not 2, because the run without a
  // transaction left one row behind: 1 + 2.
  EXPECT_EQ(*ok, (std::vector<ExecResult>{{2, std::nullopt}, {3, std::nullopt}}));
  // An empty batch succeeds with an empty list in both modes.
  for (bool tx : {true, false}) {
    auto empty = e_.engine.execute_batch(h_, {}, std::nullopt, tx);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
  e_.exec(h_, "DROP TABLE dv_pg_batch");
}

}  // namespace
}  // namespace dv::db
