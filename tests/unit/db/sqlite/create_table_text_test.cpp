// A generated column's expression found in CREATE TABLE texts written as
// people write them: quoted names, comments, strings and nested
// parentheses that must not end the expression or the list.
#include <gtest/gtest.h>

#include "db/sqlite/create_table_text.h"

namespace dv::db::sqlite {
namespace {

TEST(SqliteCreateTableText, GeneratedColumnExpression) {
  struct Case {
    const char* sql;
    const char* column;
    std::optional<std::string> expression;
  };
  const Case cases[] = {
      {"CREATE TABLE t (a INT, b INT AS (a + 1))", "b", "a + 1"},
      {"CREATE TABLE t (a INT, b INT GENERATED ALWAYS AS (a * (a - 1)) STORED)", "B", "a * (a - 1)"},
      {"CREATE TABLE t (a TEXT, b AS ('),(' || a))", "b", "'),(' || a"},
      {"CREATE TABLE \"t(\" (\"a b\" INT, [c d] AS (\"a b\"), `e` AS ([c d]))", "c d", "\"a b\""},
      {"CREATE TABLE t (\"q\"\"x\" AS (1), y AS (2))", "q\"x", "1"},
      {"CREATE TABLE t (\"q\"\"x\" AS (1), y AS (2))", "y", "2"},
      {"CREATE TABLE t (a INT, -- b AS (9)\n b AS /* c */ (a))", "b", "a"},
      {"CREATE TABLE t (a INT DEFAULT (1), b INT CHECK (b > 0) AS (a))", "b", "a"},
      // The name inside another column's definition or a constraint is not
      // that column.
      {"CREATE TABLE t (a INT AS (b), b INT)", "b", std::nullopt},
      {"CREATE TABLE t (a INT, CHECK (a AS (1)))", "a", std::nullopt},
      {"CREATE TABLE t (a INT, b INT)", "b", std::nullopt},
      {"CREATE TABLE t (a INT, b AS (a", "b", std::nullopt},
      {"", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(generated_column_expression(c.sql, c.column), c.expression);
  }
}

}  // namespace
}  // namespace dv::db::sqlite
