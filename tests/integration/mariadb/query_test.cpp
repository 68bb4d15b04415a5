// Queries, cell conversion, statements and batches of the MySQL engine
// against the real MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/mysql/mysql_cells.h"
#include "db/mysql/mysql_engine.h"
#include "db/records_json.h"
#include "mariadb_env.h"
#include "support/cell_text.h"

namespace dv::db {
namespace {

using namespace std::chrono_literals;

// Drives the engine directly against a real server: cell conversion, error texts, batches and what
// a pooled connection keeps between calls. SetUp creates two databases over a separate admin
// session and then opens h_, through which query(), exec() and scalar() work. Separate calls may
// get different connections, so a test cannot rely on session state left by an earlier call, and
// several check that it is gone. TearDown drops no tables, so tests drop, empty or conditionally
// create theirs first. Cells are compared as show() text, which puts the kind before the value, as
// in "Int 7".
class MariadbQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_OPTIONS(o);
    o.database = "dv_mdb_it";
    auto setup = o;
    // On a new server dv_mdb_it does not exist yet, and connecting with it as the default database
    // would fail. The admin session therefore names none.
    setup.database.reset();
    auto admin = engine_.connect_options(setup, "setup");
    ASSERT_TRUE(admin) << admin.error().message();
    ASSERT_TRUE(engine_.execute(*admin, "CREATE DATABASE IF NOT EXISTS dv_mdb_it CHARACTER SET utf8mb4", std::nullopt));
    // The name contains one backtick, written doubled inside the quoted identifier.
    // DatabaseArgument passes it with a single one to check the engine's quoting.
    ASSERT_TRUE(engine_.execute(*admin, "CREATE DATABASE IF NOT EXISTS `dv_mdb``other` CHARACTER SET utf8mb4", std::nullopt));
    // CREATE DATABASE IF NOT EXISTS leaves an existing database as it is, so the character set is
    // set again for one left by an earlier run.
    ASSERT_TRUE(engine_.execute(*admin, "ALTER DATABASE dv_mdb_it CHARACTER SET utf8mb4", std::nullopt));
    EXPECT_TRUE(engine_.disconnect(*admin));
    auto h = engine_.connect_options(o, "");
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
  }
  // A test may have ended the session itself.
  void TearDown() override { (void)engine_.disconnect(h_); }

