/*
 * Runs generated SELECT, view and procedure statements through the mariadb command-line client and
 * compares what it prints with expected rows or JSON. Each test gets a fresh database filled from
 * the shared fixture, and drops it afterwards. Statements go to the client on standard input,
 * either as one plain statement or as a routine script with its own delimiter. The test bodies
 * mostly loop over both dialects against the same server, so whatever one pass creates must be
 * dropped before the next.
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

// The builder's statements run by the mariadb client, for both MySQL
// dialects, in a database of their own.
class MariadbQueryBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    // Batch, raw and no column names make the output bare tab-separated rows without escapes, so
    // tests can compare it directly with text such as "O'Brien\t1\t200\n".
    base_ = {"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u", user,
             "--batch", "--raw", "--skip-column-names", "--default-character-set=utf8mb4"};
    env_ = {"MYSQL_PWD=" + password};
    run_in({}, "DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4;");
    // Set before the fixture loads, so TearDown still drops the database if loading fails.
    ready_ = true;
    run(fx::fixture_sql(QbDialect::Mariadb));
  }
  void TearDown() override {
    if (ready_) run_in({}, "DROP DATABASE IF EXISTS " + db_ + ";");
  }

  // An empty database name leaves the argument out, which creating and dropping the database
  // itself needs. A failing client only records a test failure, and whatever it printed is still
  // returned.
  std::string run_in(const std::string& database, const std::string& sql) {
    auto argv = base_;
    if (!database.empty()) argv.push_back(database);
    const auto r = dv::test::run_process(argv, sql, env_);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  std::string run(const std::string& sql) { return run_in(db_, sql + ";\n"); }
  fx::RunSql runner() {
    return [this](const std::string& sql) { return run(sql); };
  }
  // A routine's statements, each ended for the client by "//".
  std::string run_routine(const std::vector<std::string>& statements) {
    // With "//" as delimiter, the semicolons inside a routine body don't end the statement early.
    std::string script = "DELIMITER //\n";
    for (const auto& s : statements) script += s + "\n//\n";
    return run_in(db_, script + "DELIMITER ;\n");
  }

  std::vector<std::string> base_, env_;
  // The process id keeps test processes running at once on one host out of each other's database.
  std::string db_ = "dv_qb_" + std::to_string(getpid());
  bool ready_ = false;
};

constexpr QbDialect kDialects[] = {QbDialect::Mysql, QbDialect::Mariadb};

// The derived tables of the JSON modes keep their order only with a limit,
// and without its GROUP BY the big spenders' query answers one arbitrary row.
TEST_F(MariadbQueryBuilder, SelectsInEveryMode) {
  for (QbDialect d : kDialects) fx::expect_selects(d, runner(), false);
}

TEST_F(MariadbQueryBuilder, BoundTextsSelectTheirRow) {
  for (QbDialect d : kDialects) fx::expect_bound_texts(d, runner());
}

TEST_F(MariadbQueryBuilder, ViewsCreatedTwiceAndSelected) {
  for (QbDialect d : kDialects) {
    for (const char* mode : {"rows", "json_array"}) {
      const QueryModel m = fx::model(fx::totals_json(mode));
      // Plain create needs the name to be free, hence the DROP closing each pass. The replacing
      // form then runs twice over an existing view.
      run(build_view_ddl(m, d, std::nullopt, "tot`als", false).value().at(0));
      const auto replace = build_view_ddl(m, d, std::nullopt, "tot`als", true).value();
      ASSERT_EQ(replace.size(), 1u);
      run(replace[0]);
      run(replace[0]);
      const std::string rows = run("SELECT * FROM `tot``als`");
      if (std::string(mode) == "rows") EXPECT_EQ(rows, fx::kTotalsRows);
      else EXPECT_EQ(fx::json_lines(rows), nlohmann::json::array({fx::kTotalsJson}));
      run("DROP VIEW `tot``als`");
    }
  }
}

TEST_F(MariadbQueryBuilder, ProceduresCalledInEveryMode) {
  const std::vector<ProcParam> params = {{"minTotal", "INT", std::string("60")}};
  for (QbDialect d : kDialects) {
    for (const char* mode : {"rows", "json", "json_array"}) {
      const QueryModel m = fx::model(fx::totals_json(mode, "{{ minTotal }}"));
      run_routine(build_procedure_ddl(m, d, std::nullopt, "tot'als", params, false).value());
      const auto replace = build_procedure_ddl(m, d, std::nullopt, "tot'als", params, true).value();
      run_routine(replace);
      run_routine(replace);
      const std::string at_60 = run("CALL `tot'als`(60)");
      // A minimum of 150 leaves one row, O'Brien with 200, which shows the argument reaches the
      // query.
      const std::string at_150 = run("CALL `tot'als`(150)");
      if (std::string(mode) == "rows") {
        EXPECT_EQ(at_60, fx::kTotalsRows);
        EXPECT_EQ(at_150, "O'Brien\t1\t200\n");
      } else if (std::string(mode) == "json") {
        EXPECT_EQ(fx::json_lines(at_60), fx::kTotalsJson);
      } else {
        EXPECT_EQ(fx::json_lines(at_60), nlohmann::json::array({fx::kTotalsJson}));
        // The outer array holds the output lines, the inner one is the single row's own JSON
        // array.
        EXPECT_EQ(fx::json_lines(at_150), nlohmann::json::parse(R"([[{"full`name": "O'Brien", "count_id": 1, "tot'al": 200}]])"));
      }
      run("DROP PROCEDURE `tot'als`");
    }
  }
}

TEST_F(MariadbQueryBuilder, CatalogQueriesListTablesColumnsAndKeys) { fx::expect_catalog(QbDialect::Mariadb, runner()); }

}  // namespace
}  // namespace dv::query_builder
