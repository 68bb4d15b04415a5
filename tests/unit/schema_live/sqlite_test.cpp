// SQLite's listing and PRAGMA answers, made up here, read into the model.
#include "schema_live/sqlite_schema.h"

#include <gtest/gtest.h>

#include "rows.h"
#include "schema_live/sqlite_create_text.h"
#include "support/scripted_session.h"

namespace dv::schema_live {
namespace {

using namespace testing;
using dv::test::result_of;
namespace sc = dv::schema_core;

dv::db::QueryResult listing(std::vector<std::pair<std::string, std::string>> tables) {
  std::vector<dv::db::Row> rows;
  for (auto& [name, sql] : tables) rows.push_back({T(name), T(sql)});
  return result_of({"name", "sql"}, std::move(rows));
}

// cid, name, type, notnull, dflt_value, pk, hidden
dv::db::QueryResult xinfo(std::vector<dv::db::Row> rows) {
  return result_of({"cid", "name", "type", "notnull", "dflt_value", "pk", "hidden"}, std::move(rows));
}
// The cells follow the label order of `xinfo`, so the two must change together. `cid` is 0 in each
// row, so no expectation can rest on it. A default of N means the column has none, unlike the text
// "NULL". For `hidden`, SQLite uses 0 for an ordinary column, 2 for a virtual generated one and 3
// for a stored one.
dv::db::Row xcol(std::string name, std::string type, int notnull, CellValue def, int pk, int hidden = 0) {
  return {I(0), T(std::move(name)), T(std::move(type)), I(notnull), std::move(def), I(pk), I(hidden)};
}

// Returns a reference into the schema, which must outlive its use. EXPECT_EQ does not leave the
// function, so an empty list falls back to a static empty table instead of calling `front()` on
// nothing.
const sc::Table& only_table(const sc::Schema& s) {
  EXPECT_EQ(s.tables.size(), 1u);
  static const sc::Table none;
  return s.tables.empty() ? none : s.tables.front();
}

TEST(SqliteMapper, TableOptionsFromTheCreateText) {
  // The flags are expected without rowid first, then strict. Letter case does not matter, and a
  // column that happens to be named `strict` does not make the table strict.
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      {"CREATE TABLE t (a INTEGER PRIMARY KEY) WITHOUT ROWID, STRICT", true, true},
      {"create table t (a integer primary key) without rowid, strict", true, true},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY) WITHOUT  ROWID", false, false},
      {"CREATE TABLE t (strict INTEGER)", false, false},
      {"CREATE TABLE t (a) STRICT", false, true},
  };
  for (const auto& [sql, without_rowid, strict] : cases) {
    SqliteAnswers answers;
    // The column answer is the same for each case, so only the CREATE text can change the two
    // flags.
    answers["t"]["table_xinfo"] = xinfo({xcol("a", "INTEGER", 0, N, 1)});
    const auto s = introspect_sqlite("main", listing({{"t", sql}}), answers);
    const sc::Table& t = only_table(s);
    EXPECT_EQ(t.without_rowid, without_rowid) << sql;
    EXPECT_EQ(t.strict, strict) << sql;
  }
}