  // A failure is recorded and an empty result returned, so the test continues. Callers that index
  // rows[0] depend on the query having returned a row.
  QueryResult query(const std::string& sql, OptText db = std::nullopt) {
    auto r = engine_.run_query(h_, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : QueryResult{};
  }
  ExecResult exec(const std::string& sql, OptText db = std::nullopt) {
    auto r = engine_.execute(h_, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? *r : ExecResult{};
  }
  // A missing row becomes the text "<no row>", which cannot equal an expected value such as "Int
  // 3", so the comparison fails without reading past the end.
  CellValue scalar(const std::string& sql) {
    auto r = query(sql);
    if (r.rows.empty() || r.rows[0].empty()) return std::string("<no row>");
    return r.rows[0][0];
  }

  mysql::MysqlEngine engine_;
  ConnectionHandle h_;
};

std::string show(const CellValue& c) { return dv::test::show_cell(c); }

// The cases become the columns c0, c1 and so on of a single table with one row. One definition or
// literal the server refuses therefore fails the whole test, not just its case.
TEST_F(MariadbQuery, EveryColumnTypeConverts) {
  struct Case {
    const char* column;  // definition
    const char* value;   // SQL literal inserted
    const char* type_name;
    // The expected variant, kind included. A BIT value that fits a signed cell is a number:
    // b'101000000001' is 0xA01, and 63 ones are the signed maximum. BIT(64) with its top bit set
    // does not fit and is expected as eight bytes.
    CellValue cell;
  };
  // The server sends every text and blob column as its BLOB type code, told
  // apart by the binary character set only.
  const Case cases[] = {
      {"TINYINT", "-5", "TINYINT", std::int64_t{-5}},
      {"TINYINT(1)", "1", "BOOLEAN", true},
      {"BOOLEAN", "0", "BOOLEAN", false},
      {"TINYINT UNSIGNED", "250", "TINYINT UNSIGNED", std::int64_t{250}},
      {"SMALLINT", "-30000", "SMALLINT", std::int64_t{-30000}},
      {"SMALLINT UNSIGNED", "65000", "SMALLINT UNSIGNED", std::int64_t{65000}},
      {"MEDIUMINT", "-8000000", "MEDIUMINT", std::int64_t{-8000000}},
      {"MEDIUMINT UNSIGNED", "16000000", "MEDIUMINT UNSIGNED", std::int64_t{16000000}},
      {"INT", "-2147483648", "INT", std::int64_t{-2147483648LL}},
      {"INT UNSIGNED", "4294967295", "INT UNSIGNED", std::int64_t{4294967295LL}},
      {"BIGINT", "-9223372036854775808", "BIGINT", std::numeric_limits<std::int64_t>::min()},
      {"BIGINT UNSIGNED", "9223372036854775807", "BIGINT UNSIGNED", std::numeric_limits<std::int64_t>::max()},
      // Beyond a signed cell: the exact digits as text.
      {"BIGINT UNSIGNED", "18446744073709551615", "BIGINT UNSIGNED", std::string("18446744073709551615")},
      {"FLOAT", "1.5", "FLOAT", 1.5},
      {"DOUBLE", "0.1", "DOUBLE", 0.1},
      {"DECIMAL(10,2)", "12.5", "DECIMAL", std::string("12.50")},
      {"DECIMAL(30,10)", "-12345678901234567890.0000000001", "DECIMAL",
       std::string("-12345678901234567890.0000000001")},
      {"DATE", "'2024-01-02'", "DATE", std::string("2024-01-02")},
      {"DATE", "'0000-00-00'", "DATE", std::string("0000-00-00")},
      {"DATE", "'0987-11-30'", "DATE", std::string("0987-11-30")},
      {"DATE", "'9999-12-31'", "DATE", std::string("9999-12-31")},
      {"DATETIME", "'0099-10-09 01:02:03'", "DATETIME", std::string("0099-10-09 01:02:03")},
      {"DATETIME", "'2024-01-02 03:04:05'", "DATETIME", std::string("2024-01-02 03:04:05")},
      {"DATETIME(6)", "'2024-01-02 03:04:05.5'", "DATETIME", std::string("2024-01-02 03:04:05.500")},
      {"DATETIME(6)", "'2024-01-02 03:04:05.000001'", "DATETIME", std::string("2024-01-02 03:04:05.000001")},
      {"DATETIME", "'0000-00-00 00:00:00'", "DATETIME", std::string("0000-00-00 00:00:00")},
      {"TIMESTAMP NULL", "'2024-01-02 03:04:05'", "TIMESTAMP", std::string("2024-01-02 03:04:05")},
      {"TIMESTAMP NULL", "'0000-00-00 00:00:00'", "TIMESTAMP", std::string("0000-00-00 00:00:00")},
      {"TIME", "'13:30:00'", "TIME", std::string("13:30:00")},
      {"TIME(3)", "'-01:00:00.250'", "TIME", std::string("-01:00:00.250")},
      {"TIME", "'25:00:00'", "TIME", std::string("25:00:00")},
      {"TIME", "'-838:59:59'", "TIME", std::string("-838:59:59")},
      {"YEAR", "2024", "YEAR", std::int64_t{2024}},
      {"YEAR", "0", "YEAR", std::int64_t{0}},
      {"BIT(1)", "b'1'", "BIT", std::int64_t{1}},
      {"BIT(12)", "b'101000000001'", "BIT", std::int64_t{0xA01}},
      {"BIT(63)", "b'111111111111111111111111111111111111111111111111111111111111111'", "BIT",
       std::numeric_limits<std::int64_t>::max()},
      {"BIT(64)", "b'1000000000000000000000000000000000000000000000000000000000000001'", "BIT",
       Bytes{0x80, 0, 0, 0, 0, 0, 0, 0x01}},
      {"CHAR(3)", "'ab'", "CHAR", std::string("ab")},
      {"VARCHAR(20)", "'ğüşiöç'", "VARCHAR", std::string("ğüşiöç")},
      // A binary collation keeps a text column text.
      {"VARCHAR(20) COLLATE utf8mb4_bin", "'Ab'", "VARCHAR", std::string("Ab")},
      {"BINARY(3)", "x'000102'", "BINARY", Bytes{0, 1, 2}},
      {"VARBINARY(10)", "x'ff00'", "VARBINARY", Bytes{0xff, 0}},
      {"TINYTEXT", "'t'", "TEXT", std::string("t")},
      {"TEXT", "'text'", "TEXT", std::string("text")},
      {"MEDIUMTEXT", "'m'", "TEXT", std::string("m")},
      {"LONGTEXT", "'l'", "TEXT", std::string("l")},
      {"TINYBLOB", "x'01'", "BLOB", Bytes{1}},
      {"BLOB", "x'0203'", "BLOB", Bytes{2, 3}},
      {"MEDIUMBLOB", "x'04'", "BLOB", Bytes{4}},
      {"LONGBLOB", "x'05'", "BLOB", Bytes{5}},
      {"ENUM('a','b')", "'b'", "ENUM", std::string("b")},
      {"SET('x','y')", "'x,y'", "CHAR", std::string("x,y")},
      {"JSON", "'{\"a\": [1, 2]}'", "TEXT", std::string("{\"a\": [1, 2]}")},
      {"POINT", "ST_GeomFromText('POINT(1 2)')", "GEOMETRY",
       Bytes{0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"INET6", "'::1'", "CHAR", std::string("::1")},
      {"INT", "NULL", "INT", std::monostate{}},
  };
  ASSERT_TRUE(engine_.execute(h_, "DROP TABLE IF EXISTS cells", std::nullopt));
  std::string create = "CREATE TABLE cells (";
  std::string insert = "INSERT INTO cells VALUES (";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (i) {
      create += ", ";
      insert += ", ";
    }
    create += "c" + std::to_string(i) + " " + cases[i].column;
    insert += cases[i].value;
  }
  exec(create + ")");
  exec(insert + ")");
  // The reply text written while fetching is the text of the cells.
  auto streamed = engine_.run_query_json(h_, "SELECT * FROM cells", std::nullopt);
  ASSERT_TRUE(streamed);
  auto whole = query("SELECT * FROM cells");
  // The running time differs between the two calls, so it is set to 0 here and cut from the
  // streamed text below. What remains must match character for character.
  whole.execution_time_ms = 0;
  // rfind takes the last occurrence, so the cut falls at the closing field and not at the same
  // words inside a cell.
  const auto cut = streamed->rfind(",\"execution_time_ms\":");
  EXPECT_EQ(streamed->substr(0, cut) + ",\"execution_time_ms\":0}", query_result_to_json(std::move(whole)));

  auto r = query("SELECT * FROM cells");
  ASSERT_EQ(r.rows.size(), 1u);
  // Asserted before the loop, which indexes the columns and the single row by case number.
  ASSERT_EQ(r.columns.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].column) + " = " + cases[i].value);
    EXPECT_EQ(r.columns[i].name, "c" + std::to_string(i));
    EXPECT_EQ(r.columns[i].data_type, cases[i].type_name);
    EXPECT_EQ(show(r.rows[0][i]), show(cases[i].cell));
  }
}

