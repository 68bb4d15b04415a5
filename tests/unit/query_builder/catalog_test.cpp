/*
 * Pins the catalog queries that list tables, columns and foreign keys for a database dialect.
 * catalog_sql maps a dialect and a kind to fixed SQL text or to an error, and the qb_catalog_sql
 * command decodes both arguments and returns that text as a JSON string. The tests compare full
 * texts for SQL Server and Oracle, check the rules shared by other dialects, and then go through
 * the command handler. No database is contacted, so a changed query shows up here as a text
 * difference and not as a failing query.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/query_builder/query_builder_commands.h"
#include "query_builder/qb_catalog.h"
#include "support/reply_capture.h"

namespace dv::query_builder {
namespace {

using dv::shell::Json;
using dv::test::call_sync;

// The two dialects no test server runs: their texts as the page receives them.
TEST(QbCatalog, ServerlessDialectsAnswerTheirFixedTexts) {
  // One expected text for a pair of dialect and kind; kind also labels a failed comparison.
  struct Case {
    QbDialect dialect;
    const char* kind;
    const char* text;
  };
  // Both dialects give a kind the same column aliases in the same order, so a reader of the result
  // needs no dialect cases. Flags come back as 1 or 0 where the query computes them. Oracle's
  // ALL_TAB_COLUMNS also covers views, hence the filter through ALL_TABLES. Its foreign key query
  // joins on POSITION to pair the columns of a composite key; without that, a two-column key would
  // give four rows instead of two.
  const Case cases[] = {
      {QbDialect::Mssql, "tables",
       "SELECT s.name AS table_schema, t.name AS table_name FROM sys.tables t JOIN sys.schemas s ON s.schema_id = "
       "t.schema_id WHERE t.is_ms_shipped = 0 ORDER BY s.name, t.name"},
      {QbDialect::Mssql, "columns",
       "SELECT s.name AS table_schema, t.name AS table_name, c.name AS column_name, ty.name AS data_type, "
       "c.is_nullable AS is_nullable, CASE WHEN EXISTS (SELECT 1 FROM sys.indexes i JOIN sys.index_columns ic ON "
       "ic.object_id = i.object_id AND ic.index_id = i.index_id WHERE i.is_primary_key = 1 AND ic.object_id = "
       "c.object_id AND ic.column_id = c.column_id) THEN 1 ELSE 0 END AS is_pk FROM sys.tables t JOIN sys.schemas s "
       "ON s.schema_id = t.schema_id JOIN sys.columns c ON c.object_id = t.object_id JOIN sys.types ty ON "
       "ty.user_type_id = c.user_type_id WHERE t.is_ms_shipped = 0 ORDER BY s.name, t.name, c.column_id"},
      {QbDialect::Mssql, "foreign_keys",
       "SELECT s.name AS table_schema, t.name AS table_name, c.name AS column_name, rs.name AS ref_schema, rt.name "
       "AS ref_table, rc.name AS ref_column FROM sys.foreign_key_columns fkc JOIN sys.tables t ON t.object_id = "
       "fkc.parent_object_id JOIN sys.schemas s ON s.schema_id = t.schema_id JOIN sys.columns c ON c.object_id = "
       "fkc.parent_object_id AND c.column_id = fkc.parent_column_id JOIN sys.tables rt ON rt.object_id = "
       "fkc.referenced_object_id JOIN sys.schemas rs ON rs.schema_id = rt.schema_id JOIN sys.columns rc ON "
       "rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id"},
      {QbDialect::Oracle, "tables",
       "SELECT OWNER AS table_schema, TABLE_NAME AS table_name FROM ALL_TABLES WHERE OWNER = "
       "SYS_CONTEXT('USERENV','CURRENT_SCHEMA') ORDER BY TABLE_NAME"},
      {QbDialect::Oracle, "columns",
       "SELECT c.OWNER AS table_schema, c.TABLE_NAME AS table_name, c.COLUMN_NAME AS column_name, c.DATA_TYPE AS "
       "data_type, CASE WHEN c.NULLABLE = 'Y' THEN 1 ELSE 0 END AS is_nullable, CASE WHEN EXISTS (SELECT 1 FROM "
       "ALL_CONSTRAINTS k JOIN ALL_CONS_COLUMNS kc ON kc.OWNER = k.OWNER AND kc.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
       "WHERE k.CONSTRAINT_TYPE = 'P' AND k.OWNER = c.OWNER AND k.TABLE_NAME = c.TABLE_NAME AND kc.COLUMN_NAME = "
       "c.COLUMN_NAME) THEN 1 ELSE 0 END AS is_pk FROM ALL_TAB_COLUMNS c WHERE c.OWNER = "
       "SYS_CONTEXT('USERENV','CURRENT_SCHEMA') AND c.TABLE_NAME IN (SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER "
       "= c.OWNER) ORDER BY c.TABLE_NAME, c.COLUMN_ID"},
      {QbDialect::Oracle, "foreign_keys",
       "SELECT a.OWNER AS table_schema, a.TABLE_NAME AS table_name, a.COLUMN_NAME AS column_name, r.OWNER AS "
       "ref_schema, r.TABLE_NAME AS ref_table, r.COLUMN_NAME AS ref_column FROM ALL_CONSTRAINTS c JOIN "
       "ALL_CONS_COLUMNS a ON a.OWNER = c.OWNER AND a.CONSTRAINT_NAME = c.CONSTRAINT_NAME JOIN ALL_CONS_COLUMNS r "
       "ON r.OWNER = c.R_OWNER AND r.CONSTRAINT_NAME = c.R_CONSTRAINT_NAME AND r.POSITION = a.POSITION WHERE "
       "c.CONSTRAINT_TYPE = 'R' AND c.OWNER = SYS_CONTEXT('USERENV','CURRENT_SCHEMA')"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog_sql(c.dialect, c.kind).value(), c.text) << c.kind;
}

// MariaDB must answer exactly like MySQL, and the PostgreSQL texts come without a closing
// semicolon.
TEST(QbCatalog, KindsAreExactAndMysqlDialectsShareTexts) {
  for (const char* kind : {"tables", "columns", "foreign_keys"}) {
    EXPECT_EQ(catalog_sql(QbDialect::Mariadb, kind).value(), catalog_sql(QbDialect::Mysql, kind).value());
    EXPECT_FALSE(catalog_sql(QbDialect::Postgres, kind).value().ends_with(";"));
  }
  // Kinds are matched without trimming or case folding. The message repeats the input as it came,
  // so an empty kind leaves the text ending after the colon and space.
  for (const char* kind : {"indexes", "Tables", " tables", ""}) {
    EXPECT_EQ(catalog_sql(QbDialect::Sqlite, kind).error(), std::string("Bilinmeyen katalog türü: ") + kind);
  }
}

TEST(QbCatalog, CommandDecodesDialectThenKind) {
  using dv::commands::handle_qb_catalog_sql;
  auto ok = call_sync(handle_qb_catalog_sql, "qb_catalog_sql", {{"dialect", "mssql"}, {"kind", "tables"}});
  ASSERT_TRUE(ok.ok) << ok.body;
  // The reply body is JSON, so the SQL has to be parsed out of its quotes before it can be
  // compared.
  EXPECT_EQ(Json::parse(ok.body), catalog_sql(QbDialect::Mssql, "tables").value());
  // Both arguments are wrong here, and the error names dialect, which shows that it is decoded
  // first. With a good dialect and no kind, the next call gets as far as kind.
  auto bad = call_sync(handle_qb_catalog_sql, "qb_catalog_sql", {{"dialect", "db2"}, {"kind", 1}});
  EXPECT_EQ(bad.error().rfind("invalid args `dialect` for command `qb_catalog_sql`", 0), 0u) << bad.error();
  auto no_kind = call_sync(handle_qb_catalog_sql, "qb_catalog_sql", {{"dialect", "sqlite"}});
  EXPECT_EQ(no_kind.error().rfind("invalid args `kind` for command `qb_catalog_sql`", 0), 0u) << no_kind.error();
}

}  // namespace
}  // namespace dv::query_builder