TEST(SqliteMapper, ColumnsDefaultsKeysAndGeneratedColumns) {
  // The text is full of traps for a simple search: doubled quotes inside names, a closing
  // parenthesis inside the default 'a)s', and ` AS (x)` inside a string within the expression of
  // g2.
  const std::string create =
      "CREATE TABLE \"we\"\"ird\" (zeta TEXT DEFAULT 'a)s', alpha INTEGER PRIMARY KEY, Beta, \"n\"\"x\" INT NOT NULL,"
      " d DEFAULT NULL, ts TEXT DEFAULT CURRENT_TIMESTAMP,"
      " g1 INT GENERATED ALWAYS AS (alpha * 2) VIRTUAL, g2 TEXT AS (upper(zeta) || ' AS (x)') STORED)";
  SqliteAnswers answers;
  // Answers are keyed by the plain table name, with its quotes already undone, just as the listing
  // gives it. The generated columns carry no expression here, so that has to come from the CREATE
  // text.
  answers["we\"ird"]["table_xinfo"] = xinfo({
      xcol("zeta", "TEXT", 0, T("'a)s'"), 0),
      xcol("alpha", "INTEGER", 0, N, 1),
      xcol("Beta", "", 0, N, 0),
      xcol("n\"x", "INT", 1, N, 0),
      xcol("d", "", 0, T("NULL"), 0),
      xcol("ts", "TEXT", 0, T("CURRENT_TIMESTAMP"), 0),
      xcol("g1", "INT", 0, N, 0, 2),
      xcol("g2", "TEXT", 0, N, 0, 3),
  });
  const auto s = introspect_sqlite("", listing({{"we\"ird", create}}), answers);
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.dialect, "sqlite");
  const sc::Table& t = only_table(s);
  EXPECT_EQ(t.id, "tbl:we\"ird");
  // Columns come out sorted by name in byte order, where capitals precede small letters: `Beta` is
  // declared third but stands first. It has no declared type and reads as text.
  EXPECT_EQ(t.columns[0].id, "col:we\"ird.Beta");
  // The rowid alias is NOT NULL whether or not it says so.
  EXPECT_EQ(column_lines(t), (std::vector<std::string>{
                                 "Beta: text",
                                 "alpha: int32 NOT NULL AUTO",
                                 "d: text DEFAULT null",
                                 "g1: int32 AS alpha * 2",
                                 "g2: text AS upper(zeta) || ' AS (x)' STORED",
                                 "n\"x: int32 NOT NULL",
                                 "ts: text DEFAULT CURRENT_TIMESTAMP",
                                 "zeta: text DEFAULT 'a)s'",
                             }));
  EXPECT_EQ(summary(*t.primary_key), "<none>(alpha)");
}

TEST(SqliteMapper, WhichKeysAreAutoIncrementAndNotNull) {
  struct Case {
    std::string create;
    std::vector<dv::db::Row> columns;
    std::vector<std::string> expected;
  };
  // In each case the `notnull` answer is 0, so NOT NULL can come only from the key rules. A lone
  // integer key is AUTO, but an integer inside a two-column key is not. WITHOUT ROWID makes both
  // key columns NOT NULL.
  const std::vector<Case> cases = {
      // INT is no rowid alias: its key may hold NULL.
      {"CREATE TABLE t (a INT PRIMARY KEY)", {xcol("a", "INT", 0, N, 1)}, {"a: int32 AUTO"}},
      {"CREATE TABLE t (a TEXT PRIMARY KEY)", {xcol("a", "TEXT", 0, N, 1)}, {"a: text"}},
      {"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (b, a))",
       {xcol("a", "INTEGER", 0, N, 2), xcol("b", "INTEGER", 0, N, 1)},
       {"a: int32", "b: int32"}},
      {"CREATE TABLE t (a TEXT, b INTEGER, PRIMARY KEY (a, b)) WITHOUT ROWID",
       {xcol("a", "TEXT", 0, N, 1), xcol("b", "INTEGER", 0, N, 2)},
       {"a: text NOT NULL", "b: int32 NOT NULL"}},
  };
  for (const auto& c : cases) {
    SqliteAnswers answers;
    answers["t"]["table_xinfo"] = xinfo(c.columns);
    const auto s = introspect_sqlite("x", listing({{"t", c.create}}), answers);
    EXPECT_EQ(column_lines(only_table(s)), c.expected) << c.create;
  }
  SqliteAnswers answers;
  // The `pk` value is the column's place in the key, not a flag: a has 2 and b has 1, so the key
  // reads (b,a) although a comes first in the rows.
  answers["t"]["table_xinfo"] = xinfo({xcol("a", "INTEGER", 0, N, 2), xcol("b", "INTEGER", 0, N, 1)});
  EXPECT_EQ(summary(*only_table(introspect_sqlite("x", listing({{"t", ""}}), answers)).primary_key), "<none>(b,a)");
}