TEST_F(MariadbQuery, LongValuesAndInvalidUtf8) {
  const auto long_text = query("SELECT REPEAT('ab', 50000) AS t, CAST(x'ff41' AS CHAR CHARACTER SET latin1) AS l");
  ASSERT_EQ(long_text.rows.size(), 1u);
  // 50000 repeats of two characters make 100000 bytes, all of which must arrive.
  EXPECT_EQ(std::get<std::string>(long_text.rows[0][0]).size(), 100000u);
  // Text that is not UTF-8 once converted comes back as bytes.
  auto bad = query("SELECT CONVERT(x'c328' USING binary) AS b, _utf8mb4 'ok' AS t");
  EXPECT_EQ(cell_kind(bad.rows[0][0]), CellKind::Blob);
}

TEST_F(MariadbQuery, ALongValueThatCannotBeFetchedFailsInsteadOfBeingCut) {
  // Works on a leased connection with the client library's own calls, because the test has to let
  // the row go between two reads of the same cell, which the engine's query methods do not allow.
  auto pool = engine_.mysql_pool_for_session(h_.session_id);
  ASSERT_TRUE(pool);
  auto lease = (*pool)->acquire();
  ASSERT_TRUE(lease);
  MYSQL_STMT* stmt = mysql_stmt_init((*lease)->raw());
  ASSERT_NE(stmt, nullptr);
  const std::string sql = "SELECT REPEAT('ab', 1000) AS t";
  ASSERT_EQ(mysql_stmt_prepare(stmt, sql.data(), sql.size()), 0) << mysql_stmt_error(stmt);
  ASSERT_EQ(mysql_stmt_execute(stmt), 0) << mysql_stmt_error(stmt);
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  ASSERT_NE(meta, nullptr);
  mysql::MysqlRowReader reader;
  ASSERT_TRUE(reader.bind(stmt, meta));
  // The metadata is freed right after bind, so the reader may not depend on it later, not even for
  // the column name in its error.
  mysql_free_result(meta);
  const int rc = mysql_stmt_fetch(stmt);
  // MYSQL_DATA_TRUNCATED is expected here: it says that the value is longer than the bound buffer,
  // not that the fetch failed.
  ASSERT_TRUE(rc == 0 || rc == MYSQL_DATA_TRUNCATED) << rc;
  // Longer than the first buffer: read in full while the row is current.
  EXPECT_EQ(std::get<std::string>(reader.cell(stmt, 0)).size(), 2000u);
  EXPECT_FALSE(reader.fetch_error());
  // Once the client has let the row go the rest cannot be fetched: the
  // reader says so instead of answering the first bytes as the value.
  mysql_stmt_free_result(stmt);
  // The same cell that was just read in full, now without a current row. The reader has to report
  // an error, which the next line asserts before the message is dereferenced.
  const CellValue cut = reader.cell(stmt, 0);
  ASSERT_TRUE(reader.fetch_error());
  EXPECT_EQ(reader.fetch_error()->rfind("'t' sütununun değeri tam okunamadı: ", 0), 0u) << *reader.fetch_error();
  // The returned cell is either not text or empty text, so a caller that misses the error still
  // does not get the beginning of the value as if it were whole.
  if (const auto* t = std::get_if<std::string>(&cut)) {
    EXPECT_TRUE(t->empty()) << t->size();
  }
  mysql_stmt_close(stmt);
}

