// The live reader over a scripted session: the statements it sends, in
// order, and what it makes of their answers and failures.
#include "schema_live/introspect.h"

#include <gtest/gtest.h>

#include "rows.h"
#include "schema_live/catalog_queries.h"
#include "support/scripted_session.h"

namespace dv::schema_live {
namespace {

using namespace testing;
using dv::db::DbError;
using dv::db::EngineKind;
using dv::test::result_of;
using dv::test::ScriptedSession;

// Each test scripts answers keyed by exact statement text, runs the reader once or more on that
// session, then compares the resulting schema or error and often the list of sent statements. For
// the server families the expected texts come from the query builder itself, so these tests pin
// order and handling, not wording. The SQLite tests spell out every statement, because there the
// reader builds them from the table and index names it finds.
constexpr const char* kVersion = "SELECT VERSION() AS v";
constexpr const char* kListing =
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";

// The tables must be the same as in the scope given to the reader, since the names are part of the
// query text.
std::vector<std::string> query_texts(std::string_view dialect, const std::vector<std::string>& tables = {}) {
  std::vector<std::string> out;
  for (const auto& q : build_introspection_queries(dialect, tables)) out.push_back(q.sql);
  return out;
}

// Every catalog query answered empty but COLUMNS.
void answer_catalog(ScriptedSession& s, std::string_view dialect, dv::db::QueryResult columns,
                    const std::vector<std::string>& tables = {}) {
  // The name "columns" picks the one query that gets rows; the answer is stored under the SQL
  // text, so dialect and tables must match what the reader will build.
  for (const auto& q : build_introspection_queries(dialect, tables))
    s.answer(q.sql, q.name == "columns" ? columns : dv::db::QueryResult{});
}

TEST(LiveIntrospection, MysqlKindTellsMariadbByItsVersionText) {
  // The whole word "MariaDB" decides: "5.5.5-10.4.1-maria" stays mysql. A version query that
  // returns no row also falls back to mysql instead of failing.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"10.11.6-MariaDB-log", "mariadb"}, {"8.0.36", "mysql"}, {"5.5.5-10.4.1-maria", "mysql"}, {std::nullopt, "mysql"}};
  for (const auto& [version, dialect] : cases) {
    ScriptedSession s(EngineKind::Mysql);
    // The missing version is scripted as a result with its column but no rows, which is an answer
    // and not an error.
    s.answer(kVersion, version ? result_of({"v"}, {{T(*version)}}) : result_of({"v"}, {}), "shop");
    answer_catalog(s, dialect, result_of({"table_name", "column_name"}, {{T("t"), T("a")}}));
    auto schema = introspect_live_schema(s, std::string("shop"), {});
    ASSERT_TRUE(schema) << schema.error();
    EXPECT_EQ(schema->dialect, dialect) << version.value_or("no row");
    EXPECT_EQ(schema->name, "shop");
    auto expected = query_texts(dialect);
    // The version must be asked first, because the dialect it yields chooses the catalog queries
    // that follow.
    expected.insert(expected.begin(), kVersion);
    EXPECT_EQ(s.sent_sql(), expected);
    for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, "shop");
  }
}

TEST(LiveIntrospection, SqlServerSendsItsFiveQueriesInOrderWithTheDatabase) {
  ScriptedSession s(EngineKind::Mssql);
  // Only the columns query has rows, which is enough for a table to appear: the indexes, keys,
  // checks and options may all be empty.
  answer_catalog(s, "mssql",
                 result_of({"schema_name", "table_name", "column_name", "type_name", "max_length"},
                           {{T("dbo"), T("Orders"), T("name"), T("nvarchar"), I(40)}}),
                 {"Orders"});
  auto schema = introspect_live_schema(s, std::string("Sales"), IntrospectScope{{"Orders"}, false});
  ASSERT_TRUE(schema) << schema.error();
  // No version query comes first here, unlike MySQL: the session kind alone settles the dialect.
  EXPECT_EQ(s.sent_sql(), query_texts("mssql", {"Orders"}));
  for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, "Sales");
  ASSERT_EQ(schema->tables.size(), 1u);
  EXPECT_EQ(schema->tables[0].id, "tbl:dbo.Orders");
  // The catalog gives max_length in bytes and nvarchar takes two per character, so 40 becomes
  // nvarchar(20).
  EXPECT_EQ(schema->tables[0].columns[0].data_type, "nvarchar(20)");
}

