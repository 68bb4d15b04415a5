/*
 * Runs the SQL that the query builder generates for PostgreSQL through psql and compares the
 * printed rows with the expectations of the shared fixture. Each test gets a database named after
 * the process id, filled with the fixture's tables in SetUp and dropped in TearDown. Statements
 * travel from the builder through run to run_in, which starts one psql process per call, so no
 * session state carries from one call to the next. The view and function tests also run the
 * replacing form repeatedly, to show that it works over an existing object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "query_builder/ddl.h"
#include "query_builder/generate.h"
#include "query_builder/params.h"
#include "support/process.h"
#include "support/qb_fixture.h"
#include "support/test_servers.h"

namespace dv::query_builder {
namespace {

namespace fx = dv::test::qb;

// The builder's statements run by psql in a database of their own.
class PostgresQueryBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
    DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
    DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
    DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
    DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
    // Rows come out bare, split by tabs, with NULL spelled out, which is the form the expected
    // texts have. ON_ERROR_STOP turns an SQL error into a nonzero exit code. The list ends in -d,
    // so run_in must append the database name next.
    base_ = {"psql", "-X", "-q", "-A", "-t", "-F", "\t", "-P", "null=NULL", "-v", "ON_ERROR_STOP=1",
             "-h", host, "-p", port, "-U", user, "-d"};
    env_ = {"PGPASSWORD=" + password, "PGCLIENTENCODING=UTF8"};
    admin_db_ = database;
    // Both statements go through the admin database, as a session cannot drop the database it is
    // in. template0 accepts an encoding that differs from the server's default.
    run_in(admin_db_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE);");
    run_in(admin_db_, "CREATE DATABASE " + db_ + " ENCODING 'UTF8' TEMPLATE template0;");
    // Set before the fixture loads, so a failed load is still cleaned up. It stays false when
    // SetUp skips, and TearDown then starts no psql.
    ready_ = true;
    run(fx::fixture_sql(QbDialect::Postgres));
  }
  void TearDown() override {
    if (ready_) run_in(admin_db_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE);");
  }

  std::string run_in(const std::string& database, const std::string& sql) {
    auto argv = base_;
    argv.push_back(database);
    const auto r = dv::test::run_process(argv, sql, env_);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  std::string run(const std::string& sql) { return run_in(db_, sql + ";\n"); }
  fx::RunSql runner() {
    return [this](const std::string& sql) { return run(sql); };
  }

  std::vector<std::string> base_, env_;
  std::string admin_db_;
  std::string db_ = "dv_qb_" + std::to_string(getpid());
  bool ready_ = false;
};

// Without its GROUP BY PostgreSQL refuses the big spenders' query.
TEST_F(PostgresQueryBuilder, SelectsInEveryModeWithRightAndFullJoins) {
  fx::expect_selects(QbDialect::Postgres, runner(), true);
}

TEST_F(PostgresQueryBuilder, BoundTextsSelectTheirRow) { fx::expect_bound_texts(QbDialect::Postgres, runner()); }

TEST_F(PostgresQueryBuilder, ViewsCreatedTwiceAndSelected) {
  for (const char* mode : {"rows", "json"}) {
    const QueryModel m = fx::model(fx::totals_json(mode));
    run("CREATE SCHEMA IF NOT EXISTS \"sa'les\"");
    // The quote in the schema and the backtick in the view name must pass through unchanged inside
    // double quotes.
    run(build_view_ddl(m, QbDialect::Postgres, std::string("sa'les"), "tot`als", false).value().at(0));
    const auto replace = build_view_ddl(m, QbDialect::Postgres, std::string("sa'les"), "tot`als", true).value();
    ASSERT_EQ(replace.size(), 1u);
    run(replace[0]);
    // The first run replaces the view made by the plain create, the second one made by the
    // replacing form.
    run(replace[0]);
    const std::string rows = run("SELECT * FROM \"sa'les\".\"tot`als\"");
    if (std::string(mode) == "rows") EXPECT_EQ(rows, fx::kTotalsRows);
    else EXPECT_EQ(fx::json_lines(rows), fx::kTotalsJson);
    run("DROP VIEW \"sa'les\".\"tot`als\"");
  }
}

TEST_F(PostgresQueryBuilder, FunctionsSelectedInEveryMode) {
  // The default carries blanks around the number and must still work as 60.
  const std::vector<ProcParam> params = {{"minTotal", "integer", std::string(" 60 ")}};
  for (const char* mode : {"rows", "json", "json_array"}) {
    const QueryModel m = fx::model(fx::totals_json(mode, "{{minTotal}}"));
    const auto create = build_procedure_ddl(m, QbDialect::Postgres, std::nullopt, "tot'als", params, false).value();
    ASSERT_EQ(create.size(), 1u);
    run(create[0]);
    const auto replace = build_procedure_ddl(m, QbDialect::Postgres, std::nullopt, "tot'als", params, true).value();
    ASSERT_EQ(replace.size(), 2u);
    // Both statements go in order in one psql run, and the second round meets the function that
    // the first one left.
    for (int i = 0; i < 2; ++i) run(replace[0] + ";\n" + replace[1]);
    // The default stands in for a missing argument.
    const std::string by_default = run("SELECT * FROM \"tot'als\"()");
    // 150 leaves out every total but O'Brien's 200, while the default of 60 keeps all the expected
    // rows.
    const std::string at_150 = run("SELECT * FROM \"tot'als\"(150)");
    const nlohmann::json only_obrien =
        nlohmann::json::parse(R"([{"full`name": "O'Brien", "count_id": 1, "tot'al": 200}])");
    if (std::string(mode) == "rows") {
      EXPECT_EQ(by_default, fx::kTotalsRows);
      EXPECT_EQ(at_150, "O'Brien\t1\t200\n");
    } else if (std::string(mode) == "json") {
      EXPECT_EQ(fx::json_lines(by_default), fx::kTotalsJson);
      EXPECT_EQ(fx::json_lines(at_150), only_obrien);
    } else {
      // In this mode the function returns a single row holding the whole array, so reading the
      // output line by line wraps it in one more array.
      EXPECT_EQ(fx::json_lines(by_default), nlohmann::json::array({fx::kTotalsJson}));
      EXPECT_EQ(fx::json_lines(at_150), nlohmann::json::array({only_obrien}));
    }
    // A name without arguments works as long as one function bears it, so an overload left behind
    // by the replacing runs would fail here.
    run("DROP FUNCTION \"tot'als\"");
  }
}

TEST_F(PostgresQueryBuilder, CatalogQueriesListTablesColumnsAndKeys) { fx::expect_catalog(QbDialect::Postgres, runner()); }

}  // namespace
}  // namespace dv::query_builder