TEST(SqliteMapper, ForeignKeysByIdAndSeqWithTheParentsKeyForMissingColumns) {
  SqliteAnswers answers;
  answers["parent"]["table_xinfo"] = xinfo({xcol("k1", "INTEGER", 1, N, 1), xcol("k2", "INTEGER", 1, N, 2)});
  answers["child"]["table_xinfo"] = xinfo({xcol("a", "INTEGER", 0, N, 0), xcol("b", "INTEGER", 0, N, 0)});
  // Rows are grouped by `id` and ordered by `seq`, whatever order they arrive in. For id 1 the
  // pair b to y (seq 1) comes before a to x (seq 0), yet the key must read (a,b) to (x,y). Id 0
  // has null in `to`, so the parent's primary key k1,k2 is used, found although the name is
  // spelled `Parent` here and `parent` in the listing. Id 2 names no parent table and is dropped.
  answers["child"]["foreign_keys"] = result_of(
      {"id", "seq", "table", "from", "to", "on_update", "on_delete", "match"},
      {
          {I(1), I(1), T("other"), T("b"), T("y"), T("NO ACTION"), T("CASCADE"), T("NONE")},
          {I(1), I(0), T("other"), T("a"), T("x"), T("NO ACTION"), T("CASCADE"), T("NONE")},
          {I(0), I(0), T("Parent"), T("a"), N, T("SET NULL"), T("RESTRICT"), T("NONE")},
          {I(0), I(1), T("Parent"), T("b"), N, T("SET NULL"), T("RESTRICT"), T("NONE")},
          {I(2), I(0), N, T("a"), T("x"), N, N, T("NONE")},
      });
  // The parent is listed after the child, so its key must be available before the child's foreign
  // keys are resolved.
  const auto s = introspect_sqlite("x", listing({{"child", ""}, {"parent", ""}}), answers);
  ASSERT_EQ(s.tables.size(), 2u);
  const sc::Table& child = s.tables[0];
  EXPECT_EQ(summaries(child.foreign_keys),
            (std::vector<std::string>{"<none>(a,b)->Parent(k1,k2) ON DELETE RESTRICT ON UPDATE SET NULL",
                                      "<none>(a,b)->other(x,y) ON DELETE CASCADE ON UPDATE NO ACTION"}));
  EXPECT_EQ(child.foreign_keys[0].id, "fk:child.0");
  EXPECT_EQ(child.foreign_keys[1].id, "fk:child.1");
}

TEST(SqliteMapper, IndexesFromTheListAndTheirInfo) {
  SqliteAnswers answers;
  auto& t = answers["t"];
  t["table_xinfo"] = xinfo({xcol("a", "INTEGER", 0, N, 1), xcol("b", "TEXT", 0, N, 0)});
  // The entry with origin `pk` is left out, since the primary key is held separately, while the
  // one with origin `u` stays as a unique index. `ix_noinfo` gets no `index_info` answer below and
  // is still kept, with an empty column list.
  t["index_list"] = result_of({"seq", "name", "unique", "origin", "partial"},
                              {
                                  {I(0), T("sqlite_autoindex_t_1"), I(1), T("pk"), I(0)},
                                  {I(1), T("sqlite_autoindex_t_2"), I(1), T("u"), I(0)},
                                  {I(2), T("ix_part"), I(0), T("c"), I(1)},
                                  {I(3), T("ix_marked"), I(0), T("c"), I(1)},
                                  {I(4), T("ix_expr"), I(0), T("c"), I(0)},
                                  {I(5), T("ix_noinfo"), I(0), T("c"), I(0)},
                              });
  const std::vector<std::string> info_labels = {"seqno", "cid", "name"};
  t["index_info:sqlite_autoindex_t_2"] = result_of(info_labels, {{I(0), I(1), T("b")}});
  // The rows are given in reverse: `seqno` 0 is b and 1 is a, so the index must read (b,a).
  t["index_info:ix_part"] = result_of(info_labels, {{I(1), I(0), T("a")}, {I(0), I(1), T("b")}});
  // This index is flagged partial but has no `index_sql` answer, so its condition is replaced by a
  // fixed placeholder and it still shows as partial.
  t["index_info:ix_marked"] = result_of(info_labels, {{I(0), I(1), T("b")}});
  // A `cid` of -2 with a null name marks an expression, not a column; it is skipped and only b
  // remains.
  t["index_info:ix_expr"] = result_of(info_labels, {{I(0), I(-2), N}, {I(1), I(1), T("b")}});
  // The condition starts after the WHERE keyword and runs to the end; the quoted 'WHERE' inside it
  // must not be taken for a second start.
  t["index_sql:ix_part"] =
      result_of({"sql"}, {{T("CREATE INDEX \"ix_part\" ON t (b, a) WHERE b <> 'WHERE' AND a > 0")}});
  const auto s = introspect_sqlite("x", listing({{"t", ""}}), answers);
  EXPECT_EQ(summaries(only_table(s).indexes), (std::vector<std::string>{
                                                  "sqlite_autoindex_t_2(b) UNIQUE",
                                                  "ix_part(b,a) WHERE b <> 'WHERE' AND a > 0",
                                                  "ix_marked(b) WHERE <kısmi index>",
                                                  "ix_expr(b)",
                                                  "ix_noinfo()",
                                              }));
  EXPECT_EQ(only_table(s).indexes[1].id, "idx:t.ix_part");
}