TEST(LiveIntrospection, FailuresOfSessionAndQueries) {
  {
    // The session itself fails here, and its error comes through without any prefix naming a
    // query.
    ScriptedSession s(DbError::session_not_found("nope"));
    auto r = introspect_live_schema(s, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Oturum bulunamadı: nope");
  }
  {
    // Firebird is refused before any statement is sent.
    ScriptedSession s(EngineKind::Interbase);
    auto r = introspect_live_schema(s, std::string("x"), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Firebird/Interbase için şema tasarımcısı DDL üretimi desteklenmiyor.");
    EXPECT_TRUE(s.sent().empty());
  }
  {
    ScriptedSession s(EngineKind::Mysql);
    // The version query is required: its failure ends the reading, whereas an empty answer would
    // only mean mysql.
    s.answer(kVersion, DbError::query("gone"));
    auto r = introspect_live_schema(s, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sorgu çalıştırılamadı: gone");
  }
  {
    // The optional checks query may fail; a required one stops the reading.
    ScriptedSession s(EngineKind::Mysql);
    s.answer(kVersion, result_of({"v"}, {{T("8.0.36")}}));
    const auto queries = build_introspection_queries("mysql", {});
    answer_catalog(s, "mysql", result_of({"table_name", "column_name"}, {{T("t"), T("a")}}));
    // A second answer for the same text replaces the first. Index 3 is "checks", which is optional
    // for MySQL, so the run still succeeds with its one table.
    s.answer(queries[3].sql, DbError::query("no checks here"));
    auto r = introspect_live_schema(s, std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    // Without a database name the schema name is empty.
    EXPECT_EQ(r->name, "");
    EXPECT_EQ(r->tables.size(), 1u);
    // The same session is reused, now with the first query failing. Its error is wrapped with the
    // query name, unlike that of the version query.
    s.answer(queries[0].sql, DbError::query("denied"));
    auto failed = introspect_live_schema(s, std::nullopt, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Katalog sorgusu 'columns' başarısız: Sorgu çalıştırılamadı: denied");
    // The failed columns query is the last statement sent, which shows that the reader stops there
    // and does not go on to the indexes.
    EXPECT_EQ(s.sent_sql().back(), queries[0].sql);
  }
  {
    ScriptedSession s(EngineKind::Postgres);
    answer_catalog(s, "postgres", {});
    // Index 4 is "table_options", the optional query for Postgres, so this failure is tolerated.
    s.answer(build_introspection_queries("postgres", {})[4].sql, DbError::query("no comments"));
    EXPECT_TRUE(introspect_live_schema(s, std::nullopt, {}));
    // "checks" is required for Postgres though optional for MySQL; the same kind of failure now
    // stops the reading.
    s.answer(build_introspection_queries("postgres", {})[3].sql, DbError::query("no checks"));
    auto r = introspect_live_schema(s, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Katalog sorgusu 'checks' başarısız: Sorgu çalıştırılamadı: no checks");
  }
}

// One nullable INTEGER column with no default, no key and not hidden: the least that table_xinfo
// must return for a table to have a column.
dv::db::QueryResult xinfo_of(std::string column) {
  return result_of({"cid", "name", "type", "notnull", "dflt_value", "pk", "hidden"},
                   {{I(0), T(std::move(column)), T("INTEGER"), I(0), N, I(0), I(0)}});
}

TEST(LiveIntrospection, SqliteStatementsPerTableAndIndex) {
  ScriptedSession s(EngineKind::Sqlite);
  // The listing has three tables but the scope below names two. "other" gets no scripted answers,
  // and the expected list shows that nothing is asked about it.
  s.answer(kListing, result_of({"name", "sql"}, {{T("Orders"), T("CREATE TABLE Orders (a)")},
                                                 {T("we\"ird"), T("CREATE TABLE \"we\"\"ird\" (a)")},
                                                 {T("other"), T("CREATE TABLE other (a)")}}));
  s.answer("PRAGMA table_xinfo(\"Orders\")", xinfo_of("a"));
  s.answer("PRAGMA foreign_key_list(\"Orders\")", {});
  // The two indexes differ in the partial flag, which decides whether the index's own SQL is
  // fetched afterwards.
  s.answer("PRAGMA index_list(\"Orders\")",
           result_of({"seq", "name", "unique", "origin", "partial"},
                     {{I(0), T("ix_bad"), I(0), T("c"), I(0)}, {I(1), T("ix_part"), I(0), T("c"), I(1)}}));
  // A failing index_info does not stop the reading; the index is kept without columns and shows as
  // "ix_bad()".
  s.answer("PRAGMA index_info(\"ix_bad\")", DbError::query("broken"));
  s.answer("PRAGMA index_info(\"ix_part\")", result_of({"seqno", "cid", "name"}, {{I(0), I(0), T("a")}}));
  s.answer("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ix_part'",
           result_of({"sql"}, {{T("CREATE INDEX ix_part ON Orders (a) WHERE a > 1")}}));
  // A double quote inside a name is doubled within the quoted identifier, so we"ird is sent as
  // "we""ird".
  s.answer("PRAGMA table_xinfo(\"we\"\"ird\")", xinfo_of("b"));
  s.answer("PRAGMA foreign_key_list(\"we\"\"ird\")", {});
  s.answer("PRAGMA index_list(\"we\"\"ird\")", {});
  // Scope names match whatever their case, but the statements and the model keep the spelling of
  // the listing: ORDERS finds Orders.
  auto r = introspect_live_schema(s, std::string("main.db"), IntrospectScope{{"ORDERS", "We\"ird"}, false});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(s.sent_sql(), (std::vector<std::string>{
                              kListing,
                              "PRAGMA table_xinfo(\"Orders\")",
                              "PRAGMA foreign_key_list(\"Orders\")",
                              "PRAGMA index_list(\"Orders\")",
                              "PRAGMA index_info(\"ix_bad\")",
                              "PRAGMA index_info(\"ix_part\")",
                              "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ix_part'",
                              "PRAGMA table_xinfo(\"we\"\"ird\")",
                              "PRAGMA foreign_key_list(\"we\"\"ird\")",
                              "PRAGMA index_list(\"we\"\"ird\")",
                          }));
  // The name given labels the schema only; for SQLite it is not passed on as the database of any
  // statement.
  for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, std::nullopt);
  EXPECT_EQ(r->name, "main.db");
  ASSERT_EQ(r->tables.size(), 2u);
  EXPECT_EQ(r->tables[1].name, "we\"ird");
  EXPECT_EQ(summaries(r->tables[0].indexes), (std::vector<std::string>{"ix_bad()", "ix_part(a) WHERE a > 1"}));
}

TEST(LiveIntrospection, SqliteScopeMatchingNothingSendsNoPragma) {
  ScriptedSession s(EngineKind::Sqlite);
  s.answer(kListing, result_of({"name", "sql"}, {{T("orders"), T("")}}));
  // The scope must match a whole name: "ordersx" does not select "orders". An empty selection is a
  // success with no tables, not a fallback to all of them.
  auto r = introspect_live_schema(s, std::nullopt, IntrospectScope{{"ordersx"}, false});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->tables.empty());
  EXPECT_EQ(s.sent_sql(), std::vector<std::string>{kListing});
}

TEST(LiveIntrospection, SqliteFailuresNameTheStatement) {
  ScriptedSession s(EngineKind::Sqlite);
  s.answer(kListing, DbError::query("no master"));
  auto r = introspect_live_schema(s, std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sorgu çalıştırılamadı: no master");
  // The listing answer is replaced so that the second run gets past the listing and fails later,
  // at the foreign keys.
  s.answer(kListing, result_of({"name", "sql"}, {{T("t\"q"), T("")}}));
  s.answer("PRAGMA table_xinfo(\"t\"\"q\")", xinfo_of("a"));
  s.answer("PRAGMA foreign_key_list(\"t\"\"q\")", DbError::query("bad"));
  auto pragma = introspect_live_schema(s, std::nullopt, {});
  ASSERT_FALSE(pragma);
  // The message shows the table name as it is, with one quote, while the statement sent carries
  // the doubled one.
  EXPECT_EQ(pragma.error(), "PRAGMA foreign_keys(t\"q) hatası: Sorgu çalıştırılamadı: bad");
}

}  // namespace
}  // namespace dv::schema_live
