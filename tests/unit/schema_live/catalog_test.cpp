// Catalog rows as each server delivers them, read into the model.
#include "schema_live/catalog_schema.h"
#include "schema_live/catalog_tables.h"

#include <gtest/gtest.h>

#include "rows.h"
#include "support/scripted_session.h"

namespace dv::schema_live {
namespace {

using namespace testing;
using dv::test::result_of;
namespace sc = dv::schema_core;

// Returns the first table of that name, in whichever schema if none is given. The reference points
// into the schema passed in, so that schema must outlive it; the tests here keep it in a local.
const sc::Table& table_named(const sc::Schema& s, std::string_view name, std::optional<std::string> schema = {}) {
  for (const auto& t : s.tables)
    if (t.name == name && (!schema || t.schema == schema)) return t;
  // Static, so the reference returned after a miss stays valid. ADD_FAILURE marks the test failed
  // but does not stop it, and the caller goes on with an empty table.
  static const sc::Table none;
  ADD_FAILURE() << "no table " << name;
  return none;
}

// Builds under the fixed database name "db" and unwraps the result. An error is reported with its
// text and turned into an empty schema, so a later ASSERT on the table count ends the test.
sc::Schema built(std::string_view dialect, const CatalogResults& results) {
  auto s = build_schema_from_catalog(dialect, "db", results);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  return s ? std::move(*s) : sc::Schema{};
}

// Cells are matched to these labels by position, so mysql_column and the one row written by hand
// must give 14 cells in this order.
const std::vector<std::string> kMysqlColumnLabels = {
    "schema_name", "table_name",  "attnum",         "column_name",        "type_text",       "DATA_TYPE",
    "IS_NULLABLE", "COLUMN_DEFAULT", "EXTRA",       "COLUMN_KEY",         "CHARACTER_SET_NAME", "COLLATION_NAME",
    "COLUMN_COMMENT", "GENERATION_EXPRESSION"};

// Gives the attributes that vary between cases and fixes the rest. DATA_TYPE stays empty, so the
// expected types can come only from type_text, and attnum is 1 in each row, so it says nothing
// about column order. Charset, collation and comment cannot be set here, which is why the txt row
// is spelled out in full.
dv::db::Row mysql_column(std::string table, std::string name, std::string type, std::string nullable,
                         CellValue def, std::string extra, CellValue gen = T("")) {
  return {T("shop"), T(std::move(table)), I(1), T(std::move(name)), T(std::move(type)), T(""), T(std::move(nullable)),
          std::move(def), T(std::move(extra)), T(""), N, N, N, std::move(gen)};
}

// Oracle MySQL 8 leaves text defaults unquoted and marks expressions
// DEFAULT_GENERATED; MariaDB quotes them itself.
TEST(CatalogMysql, ColumnsTypesDefaultsAndGeneratedColumns) {
  CatalogResults r;
  // The defaults are chosen in pairs. The text abc is quoted on a varchar column but stays bare on
  // an int one, so quoting depends on the column type. rand() is marked DEFAULT_GENERATED and
  // stays unquoted, while current_timestamp(3) has no mark and must be recognised by its text.
  r["columns"] = result_of(
      kMysqlColumnLabels,
      {
          mysql_column("orders", "zeta", "int", "YES", N, ""),
          mysql_column("orders", "id", "int unsigned", "NO", N, "auto_increment"),
          mysql_column("orders", "id", "bigint", "YES", N, ""),  // a second row of one column is ignored
          mysql_column("orders", "flag", "TINYINT(1)", "YES", T("0"), ""),
          mysql_column("orders", "wide", "int(10) unsigned", "YES", N, ""),
          mysql_column("orders", "note", "varchar(20)", "YES", T("abc"), ""),
          mysql_column("orders", "quote", "varchar(20)", "YES", T("it's"), ""),
          mysql_column("orders", "maria", "varchar(20)", "YES", T("'abc'"), ""),
          mysql_column("orders", "nul", "varchar(20)", "YES", T("NULL"), ""),
          mysql_column("orders", "created", "datetime", "NO", T("CURRENT_TIMESTAMP"), "DEFAULT_GENERATED"),
          mysql_column("orders", "made", "datetime(3)", "NO", T("current_timestamp(3)"), ""),
          mysql_column("orders", "r", "double", "YES", T("rand()"), "DEFAULT_GENERATED"),
          mysql_column("orders", "num", "decimal(10,2)", "YES", T("-1.5e3"), ""),
          mysql_column("orders", "yes", "tinyint", "YES", T("TRUE"), ""),
          mysql_column("orders", "word", "int", "YES", T("abc"), ""),
          mysql_column("orders", "twice", "int", "YES", N, "VIRTUAL GENERATED", T("(`id` * 2)")),
          mysql_column("orders", "kept", "int", "YES", N, "STORED GENERATED", T("(`id` + 1)")),
          mysql_column("orders", "shape", "geometry", "YES", N, ""),
          {T("shop"), T("orders"), I(1), T("txt"), T("text"), T("text"), T("YES"), N, T(""), T(""), T("utf8mb4"),
           T("utf8mb4_bin"), T("Not"), N},
      });
  // The rows give one table, however many columns they describe and although they come unsorted.
  const auto s = built("mysql", r);
  ASSERT_EQ(s.tables.size(), 1u);
  const sc::Table& t = s.tables[0];
  EXPECT_EQ(t.id, "tbl:orders");
  // The rows say "shop", yet a MySQL table carries no schema, and its id and the column ids leave
  // it out as well.
  EXPECT_EQ(t.schema, std::nullopt);
  // Columns are sorted by name: zeta came first in the rows, but created leads the table.
  EXPECT_EQ(t.columns[0].id, "col:orders.created");
  // TINYINT(1) becomes bool while a plain tinyint is int8, and the display width of int(10) is
  // dropped. The default it's gains a doubled quote, 'abc' is not quoted a second time, and the
  // text NULL counts as no default. A type without a portable counterpart, such as geometry, is
  // kept raw with its dialect.
  EXPECT_EQ(column_lines(t), (std::vector<std::string>{
                                 "created: datetime NOT NULL DEFAULT CURRENT_TIMESTAMP",
                                 "flag: bool DEFAULT 0",
                                 "id: int32 NOT NULL UNSIGNED AUTO",
                                 "kept: int32 AS (`id` + 1) STORED",
                                 "made: datetime(3) NOT NULL DEFAULT current_timestamp(3)",
                                 "maria: varchar(20) DEFAULT 'abc'",
                                 "note: varchar(20) DEFAULT 'abc'",
                                 "nul: varchar(20)",
                                 "num: decimal(10,2) DEFAULT -1.5e3",
                                 "quote: varchar(20) DEFAULT 'it''s'",
                                 "r: float64 DEFAULT rand()",
                                 "shape: raw:geometry [mysql]",
                                 "twice: int32 AS (`id` * 2)",
                                 "txt: text CHARSET utf8mb4 COLLATE utf8mb4_bin COMMENT Not",
                                 "wide: int32 UNSIGNED",
                                 "word: int32 DEFAULT abc",
                                 "yes: int8 DEFAULT TRUE",
                                 "zeta: int32",
                             }));
}

// Feeds all five result sets for one MariaDB schema. The columns rows decide which tables exist,
// and the other sets only attach to those, so the table named other needs a column row to receive
// its options.
TEST(CatalogMysql, KeysIndexesChecksAndOptions) {
  CatalogResults r;
  r["columns"] = result_of(kMysqlColumnLabels, {mysql_column("lines", "order_id", "int", "NO", N, ""),
                                                mysql_column("lines", "pos", "int", "NO", N, ""),
                                                mysql_column("orders", "id", "int", "NO", N, ""),
                                                mysql_column("other", "id", "int", "NO", N, "")});
  // Rows of one index are joined by name and ordered by ord: PRIMARY arrives as pos, order_id and
  // must come out as order_id, pos. NON_UNIQUE is given as a number and once as text, since both
  // forms must read the same. The ghost rows belong to a table with no columns and are dropped.
  r["indexes"] = result_of(
      {"schema_name", "table_name", "index_name", "NON_UNIQUE", "ord", "column_name", "SUB_PART", "INDEX_TYPE",
       "COLLATION", "INDEX_COMMENT"},
      {
          {T("shop"), T("lines"), T("PRIMARY"), I(0), I(2), T("pos"), N, T("BTREE"), T("A"), T("")},
          {T("shop"), T("lines"), T("PRIMARY"), I(0), I(1), T("order_id"), N, T("BTREE"), T("A"), T("")},
          // The index the server made for the foreign key of that name.
          {T("shop"), T("lines"), T("fk_lines_order"), I(1), I(1), T("order_id"), N, T("BTREE"), T("A"), T("")},
          {T("shop"), T("lines"), T("ix_order"), I(1), I(1), T("order_id"), N, T("BTREE"), T("A"), T("")},
          {T("shop"), T("lines"), T("ix_pos_desc"), T("1"), I(1), T("pos"), N, T("BTREE"), T("D"), T("")},
          {T("shop"), T("orders"), T("Primary"), I(0), I(1), T("id"), N, T("BTREE"), T("A"), T("")},
          {T("shop"), T("orders"), T("uq_id"), I(0), I(1), T("id"), N, T("HASH"), N, T("")},
          {T("shop"), T("ghost"), T("ix"), I(1), I(1), T("id"), N, T("BTREE"), T("A"), T("")},
      });
  // The constraint shares its name with an index on lines, and that match is what removes the
  // index. ix_order covers the same column under another name and stays.
  r["foreign_keys"] = result_of(
      {"fk_name", "child_schema", "child_table", "parent_schema", "parent_table", "child_col", "parent_col", "ord",
       "on_update", "on_delete"},
      {{T("fk_lines_order"), T("shop"), T("lines"), T("shop"), T("orders"), T("order_id"), T("id"), I(1),
        T("cascade"), T("NO ACTION")}});
  // MariaDB names checks per table: one name on two tables.
  r["checks"] = result_of({"schema_name", "table_name", "check_name", "check_definition"},
                          {{T("shop"), T("lines"), T("CONSTRAINT_1"), T("`pos` > 0")},
                           {T("shop"), T("orders"), T("CONSTRAINT_1"), T("`id` > 0")},
                           {T("shop"), T("orders"), N, N}});
  // There is no charset column here, so the charset must be derived from the collation: the part
  // before the first underscore, as in utf8mb4_0900_ai_ci giving utf8mb4.
  r["table_options"] = result_of(
      {"schema_name", "table_name", "ENGINE", "TABLE_COLLATION", "TABLE_COMMENT"},
      {{T("shop"), T("lines"), T("InnoDB"), T("utf8mb4_0900_ai_ci"), T("Satırlar")},
       {T("shop"), T("orders"), T("MyISAM"), T("binary"), T("   ")},
       {T("shop"), T("other"), N, T("latin1_swedish_ci"), N}});
  const auto s = built("mariadb", r);
  // Three tables, not four: the index on ghost did not create one.
  ASSERT_EQ(s.tables.size(), 3u);
  const sc::Table& lines = table_named(s, "lines");
  ASSERT_TRUE(lines.primary_key);
  EXPECT_EQ(summary(*lines.primary_key), "PRIMARY(order_id,pos)");
  // fk_lines_order is gone from the list. COLLATION "D" marks pos as descending, while "A" prints
  // nothing.
  EXPECT_EQ(summaries(lines.indexes),
            (std::vector<std::string>{"ix_order(order_id) USING BTREE", "ix_pos_desc(pos) DESC pos USING BTREE"}));
  EXPECT_EQ(lines.indexes[0].id, "idx:lines.ix_order");
  // The action came as lower-case cascade and is stored in upper case.
  EXPECT_EQ(summaries(lines.foreign_keys),
            (std::vector<std::string>{"fk_lines_order(order_id)->orders(id) ON DELETE NO ACTION ON UPDATE CASCADE"}));
  EXPECT_EQ(lines.foreign_keys[0].id, "fk:lines.fk_lines_order");
  // Both tables have a CONSTRAINT_1, and each must receive only its own definition. Joining checks
  // by name alone would mix them up.
  EXPECT_EQ(summaries(lines.check_constraints), (std::vector<std::string>{"CONSTRAINT_1: `pos` > 0"}));
  EXPECT_EQ(lines.engine, "InnoDB");
  EXPECT_EQ(lines.charset, "utf8mb4");
  EXPECT_EQ(lines.collation, "utf8mb4_0900_ai_ci");
  EXPECT_EQ(lines.comment, "Satırlar");

  const sc::Table& orders = table_named(s, "orders");
  // The primary key is recognised whatever the case of its name, and the name keeps the spelling
  // it came with.
  EXPECT_EQ(summary(*orders.primary_key), "Primary(id)");
  EXPECT_EQ(summaries(orders.indexes), (std::vector<std::string>{"uq_id(id) UNIQUE USING HASH"}));
  // A check with neither name nor definition is kept, not dropped. It sorts first, and its id ends
  // after the dot because there is no name to add.
  EXPECT_EQ(summaries(orders.check_constraints), (std::vector<std::string>{"<none>: ", "CONSTRAINT_1: `id` > 0"}));
  EXPECT_EQ(orders.check_constraints[0].id, "ck:orders.");
  // "binary" has no underscore: the whole word becomes the charset and no collation is stored. The
  // comment made only of spaces also counts as absent.
  EXPECT_EQ(orders.charset, "binary");
  EXPECT_EQ(orders.collation, std::nullopt);
  EXPECT_EQ(orders.comment, std::nullopt);
  const sc::Table& other = table_named(s, "other");
  // A missing engine stays unset, and the charset is still taken from the collation in the same
  // row.
  EXPECT_EQ(other.engine, std::nullopt);
  EXPECT_EQ(other.charset, "latin1");
}

TEST(CatalogPostgres, ColumnsIdentitySerialAndDefaults) {
  CatalogResults r;
  // Fills the ten labels below in order. The table is orders in each row, so the schema argument
  // alone decides which of the two tables a column joins.
  auto col = [](std::string schema, std::string name, std::string type, bool nullable, std::string identity,
                CellValue def, std::string generated = "") {
    return dv::db::Row{T(std::move(schema)), T("orders"), I(1), T(std::move(name)), T(std::move(type)),
                       B(nullable), T(std::move(identity)), std::move(def), N, T(std::move(generated))};
  };
  // The attidentity codes "a" and "d" are the catalog's marks for GENERATED ALWAYS and BY DEFAULT.
  // The id column has neither and is recognised as automatic by its nextval default.
  r["columns"] = result_of(
      {"schema_name", "table_name", "attnum", "column_name", "type_text", "is_nullable", "attidentity",
       "default_expr", "column_comment", "attgenerated"},
      {
          col("public", "id", "integer", false, "", T("nextval('orders_id_seq'::regclass)")),
          col("public", "gid", "bigint", false, "a", N),
          col("public", "did", "bigint", false, "d", N),
          col("public", "created", "timestamp without time zone", true, "", T("now()")),
          col("public", "ts", "timestamp with time zone", true, "", T("CURRENT_TIMESTAMP")),
          col("public", "later", "timestamp without time zone", true, "", T("(now() + '1 day'::interval)")),
          col("public", "utc", "timestamp without time zone", true, "", T("timezone('utc'::text, now())")),
          col("public", "label", "character varying(20)", true, "", T("'abc'::character varying")),
          col("public", "flag", "boolean", true, "", T("TRUE")),
          col("public", "n", "integer", true, "", T("42")),
          col("public", "word", "text", true, "", T("abc")),
          col("public", "neg", "numeric(8,2)", true, "", T("'-1'::integer")),
          // A generated column keeps its expression where defaults are.
          col("public", "twice", "integer", true, "", T("(n * 2)"), "s"),
          col("sales", "id", "integer", true, "", N),
      });
  const auto s = built("postgres", r);
  // Two tables named orders in different schemas must stay apart. Unlike for MySQL, the schema is
  // kept and becomes part of the ids.
  ASSERT_EQ(s.tables.size(), 2u);
  EXPECT_EQ(s.tables[0].id, "tbl:public.orders");
  EXPECT_EQ(s.tables[0].schema, "public");
  EXPECT_EQ(s.tables[1].id, "tbl:sales.orders");
  EXPECT_EQ(s.tables[0].columns[0].id, "col:public.orders.created");
  // A default becomes the portable now only when it is the whole expression: now() and
  // CURRENT_TIMESTAMP do, (now() + '1 day'::interval) keeps its text. Casts stay as written, so
  // 'abc'::character varying is not shortened, while the bare abc on a text column gains quotes.
  // For id the nextval text disappears, as AUTO already says it.
  EXPECT_EQ(column_lines(s.tables[0]), (std::vector<std::string>{
                                           "created: raw:timestamp without time zone DEFAULT now [postgres]",
                                           "did: int64 NOT NULL AUTO",
                                           "flag: bool DEFAULT true",
                                           "gid: int64 NOT NULL AUTO ALWAYS",
                                           "id: int32 NOT NULL AUTO",
                                           "label: varchar(20) DEFAULT 'abc'::character varying",
                                           "later: raw:timestamp without time zone DEFAULT (now() + '1 day'::interval) [postgres]",
                                           "n: int32 DEFAULT 42",
                                           "neg: decimal(8,2) DEFAULT '-1'::integer",
                                           "ts: raw:timestamp with time zone DEFAULT now [postgres]",
                                           "twice: int32 AS (n * 2) STORED",
                                           "utc: raw:timestamp without time zone DEFAULT timezone('utc'::text, now()) [postgres]",
                                           "word: text DEFAULT 'abc'",
                                       }));
}

TEST(CatalogPostgres, IndexesKeysChecksAndComments) {
  CatalogResults r;
  // Only four labels are delivered. The reader has to cope with absent ones, such as nullability
  // and defaults, without failing.
  r["columns"] = result_of({"schema_name", "table_name", "column_name", "type_text"},
                           {{T("public"), T("orders"), T("id"), T("integer")},
                            {T("public"), T("lines"), T("order_id"), T("integer")}});
  // ix_part has two rows, a descending key column and an included one. The included column note is
  // not among the table's columns, which shows that index columns are not checked against them.
  // The last index names a schema other that has no orders table, so it must not land on
  // public.orders.
  r["indexes"] = result_of(
      {"schema_name", "table_name", "index_name", "indisprimary", "indisunique", "indisclustered", "index_type",
       "filter_definition", "column_name", "ord", "is_descending", "is_include"},
      {
          {T("public"), T("orders"), T("orders_pkey"), B(true), B(true), B(false), T("btree"), N, T("id"), I(1),
           B(false), B(false)},
          {T("public"), T("orders"), T("ix_part"), B(false), B(false), B(true), T("btree"), T("(id > 0)"), T("id"),
           I(1), B(true), B(false)},
          {T("public"), T("orders"), T("ix_part"), B(false), B(false), B(true), T("btree"), T("(id > 0)"),
           T("note"), I(2), B(false), B(true)},
          {T("other"), T("orders"), T("ix_elsewhere"), B(false), B(false), B(false), T("btree"), N, T("id"), I(1),
           B(false), B(false)},
      });
  // The actions come as one-letter codes. "c" is CASCADE; "x" is not an action code of the
  // catalog, and the expected summary has no ON UPDATE part.
  r["foreign_keys"] = result_of(
      {"fk_name", "child_schema", "child_table", "parent_schema", "parent_table", "child_col", "parent_col", "ord",
       "confdeltype", "confupdtype", "condeferrable"},
      {{T("lines_order_fk"), T("public"), T("lines"), T("public"), T("orders"), T("order_id"), T("id"), I(1), T("c"),
        T("x"), B(true)}});
  // Two shapes of definition. CHECK ((id > 0)) loses the keyword and its outer parentheses,
  // leaving (id > 0). With NOT VALID at the end, the closing parenthesis is not the last
  // character, so only the keyword goes and the suffix stays.
  r["checks"] = result_of({"schema_name", "table_name", "check_name", "check_definition"},
                          {{T("public"), T("orders"), T("orders_id_check"), T("CHECK ((id > 0))")},
                           {T("public"), T("orders"), T("odd"), T("CHECK (id > 0) NOT VALID")}});
  r["table_options"] = result_of({"schema_name", "table_name", "table_comment"},
                                 {{T("public"), T("orders"), T("Siparişler")}});
  const auto s = built("postgres", r);
  const sc::Table& orders = table_named(s, "orders");
  // The clustered flag belongs to each index separately: it is false for the key, which prints
  // NONCLUSTERED, and true for ix_part.
  EXPECT_EQ(summary(*orders.primary_key), "orders_pkey(id) NONCLUSTERED");
  EXPECT_EQ(summaries(orders.indexes),
            (std::vector<std::string>{"ix_part(id) DESC id INCLUDE note WHERE (id > 0) USING btree CLUSTERED"}));
  EXPECT_EQ(orders.indexes[0].id, "idx:public.orders.ix_part");
  // Sorted by name, so odd precedes orders_id_check although it came second.
  EXPECT_EQ(summaries(orders.check_constraints),
            (std::vector<std::string>{"odd: (id > 0) NOT VALID", "orders_id_check: (id > 0)"}));
  EXPECT_EQ(orders.comment, "Siparişler");
  const sc::Table& lines = table_named(s, "lines");
  EXPECT_EQ(summaries(lines.foreign_keys),
            (std::vector<std::string>{"lines_order_fk(order_id)->orders(id) ON DELETE CASCADE DEFERRABLE"}));
}

// The tests below change single cells by their index in this list: 9 to 11 are is_identity,
// seed_value and increment_value, 14 and 15 are is_computed and computed_def. Moving a label means
// changing those numbers too.
const std::vector<std::string> kMssqlColumnLabels = {
    "schema_name", "table_name",   "column_id",       "column_name", "type_name",  "max_length",
    "precision",   "scale",        "is_nullable",     "is_identity", "seed_value", "increment_value",
    "default_name", "default_def", "is_computed",     "computed_def"};

// Describes a plain column, neither identity nor computed; a test that needs one of those
// overwrites the cells afterwards. The length is in bytes, as SQL Server's catalog gives it, not
// in characters.
dv::db::Row mssql_column(std::string name, std::string type, std::int64_t length, std::int64_t precision,
                         std::int64_t scale, CellValue def = N, bool nullable = true) {
  return {T("dbo"), T("orders"), I(1), T(std::move(name)), T(std::move(type)), I(length), I(precision), I(scale),
          B(nullable), B(false), N, N, N, std::move(def), B(false), N};
}

TEST(CatalogMssql, LengthsIdentityComputedColumnsAndDefaults) {
  CatalogResults r;
  dv::db::Row id = mssql_column("id", "int", 4, 10, 0, N, false);
  // Cells 9, 10 and 11 turn the column into an identity that starts at 100 and steps by 5.
  id[9] = B(true);
  id[10] = I(100);
  id[11] = I(5);
  dv::db::Row total = mssql_column("total", "int", 4, 10, 0);
  // Cells 14 and 15 mark the column as computed and give its expression.
  total[14] = B(true);
  total[15] = T("([qty]*(2))");
  // max_length counts bytes, so NVARCHAR with 100 is nvarchar(50), while varchar with 10 stays
  // varchar(10). A length of -1 stands for max and gives text or blob. The decimal takes its size
  // from precision and scale, not from its length of 9.
  r["columns"] = result_of(
      kMssqlColumnLabels,
      {
          id,
          total,
          mssql_column("name", "NVARCHAR", 100, 0, 0),
          mssql_column("body", "nvarchar", -1, 0, 0),
          mssql_column("code", "varchar", 10, 0, 0),
          mssql_column("raw", "varbinary", -1, 0, 0),
          mssql_column("price", "decimal", 9, 10, 2),
          mssql_column("at", "datetime2", 8, 27, 3),
          mssql_column("created", "datetime", 8, 23, 3, T("(getdate())")),
          mssql_column("made", "datetime2", 8, 27, 7, T("(sysdatetime())")),
          mssql_column("utc", "datetime", 8, 23, 3, T("(getutcdate())")),
          mssql_column("uid", "uniqueidentifier", 16, 0, 0, T("(newid())")),
          mssql_column("later", "datetime", 8, 23, 3, T("(dateadd(day,(1),getdate()))")),
          mssql_column("qty", "int", 4, 10, 0, T("((0))")),
          mssql_column("label", "nvarchar", 20, 0, 0, T("(N'abc')")),
          mssql_column("plain", "varchar", 20, 0, 0, T("('x')")),
          mssql_column("nada", "int", 4, 10, 0, T("(NULL)")),
          mssql_column("empty", "int", 4, 10, 0, T("()")),
      });
  const auto s = built("mssql", r);
  const sc::Table& t = table_named(s, "orders");
  EXPECT_EQ(t.id, "tbl:dbo.orders");
  // One pair of parentheses is taken off a default, no more: ((0)) becomes (0). After that
  // getdate() and sysdatetime() read as now, getutcdate() as now_utc and newid() as new_uuid, and
  // N'abc' loses its prefix. (NULL) means no default, but () leaves a default with empty text. The
  // computed expression keeps its parentheses. Only datetime2 takes the scale as precision, so
  // datetime with scale 3 prints plain.
  EXPECT_EQ(column_lines(t), (std::vector<std::string>{
                                 "at: datetime(3)",
                                 "body: text",
                                 "code: varchar(10)",
                                 "created: datetime DEFAULT now",
                                 "empty: int32 DEFAULT ",
                                 "id: int32 NOT NULL AUTO SEED 100 BY 5",
                                 "label: nvarchar(10) DEFAULT 'abc'",
                                 "later: datetime DEFAULT dateadd(day,(1),getdate())",
                                 "made: datetime(7) DEFAULT now",
                                 "nada: int32",
                                 "name: nvarchar(50)",
                                 "plain: varchar(20) DEFAULT 'x'",
                                 "price: decimal(10,2)",
                                 "qty: int32 DEFAULT (0)",
                                 "raw: blob",
                                 "total: int32 AS ([qty]*(2)) STORED",
                                 "uid: uuid DEFAULT new_uuid",
                                 "utc: datetime DEFAULT now_utc",
                             }));
}

TEST(CatalogMssql, ClusteredDescendingIncludedFilteredIndexesAndActions) {
  CatalogResults r;
  r["columns"] = result_of(kMssqlColumnLabels, {mssql_column("id", "int", 4, 10, 0)});
  // has_filter is false in each row, so a WHERE in the expected text can come only from
  // filter_definition.
  auto ix = [](std::string name, bool pk, bool uq_constraint, bool unique, std::string type, CellValue filter,
               std::int64_t ord, bool desc, bool included, std::string column) {
    return dv::db::Row{T("dbo"), T("orders"), T(std::move(name)), B(pk), B(uq_constraint), B(unique),
                       T(std::move(type)), B(false), std::move(filter), I(ord), B(desc), B(included),
                       T(std::move(column))};
  };
  // IX_name arrives with its included column first and its keys in the order 2, 1. UQ_code has
  // is_unique false but is a unique constraint, which must be enough to make it unique; its filter
  // is blank and counts as none.
  r["indexes"] = result_of(
      {"schema_name", "table_name", "index_name", "is_primary_key", "is_unique_constraint", "is_unique", "type_desc",
       "has_filter", "filter_definition", "key_ordinal", "is_descending_key", "is_included_column", "column_name"},
      {
          ix("PK_orders", true, false, true, "CLUSTERED", N, 1, false, false, "id"),
          ix("IX_name", false, false, false, "NONCLUSTERED", T("([name] IS NOT NULL)"), 0, false, true, "price"),
          ix("IX_name", false, false, false, "NONCLUSTERED", T("([name] IS NOT NULL)"), 2, true, false, "code"),
          ix("IX_name", false, false, false, "NONCLUSTERED", T("([name] IS NOT NULL)"), 1, false, false, "name"),
          ix("UQ_code", false, true, false, "NONCLUSTERED", T("  "), 1, false, false, "code"),
          ix("IX_cs", false, false, false, "CLUSTERED COLUMNSTORE", N, 1, false, false, "id"),
          ix("IX_heap", false, false, false, "HEAP", N, 1, false, false, "id"),
          ix("IX_only_included", false, false, false, "NONCLUSTERED", N, 0, false, true, "id"),
      });
  // The FK_pair rows come in the order 2, 1, 3, and the third has no parent column. FK_lost
  // belongs to a table without column rows. The last key has an empty name.
  r["foreign_keys"] = result_of(
      {"fk_name", "child_schema", "child_table", "child_col", "parent_schema", "parent_table", "parent_col", "ord",
       "on_delete", "on_update"},
      {
          {T("FK_pair"), T("dbo"), T("orders"), T("b"), T("dbo"), T("parent"), T("y"), I(2), T("NO_ACTION"),
           T("SET_NULL")},
          {T("FK_pair"), T("dbo"), T("orders"), T("a"), T("dbo"), T("parent"), T("x"), I(1), T("NO_ACTION"),
           T("SET_NULL")},
          {T("FK_pair"), T("dbo"), T("orders"), T("c"), T("dbo"), T("parent"), N, I(3), T("NO_ACTION"),
           T("SET_NULL")},
          {T("FK_lost"), T("dbo"), T("unknown"), T("a"), T("dbo"), T("parent"), T("x"), I(1), T("CASCADE"),
           T("SET_DEFAULT")},
          {T(""), T("dbo"), T("orders"), T("id"), T("dbo"), T("parent"), T("id"), I(1), T("CASCADE"),
           T("SET_DEFAULT")},
      });
  r["checks"] = result_of({"schema_name", "table_name", "check_name", "check_definition"},
                          {{T("dbo"), T("orders"), T("CK_qty"), T("([qty]>(0))")}});
  const auto s = built("mssql", r);
  const sc::Table& t = table_named(s, "orders");
  EXPECT_EQ(summary(*t.primary_key), "PK_orders(id) CLUSTERED");
  // IX_only_included has no key column and is left out. A clustered columnstore index counts as
  // CLUSTERED, while HEAP prints neither kind.
  EXPECT_EQ(summaries(t.indexes), (std::vector<std::string>{
                                      "IX_cs(id) CLUSTERED",
                                      "IX_heap(id)",
                                      "IX_name(name,code) DESC code INCLUDE price WHERE ([name] IS NOT NULL) "
                                      "NONCLUSTERED",
                                      "UQ_code(code) UNIQUE NONCLUSTERED",
                                  }));
  // The columns follow ord, giving a, b, c against x, y, as the missing parent column adds nothing
  // to the second list. The table parent is not in the schema, and the keys that point to it are
  // still kept. NO_ACTION and SET_NULL lose their underscores.
  EXPECT_EQ(summaries(t.foreign_keys),
            (std::vector<std::string>{"<none>(id)->parent(id) ON DELETE CASCADE ON UPDATE SET DEFAULT",
                                      "FK_pair(a,b,c)->parent(x,y) ON DELETE NO ACTION ON UPDATE SET NULL"}));
  // The unnamed key sorts first, and its id stops after the last dot.
  EXPECT_EQ(t.foreign_keys[0].id, "fk:dbo.orders.");
  EXPECT_EQ(summaries(t.check_constraints), (std::vector<std::string>{"CK_qty: ([qty]>(0))"}));
}

// Covers the edges of the build: an unknown dialect is an error, whereas a known one with no
// results gives a valid schema without tables that still carries the name and dialect passed in.
TEST(CatalogSchema, UnknownDialectEmptyResultsAndRowsWithoutTables) {
  auto oracle = build_schema_from_catalog("oracle", "db", {});
  ASSERT_FALSE(oracle);
  EXPECT_EQ(oracle.error(), "Bilinmeyen dialect: oracle");
  auto empty = build_schema_from_catalog("mysql", "shop", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "shop");
  EXPECT_EQ(empty->dialect, "mysql");
  EXPECT_TRUE(empty->tables.empty());
  CatalogResults r;
  // The first row has no table name and is skipped. The second has no column name, yet it still
  // registers the table bare, with no columns.
  r["columns"] = result_of({"table_name", "column_name"}, {{N, T("x")}, {T("bare"), N}, {T("Zeta"), T("a")}});
  r["indexes"] = result_of({"table_name", "index_name", "column_name"}, {{T("nowhere"), T("ix"), T("a")}});
  const auto s = built("mysql", r);
  ASSERT_EQ(s.tables.size(), 2u);
  // Names sort by character code, so upper-case Zeta comes before bare.
  EXPECT_EQ(s.tables[0].name, "Zeta");
  EXPECT_EQ(s.tables[1].name, "bare");
  EXPECT_TRUE(s.tables[1].columns.empty());
  // Only the columns pass registers tables.
  CatalogResults only_keys;
  // The same index rows without the columns set give no table at all.
  only_keys["indexes"] = r["indexes"];
  EXPECT_TRUE(built("mysql", only_keys).tables.empty());
}

// Surrounding spaces go, underscores become spaces and letters become upper case, so " no_action "
// gives "NO ACTION". An absent action stays absent, but a blank one becomes an empty string, and
// the two must not be confused.
TEST(CatalogSchema, NormalizedForeignKeyActions) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt}, {" no_action ", "NO ACTION"}, {"SET_NULL", "SET NULL"},
      {"set default", "SET DEFAULT"}, {"cascade", "CASCADE"},     {"RESTRICT", "RESTRICT"},
      {"  ", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_fk_action(in), out) << in.value_or("none");
}

}  // namespace
}  // namespace dv::schema_live
