// The catalog query texts of every family, with and without a scope.
#include "schema_live/catalog_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/files.h"

namespace dv::schema_live {
namespace {

// The query builder is checked in two ways: whole texts against golden files, and single rules
// such as names, flags and filter placement by direct assertions. This helper renders a query list
// as one SQL script, with each name and optional mark in a comment line, so a golden file also
// pins the order and the flags. It adds the semicolons itself because the queries come without
// them.
std::string script(const std::vector<IntrospectionQuery>& queries) {
  std::string out;
  for (const auto& q : queries) out += "-- " + q.name + (q.optional ? " (optional)" : "") + "\n" + q.sql + ";\n\n";
  return out;
}

// One file per family and scope. Run with DV_UPDATE_GOLDEN=1 to rewrite
// the files after a deliberate change.
TEST(IntrospectionQueries, GoldenTextsPerFamilyUnscopedAndScoped) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/unit/schema_live/golden";
  for (const char* dialect : {"mysql", "mariadb", "postgres", "mssql"}) {
    for (bool scoped : {false, true}) {
      // The scoped names hold a quote and a backslash on purpose, so that the golden files record
      // how each family escapes them in a string literal.
      const auto queries = build_introspection_queries(dialect, scoped ? std::vector<std::string>{"O'Brien", "a\\b"}
                                                                       : std::vector<std::string>{});
      ASSERT_EQ(queries.size(), 5u) << dialect;
      // For mysql this gives mysql.sql without a scope and mysql_scoped.sql with one.
      const auto file = dir / (std::string(dialect) + (scoped ? "_scoped" : "") + ".sql");
      const std::string text = script(queries);
      // In an update run the file is rewritten first, so the comparison below then reads the new
      // text.
      if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
      EXPECT_EQ(text, dv::test::read_file(file)) << file;
    }
  }
}

TEST(IntrospectionQueries, NamesOrderAndOptionalFlags) {
  // Each family has exactly one query that may fail, and it is not the same one: the checks for
  // MySQL and MariaDB, the table options for the other two.
  const std::vector<std::pair<const char*, const char*>> optional_one = {
      {"mysql", "checks"}, {"mariadb", "checks"}, {"postgres", "table_options"}, {"mssql", "table_options"}};
  for (const auto& [dialect, optional] : optional_one) {
    const auto queries = build_introspection_queries(dialect, {});
    std::vector<std::string> names;
    for (const auto& q : queries) {
      names.push_back(q.name);
      EXPECT_EQ(q.optional, q.name == optional) << dialect << " " << q.name;
      EXPECT_FALSE(q.sql.ends_with(";"));
    }
    // Other tests pick queries by position, such as index 3 for the checks, so this order is
    // relied on beyond this test.
    EXPECT_EQ(names, (std::vector<std::string>{"columns", "indexes", "foreign_keys", "checks", "table_options"}));
  }
}

TEST(IntrospectionQueries, MariadbDiffersFromMysqlOnlyInTheChecksText) {
  const auto my = build_introspection_queries("mysql", {"t"});
  const auto maria = build_introspection_queries("mariadb", {"t"});
  // The two sides of the comparison are booleans: the texts must be equal for every query but
  // "checks", and must differ for that one.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(my[i].sql == maria[i].sql, my[i].name != "checks") << my[i].name;
}

TEST(IntrospectionQueries, OnlyTheExactFamilyNamesHaveQueries) {
  // Case and aliases are not normalised: "MySQL" and "postgresql" give an empty list just as an
  // unknown name does, so callers must pass the exact dialect.
  for (const char* name : {"MySQL", "postgresql", "sqlserver", "sqlite", "", "oracle"})
    EXPECT_TRUE(build_introspection_queries(name, {}).empty()) << name;
}

TEST(IntrospectionQueries, ScopeFilterNamesEachQuerysOwnTableColumn) {
  const auto q = build_introspection_queries("mysql", {"orders", "items"});
  // Searching through to ORDER BY shows that the filter closes the WHERE clause; placed any later
  // it would not be valid SQL.
  EXPECT_NE(q[0].sql.find("WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME IN ('orders', 'items')\nORDER BY"),
            std::string::npos);
  // Index 2 is the foreign keys query, where the table column has another alias than in the
  // columns query: k instead of c.
  EXPECT_NE(q[2].sql.find("AND k.TABLE_NAME IN ('orders', 'items')\nORDER BY"), std::string::npos);
  const auto pg = build_introspection_queries("postgres", {"x"});
  EXPECT_NE(pg[2].sql.find("AND cc.relname IN ('x')\nORDER BY"), std::string::npos);
  const auto ms = build_introspection_queries("mssql", {"x"});
  // The constant 1=1 gives the query a WHERE clause even without a scope, so the filter can be
  // added with AND. The names are written as N'' literals, which keep Unicode characters in SQL
  // Server.
  EXPECT_NE(ms[2].sql.find("WHERE 1=1 AND pt.name IN (N'x')\nORDER BY"), std::string::npos);
}

}  // namespace
}  // namespace dv::schema_live