TEST_F(MariadbQuery, ResultShape) {
  auto r = query("SELECT 1 AS a, 'x' AS b");
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_EQ(r.columns[0].name, "a");
  EXPECT_EQ(r.columns[1].data_type, "VARCHAR");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(show(r.rows[0][0]), "Int 1");
  EXPECT_EQ(show(r.rows[0][1]), "Text x");
  // For a statement that returns rows, affected_rows is the number of rows.
  EXPECT_EQ(r.affected_rows, 1u);

  exec("CREATE TABLE IF NOT EXISTS empty_t (a INT)");
  auto empty = query("SELECT * FROM empty_t");
  // With no rows the columns are empty too, although the table has one. A caller cannot tell an
  // empty SELECT from a statement without a result set by the columns.
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_TRUE(empty.rows.empty());

  auto upd = query("UPDATE empty_t SET a = 1");
  EXPECT_TRUE(upd.columns.empty());
  EXPECT_EQ(upd.affected_rows, 0u);
}

TEST_F(MariadbQuery, Failures) {
  struct Case {
    const char* sql;
    const char* prefix;
  };
  // Just the beginning of each message is compared, since the server's text goes on with details.
  // The first case shows that two statements in one text are refused as a syntax error and not run
  // one after the other.
  const Case cases[] = {
      {"SELECT 1; SELECT 2", "Sorgu çalıştırılamadı: 1064 (42000): You have an error in your SQL syntax"},
      // A client-side failure keeps the client's message alone.
      {"SELECT ?", "Sorgu çalıştırılamadı: No data supplied for parameters in prepared statement"},
      {"SELECT * FROM no_such_table", "Sorgu çalıştırılamadı: 1146 (42S02): Table 'dv_mdb_it.no_such_table' doesn't exist"},
  };
  for (const auto& c : cases) {
    auto r = engine_.run_query(h_, c.sql, std::nullopt);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
    EXPECT_EQ(r.error().message().rfind(c.prefix, 0), 0u) << r.error().message();
  }
  // The connection is still good after each failure.
  EXPECT_EQ(show(scalar("SELECT 7")), "Int 7");
  // An unknown database fails in the USE that comes before the statement, and the message names
  // that USE, so the user can tell it from an error in the query.
  auto use = engine_.run_query(h_, "SELECT 1", std::string("no_such_db"));
  ASSERT_FALSE(use);
  EXPECT_EQ(use.error().message().rfind("Sorgu çalıştırılamadı: USE `no_such_db` hatası: 1049 (42000): Unknown database", 0), 0u)
      << use.error().message();
}

