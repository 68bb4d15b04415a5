/*
 * Runs the SQL the query builder generates through the sqlite3 shell and checks the rows it
 * prints. SetUp fills a database file of the test's own, and each run() is a new shell process, so
 * only what that file stores passes from one call to the next. The shared checks reach the shell
 * through the callback from runner().
 */
#include <gtest/gtest.h>

#include <string>

#include "query_builder/ddl.h"
#include "query_builder/generate.h"
#include "query_builder/params.h"
#include "support/process.h"
#include "support/qb_fixture.h"
#include "support/temp_dir.h"

namespace dv::query_builder {
namespace {

namespace fx = dv::test::qb;

// The builder's statements run by the sqlite3 shell on the fixture's file.
class SqliteQueryBuilder : public ::testing::Test {
 protected:
  void SetUp() override { run(fx::fixture_sql(QbDialect::Sqlite)); }

  // The -bail option makes an SQL error end the shell with a non-zero exit code. The added
  // semicolon ends a statement that comes without one.
  std::string run(const std::string& sql) {
    const auto r = dv::test::run_process(
        {"sqlite3", "-batch", "-bail", "-noheader", "-separator", "\t", "-nullvalue", "NULL", file_}, sql + ";\n");
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  fx::RunSql runner() {
    return [this](const std::string& sql) { return run(sql); };
  }

  dv::test::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::string file_ = (dir_.path() / "qb.db").string();
};

TEST_F(SqliteQueryBuilder, SelectsInEveryModeWithRightAndFullJoins) {
  fx::expect_selects(QbDialect::Sqlite, runner(), true);
}

TEST_F(SqliteQueryBuilder, BoundTextsSelectTheirRow) { fx::expect_bound_texts(QbDialect::Sqlite, runner()); }

TEST_F(SqliteQueryBuilder, ViewsCreatedTwiceAndSelected) {
  for (const char* mode : {"rows", "json"}) {
    auto once = build_view_ddl(fx::model(fx::totals_json(mode)), QbDialect::Sqlite, std::nullopt, "tot`als", false);
    auto again = build_view_ddl(fx::model(fx::totals_json(mode)), QbDialect::Sqlite, std::nullopt, "tot`als", true);
    ASSERT_TRUE(once && again);
    ASSERT_EQ(again->size(), 2u);
    run(once->at(0));
    // The replacing form is two statements, run twice: first over the view that once made, then
    // over its own.
    for (int i = 0; i < 2; ++i) run(again->at(0) + ";\n" + again->at(1));
    const std::string rows = run("SELECT * FROM \"tot`als\"");
    if (std::string(mode) == "rows") EXPECT_EQ(rows, fx::kTotalsRows);
    else EXPECT_EQ(fx::json_lines(rows), fx::kTotalsJson);
    run("DROP VIEW \"tot`als\"");
  }
}

TEST_F(SqliteQueryBuilder, CatalogQueriesListTablesColumnsAndKeys) { fx::expect_catalog(QbDialect::Sqlite, runner()); }

}  // namespace
}  // namespace dv::query_builder
