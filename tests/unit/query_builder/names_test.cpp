/*
 * Checks the string helpers behind SQL names and layout: quoting by dialect, schema prefixes, the
 * names of output columns and the indenting of text. The comparisons are exact, so blanks count.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/quoting/quoting.h"
#include "query_builder/qb_names.h"

namespace dv::query_builder {
namespace {

// Only the closing quote character is doubled: for SQL Server a]b becomes [a]]b] while a[b keeps
// its single bracket. Blanks stay, and an empty name still gets its quotes.
TEST(QbNames, QuotingByDialect) {
  struct Case {
    QbDialect dialect;
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {QbDialect::Mssql, "a]b", "[a]]b]"},     {QbDialect::Mssql, "a[b", "[a[b]"},
      {QbDialect::Postgres, "a\"b", "\"a\"\"b\""}, {QbDialect::Sqlite, "a\"b", "\"a\"\"b\""},
      {QbDialect::Oracle, "a\"b", "\"a\"\"b\""},   {QbDialect::Mysql, "a`b", "`a``b`"},
      {QbDialect::Mariadb, "a`b", "`a``b`"},       {QbDialect::Mysql, "a\"]b", "`a\"]b`"},
      {QbDialect::Postgres, "", "\"\""},           {QbDialect::Mssql, " x ", "[ x ]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db::quote_identifier_by_family(quoting_family(c.dialect), c.text), c.quoted) << c.text;
}

// The schema is trimmed and a blank one counts as none, but the object name keeps its blanks.
TEST(QbNames, QualifiedNames) {
  EXPECT_EQ(qualified_qb_name(QbDialect::Postgres, std::string("  sales "), " v "), "\"sales\".\" v \"");
  EXPECT_EQ(qualified_qb_name(QbDialect::Postgres, std::string("   "), "v"), "\"v\"");
  EXPECT_EQ(qualified_qb_name(QbDialect::Mssql, std::nullopt, "v"), "[v]");
  EXPECT_EQ(qualified_qb_name(QbDialect::Mysql, std::string("s"), "v"), "`s`.`v`");
}

// A trimmed, non-blank alias wins; otherwise the aggregate's name, an underscore and the untrimmed
// column are joined.
TEST(QbNames, OutputNames) {
  SelectColumn c;
  c.column = " price ";
  EXPECT_EQ(output_column_name(c), " price ");
  c.aggregate = AggregateFn::Avg;
  c.alias = "   ";
  EXPECT_EQ(output_column_name(c), "avg_ price ");
  c.column = "customer_id";
  c.aggregate = AggregateFn::CountDistinct;
  EXPECT_EQ(output_column_name(c), "count_distinct_customer_id");
  c.alias = "  total ";
  EXPECT_EQ(output_column_name(c), "total");

  SelectColumn hidden;
  hidden.column = "h";
  hidden.output = false;
  SelectColumn plain;
  plain.column = "x";
  EXPECT_EQ(output_column_names({c, hidden, plain}), (std::vector<std::string>{"total", "x"}));
}

// A final line break opens no further line, CRLF becomes LF, and a lone CR is ordinary text. Empty
// text stays empty, yet a single break counts as one blank line and is indented.
TEST(QbNames, IndentLines) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* indented;
  };
  const Case cases[] = {
      {"a\r\nb\n", 4, "    a\n    b"},
      {"a\n\nb", 4, "    a\n    \n    b"},
      {"", 4, ""},
      {"\n", 2, "  "},
      {"a\rb", 2, "  a\rb"},
      {"x\ny", 8, "        x\n        y"},
  };
  for (const auto& c : cases) EXPECT_EQ(indent_lines(c.text, c.width), c.indented) << c.text;
}

}  // namespace
}  // namespace dv::query_builder