TEST_F(MariadbQuery, DatabaseArgument) {
  // The name is given raw, with a single backtick. The engine must double it when it builds the
  // USE, or the identifier would end early.
  auto r = query("SELECT DATABASE()", std::string("dv_mdb`other"));
  EXPECT_EQ(show(r.rows[0][0]), "Text dv_mdb`other");
  // A blank name runs no USE; and the connection came back to the pool in
  // the profile's database, not the one the previous caller chose.
  EXPECT_EQ(show(query("SELECT DATABASE() AS blank", std::string("   ")).rows[0][0]), "Text dv_mdb_it");
  EXPECT_EQ(show(scalar("SELECT DATABASE() AS none")), "Text dv_mdb_it");
  // The user's own USE is seen too: the connection still comes back in the
  // profile's database.
  exec("USE `dv_mdb``other`");
  EXPECT_EQ(show(scalar("SELECT DATABASE() AS after_use")), "Text dv_mdb_it");
}

TEST_F(MariadbQuery, SameTextInAnotherDatabaseReadsThatDatabase) {
  exec("CREATE TABLE IF NOT EXISTS `dv_mdb``other`.same_t (v INT)");
  exec("CREATE TABLE IF NOT EXISTS dv_mdb_it.same_t (v INT)");
  // The tables outlive a run, so they are emptied first; otherwise rows[0] could be a row from an
  // earlier one.
  exec("DELETE FROM `dv_mdb``other`.same_t");
  exec("DELETE FROM dv_mdb_it.same_t");
  exec("INSERT INTO `dv_mdb``other`.same_t VALUES (2)");
  exec("INSERT INTO dv_mdb_it.same_t VALUES (1)");
  // A statement prepared in one database is never reused in another.
  for (int i = 0; i < 2; ++i) {
    // The second round repeats both texts after each has run once. A prepared statement looked up
    // by its text alone would still be bound to the other database and answer 1 for 2 or the
    // reverse.
    EXPECT_EQ(show(query("SELECT v FROM same_t").rows[0][0]), "Int 1");
    EXPECT_EQ(show(query("SELECT v FROM same_t", std::string("dv_mdb`other")).rows[0][0]), "Int 2");
  }
}

TEST_F(MariadbQuery, ProcedureWithTwoResultSets) {
  exec("DROP PROCEDURE IF EXISTS two_sets");
  exec("CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS a, 2 AS b; SELECT 3, 4, 5; END");
  auto text = engine_.run_query_json(h_, "CALL two_sets()", std::nullopt);
  ASSERT_TRUE(text);
  // The rows of both result sets are put under the first set's two columns, so 3, 4, 5 is cut to
  // 3, 4 and the count is 2. The run_query result further down must have the same shape.
  EXPECT_EQ(text->substr(0, text->rfind(",\"execution_time_ms\":")),
            R"({"columns":[{"name":"a","data_type":"INT"},{"name":"b","data_type":"INT"}],"rows":[[1,2],[3,4]],)"
            R"("affected_rows":2)");
  auto empty = engine_.run_query_json(h_, "SELECT 1 FROM DUAL WHERE 1 = 0", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->substr(0, empty->rfind(",\"execution_time_ms\":")), R"({"columns":[],"rows":[],"affected_rows":0)");
  // execute reads every result set to the end and leaves the connection
  // ready for the next statement.
  auto ran = exec("CALL two_sets()");
  EXPECT_EQ(ran.affected_rows, 0u);
  EXPECT_EQ(show(scalar("SELECT 'after'")), "Text after");
  auto r = query("CALL two_sets()");
  ASSERT_EQ(r.columns.size(), 2u);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[1].size(), 2u);
  EXPECT_EQ(show(r.rows[1][0]), "Int 3");
  EXPECT_EQ(show(r.rows[1][1]), "Int 4");
}