// A table needs both a listing entry and answers: a and c have no answers, and ghost has answers
// but is not listed, which leaves b alone.
TEST(SqliteMapper, OnlyListedTablesWithAnswersAndStableIds) {
  SqliteAnswers answers;
  answers["b"]["table_xinfo"] = xinfo({xcol("x", "INTEGER", 0, N, 0)});
  answers["ghost"]["table_xinfo"] = xinfo({xcol("x", "INTEGER", 0, N, 0)});
  const auto list = listing({{"a", ""}, {"b", ""}, {"c", ""}});
  const auto one = introspect_sqlite("x", list, answers);
  const auto two = introspect_sqlite("x", list, answers);
  ASSERT_EQ(one.tables.size(), 1u);
  EXPECT_EQ(one.tables[0].name, "b");
  // The schema id is new on each call while the tables compare equal, ids included, so a repeated
  // introspection can be matched table by table.
  EXPECT_NE(one.id, two.id);
  EXPECT_EQ(one.tables, two.tables);
  EXPECT_TRUE(introspect_sqlite("x", listing({}), {}).tables.empty());
}

TEST(SqliteCreateText, GeneratedExpressionsAndIndexWhere) {
  // Names appear in brackets, backquotes and bare. An AS with parentheses also turns up where it
  // defines no column: in a line comment, in a string inside a CHECK and in a table constraint.
  const std::string create =
      "CREATE TABLE [t] (\n  [a b] INT,\n  `c` AS (\"a b\" + 1), -- a comment with AS (x)\n"
      "  d TEXT CHECK (d <> 'as (y)') AS ( lower( d ) ) STORED,\n  e GENERATED ALWAYS AS (1) ,"
      " CONSTRAINT k CHECK (a AS (z)))";
  // The name is matched without regard to case, so `C` finds the backquoted `c`.
  EXPECT_EQ(sqlite_generated_expression(create, "C"), "\"a b\" + 1");
  // Blanks around the expression are trimmed and those inside it are kept.
  EXPECT_EQ(sqlite_generated_expression(create, "d"), "lower( d )");
  EXPECT_EQ(sqlite_generated_expression(create, "e"), "1");
  // A column that exists but is not generated gives the same empty result as a name that is not
  // there at all.
  EXPECT_EQ(sqlite_generated_expression(create, "a b"), std::nullopt);
  EXPECT_EQ(sqlite_generated_expression(create, "missing"), std::nullopt);
  // Quoted names containing the word `where` are not the keyword, and the condition is trimmed at
  // both ends.
  EXPECT_EQ(sqlite_index_where("CREATE INDEX \"where\" ON \"w where\" (a) WHERE  a IS NOT NULL "), "a IS NOT NULL");
  EXPECT_EQ(sqlite_index_where("CREATE INDEX i ON t (a)"), std::nullopt);
}

}  // namespace
}  // namespace dv::schema_live
