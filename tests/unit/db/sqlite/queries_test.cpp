// run_query, execute and execute_batch on real databases.
#include "sqlite_fixture.h"

namespace dv::db::test {
namespace {

class SqliteQueries : public SqliteTest {};

TEST_F(SqliteQueries, RunQueryShapes) {
  auto h = open();
  exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
  exec(h, "INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");

  // A statement that returns no rows answers the rows it changed; one run
  // after it (no rows, or DDL) does not take its count over.
  auto upd = query(h, "UPDATE t SET name = 'x'");
  EXPECT_TRUE(upd.columns.empty());
  EXPECT_EQ(upd.affected_rows, 3u);

  auto empty = query(h, "SELECT * FROM t WHERE id > 99");
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.affected_rows, 0u);
  EXPECT_EQ(query(h, "CREATE TABLE u (a)").affected_rows, 0u);

  auto one = query(h, "SELECT 1 AS a");
  ASSERT_EQ(one.columns, (std::vector<ColumnMeta>{{"a", "NULL"}}));
  EXPECT_EQ(one.rows, (std::vector<Row>{{std::int64_t{1}}}));
  EXPECT_EQ(one.affected_rows, 1u);

  auto bad = engine_.run_query(h, "SELECT * FROM missing", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Sorgu çalıştırılamadı: no such table: missing");
}

TEST_F(SqliteQueries, MultiStatementTexts) {
  auto h = open();
  // Rows of every statement, columns of the first row; rows of a narrower
  // or wider later statement are fitted to those columns.
  auto r = query(h,
                 "CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'); SELECT a, b FROM t; "
                 "SELECT 7; SELECT 8, 9, 10;  -- trailing comment\n");
  ASSERT_EQ(r.columns, (std::vector<ColumnMeta>{{"a", "INTEGER"}, {"b", "TEXT"}}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0], (Row{std::int64_t{1}, std::string("x")}));
  EXPECT_EQ(r.rows[1], (Row{std::int64_t{7}, std::monostate{}}));
  EXPECT_EQ(r.rows[2], (Row{std::int64_t{8}, std::int64_t{9}}));

  // execute adds up what each statement changed; DDL after DML adds nothing.
  auto e = engine_.execute(h, "INSERT INTO t VALUES (2, 'y'), (3, 'z'); UPDATE t SET b = 'q' WHERE a > 1; "
                              "CREATE TABLE u (x);",
                           std::nullopt);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->affected_rows, 4u);

  // A failure part-way leaves the earlier statements applied.
  auto bad = engine_.execute(h, "INSERT INTO u VALUES (1); INSERT INTO nope VALUES (1); INSERT INTO u VALUES (2)",
                             std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Sorgu çalıştırılamadı: no such table: nope");
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM u"), 1);
}

TEST_F(SqliteQueries, ExecuteCountsAndInsertIds) {
  auto h = open();
  exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  auto del = engine_.execute(h, "DELETE FROM t", std::nullopt);
  ASSERT_TRUE(del);
  EXPECT_EQ(*del, (ExecResult{0, 0}));
  auto ins = engine_.execute(h, "INSERT INTO t (id, v) VALUES (41, 'a'), (42, 'b')", std::nullopt);
  ASSERT_TRUE(ins);
  EXPECT_EQ(*ins, (ExecResult{2, 42}));
  auto upd = engine_.execute(h, "UPDATE t SET v = 'c'", std::nullopt);
  ASSERT_TRUE(upd);
  EXPECT_EQ(upd->affected_rows, 2u);
  EXPECT_EQ(upd->last_insert_id, 42u);  // left over on the one in-memory connection
}

TEST_F(SqliteQueries, Batches) {
  auto h = open_file();
  exec(h, "CREATE TABLE t (x UNIQUE)");
  const std::vector<std::string> failing = {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)",
                                            "INSERT INTO t VALUES (3)"};

  auto in_tx = engine_.execute_batch(h, failing, std::nullopt, true);
  ASSERT_FALSE(in_tx);
  EXPECT_EQ(in_tx.error().message(), "Sorgu çalıştırılamadı: UNIQUE constraint failed: t.x");
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 0);

  auto no_tx = engine_.execute_batch(h, failing, std::nullopt, false);
  ASSERT_FALSE(no_tx);
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 1);  // the first stayed, the third never ran
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t WHERE x = 3"), 0);

  auto ok = engine_.execute_batch(h, {"INSERT INTO t VALUES (5)", "UPDATE t SET x = x + 1", "CREATE TABLE u (y)"},
                                  std::nullopt, true);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].affected_rows, 1u);
  EXPECT_EQ((*ok)[1].affected_rows, 2u);
  EXPECT_EQ((*ok)[2].affected_rows, 0u);

  // The batch's own COMMIT ends the transaction: what ran is applied and
  // the batch succeeds.
  auto own_commit =
      engine_.execute_batch(h, {"DELETE FROM t", "COMMIT", "INSERT INTO t VALUES (9)"}, std::nullopt, true);
  ASSERT_TRUE(own_commit) << own_commit.error().message();
  EXPECT_EQ(own_commit->size(), 3u);
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 1);

  for (bool tx : {true, false}) {
    auto empty = engine_.execute_batch(h, {}, std::nullopt, tx);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST_F(SqliteQueries, BatchCommitFailureIsReportedAndRolledBack) {
  auto h = open_file();
  exec(h, "CREATE TABLE p (id INTEGER PRIMARY KEY)");
  exec(h, "CREATE TABLE c (p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
  // The deferred foreign key is only checked at COMMIT.
  auto r = engine_.execute_batch(h, {"INSERT INTO c VALUES (9)"}, std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: Commit hatası: FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM c"), 0);
}

}  // namespace
}  // namespace dv::db::test