TEST_F(MariadbQuery, ExecuteCounts) {
  exec("DROP TABLE IF EXISTS ids");
  exec("CREATE TABLE ids (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  auto ins = exec("INSERT INTO ids (v) VALUES (1)");
  EXPECT_EQ(ins.affected_rows, 1u);
  // The table was just created, so its first generated id is 1.
  EXPECT_EQ(ins.last_insert_id, 1u);
  exec("INSERT INTO ids (v) VALUES (2), (3)");
  auto upd = exec("UPDATE ids SET v = v + 10");
  EXPECT_EQ(upd.affected_rows, 3u);
  // An UPDATE generates no id, so the 0 also shows that the id of an earlier insert is not
  // reported again.
  EXPECT_EQ(upd.last_insert_id, 0u);
  auto sel = exec("SELECT * FROM ids");
  // execute does not count the rows of a SELECT, unlike run_query, where affected_rows is the row
  // count.
  EXPECT_EQ(sel.affected_rows, 0u);
  EXPECT_EQ(sel.last_insert_id, 0u);
}

TEST_F(MariadbQuery, Batches) {
  exec("DROP TABLE IF EXISTS batch_t");
  // The primary key makes the second insert of 1 fail with error 1062, and InnoDB lets the
  // transactional batch be undone.
  exec("CREATE TABLE batch_t (v INT PRIMARY KEY) ENGINE=InnoDB");
  auto count = [&] { return show(scalar("SELECT COUNT(*) FROM batch_t")); };

  auto ok = engine_.execute_batch(h_, {"INSERT INTO batch_t VALUES (1)", "INSERT INTO batch_t VALUES (2), (3)"},
                                  std::nullopt, true);
  ASSERT_TRUE(ok) << ok.error().message();
  // One result per statement, in order. The second inserted two rows, which together with the
  // first makes the three counted below.
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].affected_rows, 2u);
  EXPECT_EQ(count(), "Int 3");

  // In a transaction: the failure rolls back what ran, the rest does not run.
  auto failed = engine_.execute_batch(
      h_, {"INSERT INTO batch_t VALUES (4)", "INSERT INTO batch_t VALUES (1)", "INSERT INTO batch_t VALUES (5)"},
      std::nullopt, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("Sorgu çalıştırılamadı: 1062 (23000): Duplicate entry '1'", 0), 0u)
      << failed.error().message();
  // Still three: the 4 inserted before the duplicate was rolled back. That also leaves 4 free for
  // the same batch to insert again below.
  EXPECT_EQ(count(), "Int 3");

  // Without one: the first stays, the third never runs.
  auto partial = engine_.execute_batch(
      h_, {"INSERT INTO batch_t VALUES (4)", "INSERT INTO batch_t VALUES (1)", "INSERT INTO batch_t VALUES (5)"},
      std::nullopt, false);
  ASSERT_FALSE(partial);
  // Three rows plus the 4 that was inserted before the failure. Without a transaction each
  // statement stands by itself, but the first failure still ends the batch.
  EXPECT_EQ(count(), "Int 4");
  EXPECT_EQ(show(scalar("SELECT COUNT(*) FROM batch_t WHERE v = 5")), "Int 0");

  auto empty = engine_.execute_batch(h_, {}, std::nullopt, true);
  // An empty list succeeds with an empty result and is not treated as an error.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A text the server will not prepare (1295) runs by the text protocol: once,
