// Stored procedure calls of the MySQL engine against the real MariaDB:
// IN, OUT and INOUT parameters, several result sets, the rollback option.
#include <gtest/gtest.h>

#include "mariadb_env.h"

namespace dv::db {
namespace {

// The tests call fixture procedures through the engine's call_procedure and check both the
// returned result and what remains in log_t. The statements in fixture() supply the table and the
// procedures, call() fills in the engine, handle and database, and count() reads the table back in
// a separate query. That separate read is what tells committed rows from rolled back ones.
class MariadbProcedure : public dv::test::MariadbDatabaseTest {
 protected:
  std::vector<std::string> fixture() const override {
    // Each entry is one whole statement, so the semicolons inside a body need no DELIMITER. log_t
    // is InnoDB because the rollback tests need a transactional table.
    return {
        "CREATE TABLE log_t (v VARCHAR(20)) ENGINE=InnoDB",
        "CREATE PROCEDURE p_io(IN a INT, OUT b VARCHAR(20), INOUT c DECIMAL(10,2)) "
        "BEGIN SET b = CONCAT('a=', a); SET c = c * 2; END",
        "CREATE PROCEDURE p_sets() BEGIN SELECT 1 AS x, 'bir' AS y; SELECT * FROM log_t WHERE 1 = 0; "
        "SELECT 2 AS z UNION SELECT 3; END",
        "CREATE PROCEDURE p_write(IN v VARCHAR(20)) BEGIN INSERT INTO log_t VALUES (v), (CONCAT(v, '2')); END",
        "CREATE PROCEDURE p_commit(IN v VARCHAR(20)) BEGIN INSERT INTO log_t VALUES (v); COMMIT; END",
        "CREATE PROCEDURE p_leave_open(IN v VARCHAR(20)) BEGIN START TRANSACTION; INSERT INTO log_t VALUES (v); END",
        "CREATE PROCEDURE `p``q`() SELECT 'quoted' AS q",
    };
  }
  // Values and modes pair up by position, and an OUT parameter needs a value as a placeholder too.
  DbResult<ProcedureCallResult> call(const std::string& name, std::vector<CellValue> values,
                                     std::vector<std::string> modes, bool rollback = false) {
    return engine_.call_procedure(h_, db_, name, values, modes, rollback);
  }
  // The condition is pasted in as SQL. A result without rows gives -1, which no expected count can
  // equal.
  std::int64_t count(const std::string& where) {
    auto r = query("SELECT COUNT(*) FROM log_t WHERE " + where);
    return r.rows.empty() ? -1 : std::get<std::int64_t>(r.rows[0][0]);
  }
};

TEST_F(MariadbProcedure, InOutAndInoutParameters) {
  // Modes compare in ASCII upper case; the decimal keeps its digits.
  auto r = call("p_io", {std::int64_t{5}, std::monostate{}, std::string("1.25")}, {"in", "Out", "inout"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->result_sets.empty());
  // Only OUT and INOUT parameters are returned, in declaration order, so index 0 is b ("a=5") and
  // index 1 is c (1.25 * 2 = 2.50).
  ASSERT_EQ(r->output_parameters.size(), 2u);
  EXPECT_EQ(std::get<std::string>(r->output_parameters[0]), "a=5");
  EXPECT_EQ(std::get<std::string>(r->output_parameters[1]), "2.50");
  EXPECT_FALSE(r->rollback_status);

  // The name is passed raw; the engine has to double the backtick itself.
  auto none = call("p`q", {}, {});
  ASSERT_TRUE(none) << none.error().message();
  ASSERT_EQ(none->result_sets.size(), 1u);
  EXPECT_EQ(std::get<std::string>(none->result_sets[0].rows[0][0]), "quoted");
  EXPECT_TRUE(none->output_parameters.empty());
}

TEST_F(MariadbProcedure, EveryResultSetWithRows) {
  auto r = call("p_sets", {}, {});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->result_sets.size(), 2u);  // the empty SELECT leaves no set
  const auto& a = r->result_sets[0];
  ASSERT_EQ(a.columns.size(), 2u);
  EXPECT_EQ(a.columns[1].name, "y");
  // For a SELECT this is the number of rows in the set, here one.
  EXPECT_EQ(a.affected_rows, 1u);
  EXPECT_EQ(a.execution_time_ms, 0u);
  const auto& b = r->result_sets[1];
  ASSERT_EQ(b.columns.size(), 1u);
  EXPECT_EQ(b.columns[0].name, "z");
  EXPECT_EQ(b.rows.size(), 2u);
}

TEST_F(MariadbProcedure, RollbackOption) {
  auto rolled = call("p_write", {std::string("w")}, {"IN"}, true);
  ASSERT_TRUE(rolled) << rolled.error().message();
  EXPECT_EQ(rolled->rollback_status, "rolled_back");
  // The count covers 'w' and 'w2' and is reported although both rows are then undone.
  EXPECT_EQ(rolled->affected_rows, 2u);
  EXPECT_EQ(count("v LIKE 'w%'"), 0);

  // The three calls share log_t, so each uses its own letter and the counts don't mix.
  auto kept = call("p_write", {std::string("k")}, {"IN"}, false);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->rollback_status);
  EXPECT_EQ(count("v LIKE 'k%'"), 2);

