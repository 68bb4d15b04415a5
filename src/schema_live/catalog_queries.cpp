/*
 * Holds the catalog SQL of each engine and assembles it into the five introspection queries. Every
 * query is stored as a head that stops inside its WHERE clause plus a separate ORDER BY, so that
 * build_introspection_queries can put a table filter between them. The per-engine arrays list the
 * queries in the same order, and MariaDB shares MySQL's array except for the text of its checks
 * query. Output labels are matched by the catalog readers ignoring ASCII case, which is why some
 * columns are aliased and others, such as NON_UNIQUE, are left as the server names them.
 */
#include "schema_live/catalog_queries.h"

#include "schema_core/dialect/dialect_rules.h"

namespace dv::schema_live {

namespace {

// One query up to the end of its WHERE clause, where the scope filter goes,
// and its ORDER BY line.
struct QueryText {
  // Copied to the result as its name, and also compared with "checks" to pick MariaDB's text.
  std::string_view name;
  // Has to end inside an open WHERE clause, because the filter is appended as " AND ...".
  std::string_view head;
  // The column the table filter is applied to, qualified by an alias of head. For foreign keys it
  // is the child table, so keys are found from the side that owns them.
  std::string_view table_column;
  // Uses aliases of head as well, so renaming one there means changing this and table_column too.
  std::string_view order_by;
  bool optional;
};

// Views are left out: read as tables, a diff against the live database
// would plan a DROP TABLE for each of them.
constexpr std::string_view kMysqlColumns =
    "SELECT c.TABLE_SCHEMA AS schema_name, c.TABLE_NAME AS table_name, c.ORDINAL_POSITION AS attnum,\n"
    "       c.COLUMN_NAME AS column_name, c.COLUMN_TYPE AS type_text, c.DATA_TYPE,\n"
    "       c.IS_NULLABLE, c.COLUMN_DEFAULT, c.EXTRA, c.COLUMN_KEY,\n"
    "       c.CHARACTER_SET_NAME, c.COLLATION_NAME, c.COLUMN_COMMENT,\n"
    "       c.GENERATION_EXPRESSION\n"
    "FROM information_schema.COLUMNS c\n"
    "JOIN information_schema.TABLES t\n"
    "  ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME AND t.TABLE_TYPE = 'BASE TABLE'\n"
    "WHERE c.TABLE_SCHEMA = DATABASE()";

// STATISTICS has one row per key part: an index on (a, b DESC) gives ord 1 with COLLATION A and
// ord 2 with COLLATION D, and the D is what marks a part as descending. A functional part has a
// null COLUMN_NAME, which makes read_catalog_indexes leave the whole index out.
constexpr std::string_view kMysqlIndexes =
    "SELECT c.TABLE_SCHEMA AS schema_name, c.TABLE_NAME AS table_name,\n"
    "       c.INDEX_NAME AS index_name, c.NON_UNIQUE, c.SEQ_IN_INDEX AS ord,\n"
    "       c.COLUMN_NAME AS column_name, c.SUB_PART, c.INDEX_TYPE, c.COLLATION,\n"
    "       c.INDEX_COMMENT\n"
    "FROM information_schema.STATISTICS c\n"
    "WHERE c.TABLE_SCHEMA = DATABASE()";

// KEY_COLUMN_USAGE lists primary and unique key columns too; they reference no table, so the last
// condition removes them. The join is needed only for the update and delete rules, which that view
// does not hold.
constexpr std::string_view kMysqlForeignKeys =
    "SELECT k.CONSTRAINT_NAME AS fk_name, k.TABLE_SCHEMA AS child_schema, k.TABLE_NAME AS child_table,\n"
    "       k.REFERENCED_TABLE_SCHEMA AS parent_schema, k.REFERENCED_TABLE_NAME AS parent_table,\n"
    "       k.COLUMN_NAME AS child_col, k.REFERENCED_COLUMN_NAME AS parent_col,\n"
    "       k.ORDINAL_POSITION AS ord, r.UPDATE_RULE AS on_update, r.DELETE_RULE AS on_delete\n"
    "FROM information_schema.KEY_COLUMN_USAGE k\n"
    "JOIN information_schema.REFERENTIAL_CONSTRAINTS r\n"
    "  ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME\n"
    "WHERE k.TABLE_SCHEMA = DATABASE() AND k.REFERENCED_TABLE_NAME IS NOT NULL";

// Only CHECK rows of the table constraints: a key of the same name would
// attach the check to that key's table too.
constexpr std::string_view kMysqlChecks =
    "SELECT tc.TABLE_SCHEMA AS schema_name, tc.TABLE_NAME AS table_name,\n"
    "       cc.CONSTRAINT_NAME AS check_name, cc.CHECK_CLAUSE AS check_definition\n"
    "FROM information_schema.CHECK_CONSTRAINTS cc\n"
    "JOIN information_schema.TABLE_CONSTRAINTS tc\n"
    "  ON tc.CONSTRAINT_SCHEMA = cc.CONSTRAINT_SCHEMA AND tc.CONSTRAINT_NAME = cc.CONSTRAINT_NAME\n"
    "  AND tc.CONSTRAINT_TYPE = 'CHECK'\n"
    "WHERE tc.TABLE_SCHEMA = DATABASE()";

// MariaDB names checks per table (CONSTRAINT_1 on many tables), so the join
// takes the table too.
constexpr std::string_view kMariadbChecks =
    "SELECT tc.TABLE_SCHEMA AS schema_name, tc.TABLE_NAME AS table_name,\n"
    "       cc.CONSTRAINT_NAME AS check_name, cc.CHECK_CLAUSE AS check_definition\n"
    "FROM information_schema.CHECK_CONSTRAINTS cc\n"
    "JOIN information_schema.TABLE_CONSTRAINTS tc\n"
    "  ON tc.CONSTRAINT_SCHEMA = cc.CONSTRAINT_SCHEMA AND tc.CONSTRAINT_NAME = cc.CONSTRAINT_NAME\n"
    "  AND tc.TABLE_NAME = cc.TABLE_NAME AND tc.CONSTRAINT_TYPE = 'CHECK'\n"
    "WHERE tc.TABLE_SCHEMA = DATABASE()";

// There is no character set column here; read_catalog_table_options derives it from
// TABLE_COLLATION.
constexpr std::string_view kMysqlTableOptions =
    "SELECT t.TABLE_SCHEMA AS schema_name, t.TABLE_NAME AS table_name,\n"
    "       t.ENGINE, t.TABLE_COLLATION, t.TABLE_COMMENT\n"
    "FROM information_schema.TABLES t\n"
    "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE'";

// attgenerated tells a generated column from a default: both keep their
// expression in pg_attrdef.
constexpr std::string_view kPgColumns =
    "SELECT n.nspname AS schema_name, c.relname AS table_name, a.attnum,\n"
    "       a.attname AS column_name, format_type(a.atttypid, a.atttypmod) AS type_text,\n"
    "       NOT a.attnotnull AS is_nullable, a.attidentity, a.attgenerated,\n"
    "       pg_get_expr(ad.adbin, ad.adrelid) AS default_expr,\n"
    "       col_description(c.oid, a.attnum) AS column_comment\n"
    "FROM pg_class c\n"
    "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
    "LEFT JOIN pg_attrdef ad ON ad.adrelid = c.oid AND ad.adnum = a.attnum\n"
    "WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog','information_schema')";

// An expression key part (attnum 0) comes back as a row without a column,
// so that the index is known to hold one.
constexpr std::string_view kPgIndexes =
    "SELECT n.nspname AS schema_name, c.relname AS table_name, ic.relname AS index_name,\n"
    "       i.indisprimary, i.indisunique, i.indisclustered, am.amname AS index_type,\n"
    "       pg_get_expr(i.indpred, i.indrelid) AS filter_definition,\n"
    "       a.attname AS column_name, k.ord,\n"
    "       ((i.indoption[k.ord - 1] & 1) = 1) AS is_descending,\n"
    "       (k.ord > i.indnkeyatts) AS is_include\n"
    "FROM pg_index i\n"
    "JOIN pg_class c ON c.oid = i.indrelid\n"
    "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "JOIN pg_class ic ON ic.oid = i.indexrelid\n"
    "JOIN pg_am am ON am.oid = ic.relam\n"
    "JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true\n"
    "LEFT JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum\n"
    "WHERE n.nspname NOT IN ('pg_catalog','information_schema')";

// Unnesting both arrays together pairs them by position: conkey {2,3} with confkey {1,4} gives
// (2,1) as ord 1 and (3,4) as ord 2. Two separate unnests would combine every child column with
// every parent column. The actions come back as letters, which pg_fk_action turns into words.
constexpr std::string_view kPgForeignKeys =
    "SELECT con.conname AS fk_name, cn.nspname AS child_schema, cc.relname AS child_table,\n"
    "       pn.nspname AS parent_schema, pc.relname AS parent_table,\n"
    "       ca.attname AS child_col, pa.attname AS parent_col, k.ord,\n"
    "       con.confdeltype, con.confupdtype, con.condeferrable\n"
    "FROM pg_constraint con\n"
    "JOIN pg_class cc ON cc.oid = con.conrelid\n"
    "JOIN pg_namespace cn ON cn.oid = cc.relnamespace\n"
    "JOIN pg_class pc ON pc.oid = con.confrelid\n"
    "JOIN pg_namespace pn ON pn.oid = pc.relnamespace\n"
    "JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(child_attnum, parent_attnum, ord) ON true\n"
    "JOIN pg_attribute ca ON ca.attrelid = con.conrelid AND ca.attnum = k.child_attnum\n"
    "JOIN pg_attribute pa ON pa.attrelid = con.confrelid AND pa.attnum = k.parent_attnum\n"
    "WHERE con.contype = 'f' AND cn.nspname NOT IN ('pg_catalog','information_schema')";

// The definition includes the CHECK keyword, which read_catalog_checks strips for PostgreSQL.
// Checks on domains have no table in conrelid and fall out at the join with pg_class.
constexpr std::string_view kPgChecks =
    "SELECT n.nspname AS schema_name, c.relname AS table_name,\n"
    "       con.conname AS check_name, pg_get_constraintdef(con.oid) AS check_definition\n"
    "FROM pg_constraint con\n"
    "JOIN pg_class c ON c.oid = con.conrelid\n"
    "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "WHERE con.contype = 'c' AND n.nspname NOT IN ('pg_catalog','information_schema')";

// Only the comment is selected, so engine, charset and collation stay unset for PostgreSQL tables.
// A table without a comment still gives a row, with a null in it.
constexpr std::string_view kPgTableOptions =
    "SELECT n.nspname AS schema_name, c.relname AS table_name,\n"
    "       obj_description(c.oid, 'pg_class') AS table_comment\n"
    "FROM pg_class c\n"
    "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog','information_schema')";

// Identity, default and computed details are left joined because an ordinary column has none of
// them, and an inner join would drop it. Types are joined by user_type_id, which is unique;
// system_type_id is shared with alias types and would repeat columns. max_length counts bytes, so
// nvarchar(50) reports 100, and -1 stands for max.
constexpr std::string_view kMssqlColumns =
    "SELECT s.name AS schema_name, t.name AS table_name, c.column_id, c.name AS column_name,\n"
    "       ty.name AS type_name, c.max_length, c.precision, c.scale, c.is_nullable,\n"
    "       c.is_identity, ic.seed_value, ic.increment_value,\n"
    "       dc.name AS default_name, dc.definition AS default_def,\n"
    "       c.is_computed, cc.definition AS computed_def\n"
    "FROM sys.tables t\n"
    "JOIN sys.schemas s ON s.schema_id = t.schema_id\n"
    "JOIN sys.columns c ON c.object_id = t.object_id\n"
    "JOIN sys.types ty ON ty.user_type_id = c.user_type_id\n"
    "LEFT JOIN sys.identity_columns ic ON ic.object_id = c.object_id AND ic.column_id = c.column_id\n"
    "LEFT JOIN sys.default_constraints dc ON dc.object_id = c.default_object_id\n"
    "LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id\n"
    "WHERE t.is_ms_shipped = 0";

// A table without a clustered index has a heap row with a null name in sys.indexes, which the last
// condition removes. Included columns come with key_ordinal 0 and are told from key parts by
// is_included_column, not by that number.
constexpr std::string_view kMssqlIndexes =
    "SELECT s.name AS schema_name, t.name AS table_name, i.name AS index_name,\n"
    "       i.is_primary_key, i.is_unique_constraint, i.is_unique, i.type_desc,\n"
    "       i.has_filter, i.filter_definition,\n"
    "       ic.key_ordinal, ic.is_descending_key, ic.is_included_column, c.name AS column_name\n"
    "FROM sys.indexes i\n"
    "JOIN sys.tables t ON t.object_id = i.object_id\n"
    "JOIN sys.schemas s ON s.schema_id = t.schema_id\n"
    "JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id\n"
    "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id\n"
    "WHERE t.is_ms_shipped = 0 AND i.name IS NOT NULL";

// SQL Server calls the table that owns the key the parent, while the output labels call it the
// child. So pt and pc feed child_table and child_col, and the referenced rt and rc feed
// parent_table and parent_col. WHERE 1=1 filters nothing; it is there so that the table filter can
// follow as an AND.
constexpr std::string_view kMssqlForeignKeys =
    "SELECT fk.name AS fk_name, ps.name AS child_schema, pt.name AS child_table, pc.name AS child_col,\n"
    "       rs.name AS parent_schema, rt.name AS parent_table, rc.name AS parent_col,\n"
    "       fkc.constraint_column_id AS ord,\n"
    "       fk.delete_referential_action_desc AS on_delete,\n"
    "       fk.update_referential_action_desc AS on_update\n"
    "FROM sys.foreign_keys fk\n"
    "JOIN sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id\n"
    "JOIN sys.tables pt ON pt.object_id = fk.parent_object_id\n"
    "JOIN sys.schemas ps ON ps.schema_id = pt.schema_id\n"
    "JOIN sys.columns pc ON pc.object_id = pt.object_id AND pc.column_id = fkc.parent_column_id\n"
    "JOIN sys.tables rt ON rt.object_id = fk.referenced_object_id\n"
    "JOIN sys.schemas rs ON rs.schema_id = rt.schema_id\n"
    "JOIN sys.columns rc ON rc.object_id = rt.object_id AND rc.column_id = fkc.referenced_column_id\n"
    "WHERE 1=1";

// The definition comes without the CHECK keyword, and the reader keeps it as it stands, outer
// parentheses included.
constexpr std::string_view kMssqlChecks =
    "SELECT s.name AS schema_name, t.name AS table_name, cc.name AS check_name, cc.definition AS check_definition\n"
    "FROM sys.check_constraints cc\n"
    "JOIN sys.tables t ON t.object_id = cc.parent_object_id\n"
    "JOIN sys.schemas s ON s.schema_id = t.schema_id\n"
    "WHERE t.is_ms_shipped = 0";

// A minor_id of 0 selects the description of the table itself, as a column's description carries
// the column id. The conditions on ep sit in the join and not in the WHERE clause, so tables
// without a description keep their row. The cast is needed because the value is a sql_variant.
constexpr std::string_view kMssqlTableOptions =
    "SELECT s.name AS schema_name, t.name AS table_name,\n"
    "       CAST(ep.value AS nvarchar(max)) AS table_comment\n"
    "FROM sys.tables t\n"
    "JOIN sys.schemas s ON s.schema_id = t.schema_id\n"
    "LEFT JOIN sys.extended_properties ep\n"
    "  ON ep.major_id = t.object_id AND ep.minor_id = 0 AND ep.name = 'MS_Description'\n"
    "WHERE t.is_ms_shipped = 0";

// The checks entry also serves MariaDB with another head, so its tc and cc aliases have to exist
// in both texts. It is optional because older servers have no CHECK_CONSTRAINTS view and would
// fail the query.
constexpr QueryText kMysql[] = {
    {"columns", kMysqlColumns, "c.TABLE_NAME", "ORDER BY c.TABLE_NAME, c.ORDINAL_POSITION", false},
    {"indexes", kMysqlIndexes, "c.TABLE_NAME", "ORDER BY c.TABLE_NAME, c.INDEX_NAME, c.SEQ_IN_INDEX", false},
    {"foreign_keys", kMysqlForeignKeys, "k.TABLE_NAME", "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION", false},
    {"checks", kMysqlChecks, "tc.TABLE_NAME", "ORDER BY tc.TABLE_NAME, cc.CONSTRAINT_NAME", true},
    {"table_options", kMysqlTableOptions, "t.TABLE_NAME", "ORDER BY t.TABLE_NAME", false},
};

// Constraint names are unique only per table in PostgreSQL, so ordering foreign keys by conname
// can mix rows of two tables. The reader copes because it groups by schema and table as well as by
// name.
constexpr QueryText kPostgres[] = {
    {"columns", kPgColumns, "c.relname", "ORDER BY n.nspname, c.relname, a.attnum", false},
    {"indexes", kPgIndexes, "c.relname", "ORDER BY n.nspname, c.relname, ic.relname, k.ord", false},
    {"foreign_keys", kPgForeignKeys, "cc.relname", "ORDER BY con.conname, k.ord", false},
    {"checks", kPgChecks, "c.relname", "ORDER BY n.nspname, c.relname, con.conname", false},
    {"table_options", kPgTableOptions, "c.relname", "ORDER BY n.nspname, c.relname", true},
};

// Included columns sort ahead of the key parts, their key_ordinal being 0, and index_column_id
// then fixes the order among them.
constexpr QueryText kMssql[] = {
    {"columns", kMssqlColumns, "t.name", "ORDER BY s.name, t.name, c.column_id", false},
    {"indexes", kMssqlIndexes, "t.name", "ORDER BY s.name, t.name, i.name, ic.key_ordinal, ic.index_column_id",
     false},
    {"foreign_keys", kMssqlForeignKeys, "pt.name", "ORDER BY fk.name, fkc.constraint_column_id", false},
    {"checks", kMssqlChecks, "t.name", "ORDER BY s.name, t.name, cc.name", false},
    {"table_options", kMssqlTableOptions, "t.name", "ORDER BY s.name, t.name", true},
};

// The names as literals of the family, joined by ", ".
std::string name_list(std::string_view dialect, const std::vector<std::string>& tables) {
  std::string out;
  for (const auto& t : tables) {
    if (!out.empty()) out += ", ";
    // The names become part of the SQL text, so quoting is left to the dialect's own literal
    // function.
    out += schema_core::sql_string_literal_for_dialect(dialect, t);
  }
  return out;
}

}  // namespace

// The result is in the order of the arrays: columns, indexes, foreign keys, checks, table options.
// For "mssql" and the single table orders, the foreign key query ends in WHERE 1=1 AND pt.name IN
// (the literal for orders), then a new line with ORDER BY fk.name, fkc.constraint_column_id.
std::vector<IntrospectionQuery> build_introspection_queries(std::string_view dialect,
                                                           const std::vector<std::string>& tables) {
  const bool mariadb = dialect == "mariadb";
  const QueryText* texts = nullptr;
  if (dialect == "mysql" || mariadb) {
    texts = kMysql;
  } else if (dialect == "postgres") {
    texts = kPostgres;
  } else if (dialect == "mssql") {
    texts = kMssql;
  } else {
    // An unknown dialect is not an error here; the caller gets an empty list.
    return {};
  }
  // No tables means no filter at all, since an empty IN () would be a syntax error.
  const std::string names = tables.empty() ? std::string() : name_list(dialect, tables);
  std::vector<IntrospectionQuery> out;
  out.reserve(5);
  // texts is a bare pointer without a length, so this count has to match the entries of each
  // array; a sixth query means changing it here too.
  for (std::size_t i = 0; i < 5; ++i) {
    const QueryText& q = texts[i];
    // Only the head differs for MariaDB; filter column, order and optional flag still come from
    // the MySQL entry.
    std::string sql(mariadb && q.name == "checks" ? kMariadbChecks : q.head);
    if (!names.empty()) {
      sql += " AND ";
      sql += q.table_column;
      sql += " IN (" + names + ")";
    }
    sql += '\n';
    sql += q.order_by;
    out.push_back({std::string(q.name), std::move(sql), q.optional});
  }
  return out;
}

}  // namespace dv::schema_live