// and only when the refusal came at prepare time.
TEST_F(MariadbQuery, TextsTheServerWillNotPrepareRunByTheTextProtocol) {
  auto prepared = engine_.execute(h_, "PREPARE s FROM 'SELECT 1'", std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(prepared->affected_rows, 0u);

  exec("DROP TABLE IF EXISTS once_t");
  exec("CREATE TABLE once_t (v INT) ENGINE=InnoDB");
  auto batch = engine_.execute_batch(
      h_, {"PREPARE ins FROM 'INSERT INTO once_t VALUES (7), (8)'", "EXECUTE ins", "DEALLOCATE PREPARE ins"},
      std::nullopt, false);
  ASSERT_TRUE(batch) << batch.error().message();
  ASSERT_EQ(batch->size(), 3u);
  // The two rows come from EXECUTE. It finds ins because the batch runs on one connection, as a
  // prepared name belongs to its session.
  EXPECT_EQ((*batch)[1].affected_rows, 2u);
  // Two rows mean that EXECUTE ran once; a second run would have left four.
  EXPECT_EQ(show(scalar("SELECT COUNT(*) FROM once_t")), "Int 2");

  // Rows of such a text come back as cells, typed as the prepared reading types them.
  auto rows = engine_.run_query(h_, "EXECUTE IMMEDIATE 'SELECT 1 AS one, NULL AS n, ''ş'' AS t, 2.5e0 AS d'",
                                std::nullopt);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->rows.size(), 1u);
  ASSERT_EQ(rows->columns.size(), 4u);
  EXPECT_EQ(rows->columns[0].name, "one");
  EXPECT_EQ(show(rows->rows[0][0]), "Int 1");
  EXPECT_EQ(show(rows->rows[0][1]), "Null");
  EXPECT_EQ(show(rows->rows[0][2]), "Text ş");
  // 2.5e0 is a DOUBLE literal, while a plain 2.5 would be a DECIMAL and come back as text.
  EXPECT_EQ(show(rows->rows[0][3]), "Float 2.5");

  // A failure of the text run is the server's own.
  auto bad = engine_.execute(h_, "PREPARE s FROM 'SELEC 1'", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("1064"), std::string::npos) << bad.error().message();

  // A 1295 raised while a prepared statement runs is not run again: the
  // procedure's insert happens once.
  exec("DROP PROCEDURE IF EXISTS twice_p");
  // The procedure's inner PREPARE is accepted as a text, but what it prepares is itself a PREPARE,
  // which the server refuses with 1295. That happens after the insert has already taken place.
  exec("CREATE PROCEDURE twice_p() BEGIN INSERT INTO once_t VALUES (1); "
       "PREPARE x FROM 'PREPARE y FROM ''SELECT 1'''; END");
  auto called = engine_.execute(h_, "CALL twice_p()", std::nullopt);
  ASSERT_FALSE(called);
  EXPECT_NE(called.error().message().find("1295"), std::string::npos) << called.error().message();
  // The two earlier rows plus one. Running the call again by the text protocol after the 1295
  // would have made it four.
  EXPECT_EQ(show(scalar("SELECT COUNT(*) FROM once_t")), "Int 3");
}

TEST_F(MariadbQuery, NoTransactionOutlivesItsCaller) {
  exec("DROP TABLE IF EXISTS tx_t");
  exec("CREATE TABLE tx_t (v INT) ENGINE=InnoDB");
  // A call that opens a transaction and leaves it: the pooled connection
  // is rolled back before anyone else gets it.
  ASSERT_TRUE(engine_.execute_batch(h_, {"START TRANSACTION", "INSERT INTO tx_t VALUES (1)"}, std::nullopt, false));
  EXPECT_EQ(show(scalar("SELECT @@in_transaction")), "Int 0");
  // The insert was not committed, so it is gone after the rollback. InnoDB is needed for this, as
  // a table without transactions would keep the row.
  EXPECT_EQ(show(scalar("SELECT COUNT(*) FROM tx_t")), "Int 0");
}

TEST_F(MariadbQuery, AutocommitTurnedOffDoesNotSwallowLaterWrites) {
  exec("DROP TABLE IF EXISTS ac_t");
  exec("CREATE TABLE ac_t (v INT) ENGINE=InnoDB");
  // The setting ends with its call: the next caller's insert, reported as
  // done, must not be rolled back when its connection goes back.
  exec("SET autocommit = 0");
  EXPECT_EQ(exec("INSERT INTO ac_t VALUES (1)").affected_rows, 1u);
  // The user's setting is undone before the next call, so the insert above was committed by itself
  // and the count below sees it.
  EXPECT_EQ(show(scalar("SELECT @@autocommit")), "Int 1");
  EXPECT_EQ(show(scalar("SELECT COUNT(*) FROM ac_t")), "Int 1");
}

TEST_F(MariadbQuery, TwoLongQueriesRunSideBySide) {
  const auto start = std::chrono::steady_clock::now();
  // std::launch::async gives each query its own thread. With the default policy a call may be
  // deferred until get(), and the two would then run one after the other.
  auto a = std::async(std::launch::async, [&] { return engine_.run_query(h_, "SELECT SLEEP(1)", std::nullopt); });
  auto b = std::async(std::launch::async, [&] { return engine_.run_query(h_, "SELECT SLEEP(1)", std::nullopt); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  // One after the other the two sleeps would take at least 2 seconds, so finishing within 1.9
  // shows that they overlapped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
  // A connection runs one statement at a time, so the pool must have opened a second one for the
  // overlap.
  EXPECT_GE(engine_.mysql_pool_for_session(h_.session_id).value()->pool().size(), 2u);
}

}  // namespace
}  // namespace dv::db