  // The procedure's own COMMIT leaves nothing to roll back. The call still succeeds, the status
  // says that the transaction ended, and the row stays.
  auto ended = call("p_commit", {std::string("c")}, {"IN"}, true);
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(ended->rollback_status, "transaction_ended");
  EXPECT_EQ(count("v = 'c'"), 1);
}

// p_leave_open starts a transaction and never commits. The call itself succeeds without the
// rollback option, but the inserted row must not outlive it.
TEST_F(MariadbProcedure, ATransactionLeftOpenDiesWithTheCall) {
  auto r = call("p_leave_open", {std::string("open")}, {"IN"});
  ASSERT_TRUE(r) << r.error().message();
  // The connection went back to the pool: whatever it held open is gone,
  // and the next caller, on whichever connection, is not inside it.
  EXPECT_EQ(count("v = 'open'"), 0);
  auto again = call("p_write", {std::string("after")}, {"IN"}, true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->rollback_status, "rolled_back");
}

TEST_F(MariadbProcedure, Refusals) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<CellValue> values;
    std::vector<std::string> modes;
    bool rollback;
    // The full expected message. %DB% stands for the database name, which is known only at run
    // time.
    std::string error;
  };
  // The first three cases expect messages without a MySQL error number, unlike the last two, which
  // carry the server's 1305. Modes are not trimmed: the double blank in "modu:  IN" is the
  // message's own blank followed by the one in the mode. The missing procedure must give the same
  // text with and without rollback.
  const Case cases[] = {
      {"counts differ", "p_io", {std::int64_t{1}, std::int64_t{2}}, {"IN", "OUT", "INOUT"}, false,
       "Sorgu çalıştırılamadı: Procedure parametre değerleri ile modlarının sayısı eşleşmiyor."},
      {"a blank before the mode", "p_io", {std::int64_t{1}}, {" IN"}, false,
       "Sorgu çalıştırılamadı: Desteklenmeyen procedure parametre modu:  IN"},
      {"an empty mode", "p_io", {std::int64_t{1}}, {""}, false,
       "Sorgu çalıştırılamadı: Desteklenmeyen procedure parametre modu: "},
      {"no such procedure", "p_missing", {}, {}, false,
       "Sorgu çalıştırılamadı: Procedure çağrısı başarısız (MySQL error 1305, SQLSTATE 42000): PROCEDURE "
       "%DB%.p_missing does not exist"},
      {"no such procedure, rolled back", "p_missing", {}, {}, true,
       "Sorgu çalıştırılamadı: Procedure çağrısı başarısız (MySQL error 1305, SQLSTATE 42000): PROCEDURE "
       "%DB%.p_missing does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = call(c.name, c.values, c.modes, c.rollback);
    // Has to stop the test, since reading error() from a successful result would not be valid.
    ASSERT_FALSE(r);
    std::string want = c.error;
    // Replaces one occurrence, and 4 is the length of %DB%.
    if (auto at = want.find("%DB%"); at != std::string::npos) want.replace(at, 4, db_);
    EXPECT_EQ(r.error().message(), want);
  }
}

}  // namespace
}  // namespace dv::db
