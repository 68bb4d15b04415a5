/*
 * Supplies ready-made SQL that lists a database's tables, columns or foreign keys in the dialect
 * it is asked for. There is one array of texts per kind of list, and the five texts in an array
 * name the same result columns in the same order, so their rows can be read alike whatever the
 * server. catalog_sql picks the array by kind, and slot turns the dialect into the index within
 * it. The order of the texts and the numbers in slot must therefore change together. The texts
 * have no placeholders: the server finds the current database or schema itself, or system schemas
 * are filtered out.
 */
#include "query_builder/qb_catalog.h"

#include <array>

namespace dv::query_builder {
namespace {

// Per dialect: mysql/mariadb, mssql, postgres, sqlite, oracle.
constexpr std::array<std::string_view, 5> kTables = {
    "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name FROM information_schema.TABLES WHERE "
    "TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME",
    "SELECT s.name AS table_schema, t.name AS table_name FROM sys.tables t JOIN sys.schemas s ON s.schema_id = "
    "t.schema_id WHERE t.is_ms_shipped = 0 ORDER BY s.name, t.name",
    "SELECT table_schema, table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' AND "
    "table_schema NOT IN ('pg_catalog','information_schema') ORDER BY table_schema, table_name",
    "SELECT NULL AS table_schema, name AS table_name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
    "'sqlite_%' ORDER BY name",
    "SELECT OWNER AS table_schema, TABLE_NAME AS table_name FROM ALL_TABLES WHERE OWNER = "
    "SYS_CONTEXT('USERENV','CURRENT_SCHEMA') ORDER BY TABLE_NAME",
};

// Six result columns, with is_nullable and is_pk as 0 or 1 and rows in column order within a
// table. In the PostgreSQL text the LEFT JOIN keeps tables without a primary key; their conkey is
// null, so COALESCE turns the null comparison into false. The attnum and attisdropped tests leave
// out system and dropped columns. SQLite's pk is a position in the key, 1 and 2 for a two-column
// key, hence the test for more than 0 rather than equal to 1. Oracle's ALL_TAB_COLUMNS also covers
// views, which the ALL_TABLES subquery removes.
constexpr std::array<std::string_view, 5> kColumns = {
    "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, COLUMN_NAME AS column_name, COLUMN_TYPE AS "
    "data_type, CASE WHEN IS_NULLABLE = 'YES' THEN 1 ELSE 0 END AS is_nullable, CASE WHEN COLUMN_KEY = 'PRI' THEN 1 "
    "ELSE 0 END AS is_pk FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, "
    "ORDINAL_POSITION",
    "SELECT s.name AS table_schema, t.name AS table_name, c.name AS column_name, ty.name AS data_type, "
    "c.is_nullable AS is_nullable, CASE WHEN EXISTS (SELECT 1 FROM sys.indexes i JOIN sys.index_columns ic ON "
    "ic.object_id = i.object_id AND ic.index_id = i.index_id WHERE i.is_primary_key = 1 AND ic.object_id = "
    "c.object_id AND ic.column_id = c.column_id) THEN 1 ELSE 0 END AS is_pk FROM sys.tables t JOIN sys.schemas s ON "
    "s.schema_id = t.schema_id JOIN sys.columns c ON c.object_id = t.object_id JOIN sys.types ty ON ty.user_type_id "
    "= c.user_type_id WHERE t.is_ms_shipped = 0 ORDER BY s.name, t.name, c.column_id",
    "SELECT n.nspname AS table_schema, c.relname AS table_name, a.attname AS column_name, format_type(a.atttypid, "
    "a.atttypmod) AS data_type, CASE WHEN a.attnotnull THEN 0 ELSE 1 END AS is_nullable, CASE WHEN "
    "COALESCE(a.attnum = ANY(pk.conkey), false) THEN 1 ELSE 0 END AS is_pk FROM pg_attribute a JOIN pg_class c ON "
    "c.oid = a.attrelid AND c.relkind IN ('r','p') JOIN pg_namespace n ON n.oid = c.relnamespace LEFT JOIN "
    "pg_constraint pk ON pk.conrelid = c.oid AND pk.contype = 'p' WHERE a.attnum > 0 AND NOT a.attisdropped AND "
    "n.nspname NOT IN ('pg_catalog','information_schema') ORDER BY n.nspname, c.relname, a.attnum",
    "SELECT NULL AS table_schema, m.name AS table_name, p.name AS column_name, p.type AS data_type, CASE WHEN "
    "p.\"notnull\" = 1 THEN 0 ELSE 1 END AS is_nullable, CASE WHEN p.pk > 0 THEN 1 ELSE 0 END AS is_pk FROM "
    "sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY "
    "m.name, p.cid",
    "SELECT c.OWNER AS table_schema, c.TABLE_NAME AS table_name, c.COLUMN_NAME AS column_name, c.DATA_TYPE AS "
    "data_type, CASE WHEN c.NULLABLE = 'Y' THEN 1 ELSE 0 END AS is_nullable, CASE WHEN EXISTS (SELECT 1 FROM "
    "ALL_CONSTRAINTS k JOIN ALL_CONS_COLUMNS kc ON kc.OWNER = k.OWNER AND kc.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
    "WHERE k.CONSTRAINT_TYPE = 'P' AND k.OWNER = c.OWNER AND k.TABLE_NAME = c.TABLE_NAME AND kc.COLUMN_NAME = "
    "c.COLUMN_NAME) THEN 1 ELSE 0 END AS is_pk FROM ALL_TAB_COLUMNS c WHERE c.OWNER = "
    "SYS_CONTEXT('USERENV','CURRENT_SCHEMA') AND c.TABLE_NAME IN (SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = "
    "c.OWNER) ORDER BY c.TABLE_NAME, c.COLUMN_ID",
};

// One row per pair of columns, so a foreign key over two columns gives two rows; no constraint
// name is selected and no order is set. The pairs must be matched by position: PostgreSQL unnests
// conkey and confkey side by side, and Oracle compares POSITION on both ends. Without that, a
// two-column key would give four rows, two of them wrong pairs. SQLite reports a null "to" when
// the key was declared without naming the parent's columns, so ref_column can be null there. Its
// "from", "table" and "to" are quoted because they are SQL keywords.
constexpr std::array<std::string_view, 5> kForeignKeys = {
    "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, COLUMN_NAME AS column_name, "
    "REFERENCED_TABLE_SCHEMA AS ref_schema, REFERENCED_TABLE_NAME AS ref_table, REFERENCED_COLUMN_NAME AS "
    "ref_column FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME "
    "IS NOT NULL",
    "SELECT s.name AS table_schema, t.name AS table_name, c.name AS column_name, rs.name AS ref_schema, rt.name AS "
    "ref_table, rc.name AS ref_column FROM sys.foreign_key_columns fkc JOIN sys.tables t ON t.object_id = "
    "fkc.parent_object_id JOIN sys.schemas s ON s.schema_id = t.schema_id JOIN sys.columns c ON c.object_id = "
    "fkc.parent_object_id AND c.column_id = fkc.parent_column_id JOIN sys.tables rt ON rt.object_id = "
    "fkc.referenced_object_id JOIN sys.schemas rs ON rs.schema_id = rt.schema_id JOIN sys.columns rc ON "
    "rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id",
    "SELECT ns.nspname AS table_schema, cl.relname AS table_name, att.attname AS column_name, rns.nspname AS "
    "ref_schema, rcl.relname AS ref_table, ratt.attname AS ref_column FROM pg_constraint con JOIN pg_class cl ON "
    "cl.oid = con.conrelid JOIN pg_namespace ns ON ns.oid = cl.relnamespace JOIN pg_class rcl ON rcl.oid = "
    "con.confrelid JOIN pg_namespace rns ON rns.oid = rcl.relnamespace CROSS JOIN LATERAL unnest(con.conkey, "
    "con.confkey) AS k(attnum, rattnum) JOIN pg_attribute att ON att.attrelid = con.conrelid AND att.attnum = "
    "k.attnum JOIN pg_attribute ratt ON ratt.attrelid = con.confrelid AND ratt.attnum = k.rattnum WHERE "
    "con.contype = 'f' AND ns.nspname NOT IN ('pg_catalog','information_schema')",
    "SELECT NULL AS table_schema, m.name AS table_name, f.\"from\" AS column_name, NULL AS ref_schema, f.\"table\" "
    "AS ref_table, f.\"to\" AS ref_column FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = "
    "'table' AND m.name NOT LIKE 'sqlite_%'",
    "SELECT a.OWNER AS table_schema, a.TABLE_NAME AS table_name, a.COLUMN_NAME AS column_name, r.OWNER AS "
    "ref_schema, r.TABLE_NAME AS ref_table, r.COLUMN_NAME AS ref_column FROM ALL_CONSTRAINTS c JOIN "
    "ALL_CONS_COLUMNS a ON a.OWNER = c.OWNER AND a.CONSTRAINT_NAME = c.CONSTRAINT_NAME JOIN ALL_CONS_COLUMNS r ON "
    "r.OWNER = c.R_OWNER AND r.CONSTRAINT_NAME = c.R_CONSTRAINT_NAME AND r.POSITION = a.POSITION WHERE "
    "c.CONSTRAINT_TYPE = 'R' AND c.OWNER = SYS_CONTEXT('USERENV','CURRENT_SCHEMA')",
};

// Index of the dialect's text in the arrays above. The enumerator's own value cannot serve,
// because MySQL and MariaDB share a text: Mssql is 2 in the enum but its text is at 1, and Oracle
// is 5, which would be past the end of an array of five.
std::size_t slot(QbDialect d) {
  switch (d) {
    case QbDialect::Mysql:
    case QbDialect::Mariadb: return 0;
    case QbDialect::Mssql: return 1;
    case QbDialect::Postgres: return 2;
    case QbDialect::Sqlite: return 3;
    case QbDialect::Oracle: return 4;
  }
  // Reached only by a value that has no case above. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when a dialect is added; until it gets a
  // case, such a dialect would receive the MySQL text.
  return 0;
}

}  // namespace

// The kind is settled first and the dialect second, so an unknown kind fails in the same way for
// every dialect. The result is a string of its own, which the caller may keep or change without
// touching the constants.
dv::Expected<std::string> catalog_sql(QbDialect dialect, std::string_view kind) {
  // A pointer avoids copying an array and leaves null to mean that no kind matched. The three
  // arrays can share it only because they have the same type, size included: a sixth text has to
  // be added to all three and to this declaration.
  const std::array<std::string_view, 5>* texts = nullptr;
  if (kind == "tables") texts = &kTables;
  else if (kind == "columns") texts = &kColumns;
  else if (kind == "foreign_keys") texts = &kForeignKeys;
  // This test must stay ahead of the dereference below. The explicit std::string is needed to join
  // a string_view to the message.
  if (!texts) return dv::unexpected("Bilinmeyen katalog türü: " + std::string(kind));
  // For "columns" and Oracle, texts points to kColumns and slot gives 4, the last text. slot
  // returns 0 to 4, so the unchecked index stays inside the array.
  return std::string((*texts)[slot(dialect)]);
}

}  // namespace dv::query_builder
