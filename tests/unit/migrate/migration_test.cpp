// The cross-engine migration without a server: type texts read and written,
// phased DDL, a diagram's tables as the intermediate form, counts, routine
// rewrites and the report page.
#include <gtest/gtest.h>

#include "call_text.h"
#include "core/json/writer.h"
#include "migrate/diagram_ir.h"
#include "migrate/migration_report.h"
#include "migrate/phased_ddl.h"
#include "migrate/source_type.h"

namespace {

namespace mg = dv::migrate;
using K = mg::PortableKind;

// Turns a type into a short text with just the fields that matter for its kind, so one string
// comparison checks them all. Values and raw SQL stand in brackets to make blanks and empty texts
// visible: "Enum []" has one empty value, while "Set" has none.
std::string show(const mg::PortableType& t) {
  std::string s(dv::json::enum_text(t.kind));
  switch (t.kind) {
    case K::TinyInt: case K::SmallInt: case K::Int: case K::BigInt: return s + (t.is_unsigned ? " u" : "");
    case K::Decimal: return s + " " + std::to_string(t.precision) + "," + std::to_string(t.scale);
    case K::Char: case K::VarChar: case K::Binary: case K::VarBinary: return s + " " + std::to_string(t.length);
    // A text or blob without a known size limit prints no number, which keeps it apart from a
    // limit of 0.
    case K::Text: case K::Blob: return s + (t.max_bytes ? " " + std::to_string(*t.max_bytes) : "");
    case K::Time: case K::DateTime: case K::DateTimeTz: return s + " " + std::to_string(t.precision);
    case K::Enum: case K::Set: {
      for (const auto& v : t.values) s += " [" + v + "]";
      return s;
    }
    case K::Custom: return s + " <" + t.raw_sql + ">";
    default: return s;
  }
}

TEST(SourceType, TheThreeReaders) {
  struct Case {
    const char* engine;
    const char* text;
    const char* read;
  };
  // A few rules run through the rows. Names are matched without case and outer blanks, but a type
  // that is not recognised keeps its raw text, as " geometry " shows. An unreadable or unclosed
  // length gives VarChar 255 instead of an error. For SQL Server, decimal(300,2) falls back as a
  // whole to 18,0, while decimal(10,x) keeps its 10 and loses only the scale. TINYINT(1) is
  // Boolean even when unsigned. SQL Server's tinyint holds 0 to 255 and so reads as unsigned. For
  // the precision rows: 300 cut to eight bits would have been 44.
  const Case cases[] = {
      {"mysql", "INT(11) UNSIGNED", "Int u"},
      {"mysql", "int unsigned", "Int u"},
      {"mysql", "int unsigned zerofill", "Custom <int unsigned zerofill>"},
      {"mysql", "int(10) unsigned zerofill", "Int u"},
      {"mysql", "TINYINT(1) UNSIGNED", "Boolean"},
      {"mysql", "tinyint(4)", "TinyInt"},
      {"mysql", "double precision", "Custom <double precision>"},
      {"mysql", "year", "Custom <year>"},
      {"mysql", "  VARCHAR(20) ", "VarChar 20"},
      {"mysql", " geometry ", "Custom < geometry >"},
      {"mysql", "varchar(abc)", "VarChar 255"},
      {"mysql", "varchar(10", "VarChar 255"},
      {"mysql", "varchar)(10", "Custom <varchar)(10>"},
      {"mysql", "decimal(10,2)", "Decimal 10,2"},
      {"mysql", "longtext", "Text 4294967295"},
      {"mysql", "datetime(3)", "DateTime 3"},
      {"mysql", "timestamp", "DateTimeTz 0"},
      // A precision above 255 is unreadable, not its low 8 bits.
      {"mysql", "datetime(300)", "DateTime 0"},
      {"mysql", "enum('a','b',)", "Enum [a] [b] []"},
      {"mysql", "enum()", "Enum []"},
      {"mysql", "set", "Set"},
      // Values keep their case; a comma or doubled quote inside one is its own.
      {"mysql", "ENUM('Aktif','a,b','it''s')", "Enum [Aktif] [a,b] [it's]"},
      {"mysql", "uuid", "Custom <uuid>"},
      {"postgresql", "uuid", "Custom <uuid>"},
      {"mssql", "nvarchar(max)", "Text"},
      {"mssql", "nvarchar(4000)", "VarChar 4000"},
      {"mssql", "varbinary(max)", "Blob"},
      {"mssql", "decimal(18, 2)", "Decimal 18,2"},
      {"mssql", "decimal(300,2)", "Decimal 18,0"},
      {"mssql", "decimal(10,x)", "Decimal 10,0"},
      {"mssql", "datetime2(3)", "DateTime 3"},
      {"mssql", "datetime", "DateTime 7"},
      {"mssql", "tinyint", "TinyInt u"},
      {"mssql", "money", "Decimal 19,4"},
      {"postgres", "character varying(64)", "VarChar 64"},
      {"postgres", "timestamp without time zone", "DateTime 6"},
      {"postgres", "timestamp(3) with time zone", "DateTime 3"},
      {"postgres", "time with time zone", "Custom <time with time zone>"},
      {"postgres", "serial", "Custom <serial>"},
      {"postgres", "numeric[]", "Custom <numeric[]>"},
      {"postgres", "jsonb", "Json"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(mg::parse_source_type(c.engine, c.text)), c.read) << c.engine << " " << c.text;
}

TEST(ColumnTypeRendering, EachTargetAndItsWarnings) {
  using D = mg::TargetDialect;
  auto type = [](K k) { return mg::PortableType::of(k); };
  // Sets length and precision from one number, so the same helper serves texts and times. The cast
  // wraps for large lengths, 4001 becoming 161, which does no harm because the character and
  // binary kinds are rendered from their length.
  auto sized = [](K k, std::uint32_t n) {
    auto t = mg::PortableType::of(k);
    t.length = n;
    t.precision = static_cast<std::uint8_t>(n);
    return t;
  };
  // An empty limit stands for a size that is not known, which must lead to the largest type.
  auto bytes = [](K k, std::optional<std::uint64_t> m) {
    auto t = mg::PortableType::of(k);
    t.max_bytes = m;
    return t;
  };
  auto uns = [](K k) {
    auto t = mg::PortableType::of(k);
    t.is_unsigned = true;
    return t;
  };
  auto values = [](K k, std::vector<std::string> v) {
    auto t = mg::PortableType::of(k);
    t.values = std::move(v);
    return t;
  };
  struct Case {
    D dialect;
    mg::PortableType type;
    std::string text;
    // An empty text means that the row must give no warning at all, not merely that none is
    // compared.
    std::string warning;  // code: message, or empty
  };
  // Longer than the 50 characters that short enum values get, so the width has to follow the
  // value: 'a' and 'b' give 50, this one gives 60.
  const std::string long_value(60, 'v');
  // Most size rows come in pairs on both sides of a limit. In MySQL 16383 characters at four bytes
  // are 65532 bytes, just under the 65535 of a row; one more makes 65536. Unsigned types move to
  // the next wider signed one in PostgreSQL: SMALLINT UNSIGNED reaches 65535, past the 32767 of
  // smallint. BIGINT UNSIGNED has up to 20 digits, hence numeric(20,0). Fractional seconds are cut
  // to 6 digits for MySQL and PostgreSQL and to 7 for SQL Server, and among these rows only MySQL
  // reports it.
  const Case cases[] = {
      {D::Mysql, sized(K::VarChar, 16383), "VARCHAR(16383)", ""},
      {D::Mysql, sized(K::VarChar, 16384), "MEDIUMTEXT",
       "W_VARCHAR_TEXT: VARCHAR(16384) MySQL satır boyutu limitini aşabileceğinden MEDIUMTEXT yapıldı."},
      {D::Mssql, sized(K::VarChar, 4000), "nvarchar(4000)", ""},
      {D::Mssql, sized(K::VarChar, 4001), "nvarchar(max)", ""},
      {D::Mssql, sized(K::VarBinary, 8000), "varbinary(8000)", ""},
      {D::Mssql, sized(K::VarBinary, 8001), "varbinary(max)", ""},
      {D::Mysql, bytes(K::Text, 255), "TINYTEXT", ""},
      {D::Mysql, bytes(K::Text, 256), "TEXT", ""},
      {D::Mysql, bytes(K::Text, 65535), "TEXT", ""},
      {D::Mysql, bytes(K::Text, 65536), "MEDIUMTEXT", ""},
      {D::Mysql, bytes(K::Text, 16777215), "MEDIUMTEXT", ""},
      {D::Mysql, bytes(K::Text, 16777216), "LONGTEXT", ""},
      {D::Mysql, bytes(K::Blob, std::nullopt), "LONGBLOB", ""},
      {D::Mysql, sized(K::DateTime, 9), "DATETIME(6)",
       "I_DATETIME_PRECISION: DATETIME(9) hassasiyeti MySQL'de en fazla 6 desteklendiği için 6'ya indirildi."},
      {D::Mssql, sized(K::DateTime, 9), "datetime2(7)", ""},
      {D::Postgres, sized(K::DateTime, 9), "timestamp(6)", ""},
      {D::Mysql, sized(K::Time, 0), "TIME", ""},
      {D::Postgres, sized(K::Time, 3), "time(3)", ""},
      {D::Mssql, type(K::TinyInt), "smallint", ""},
      {D::Mssql, uns(K::TinyInt), "tinyint", ""},
      {D::Postgres, uns(K::TinyInt), "smallint", ""},
      {D::Postgres, uns(K::SmallInt), "integer", "I_UNSIGNED_UPGRADE: SMALLINT UNSIGNED, taşma olmaması için PG'de 'integer' yapıldı."},
      {D::Postgres, uns(K::Int), "bigint", "I_UNSIGNED_UPGRADE: INT UNSIGNED, taşma olmaması için PG'de 'bigint' yapıldı."},
      {D::Postgres, uns(K::BigInt), "numeric(20,0)", "W_BIGINT_UNSIGNED: BIGINT UNSIGNED için PG'de numeric(20,0) kullanıldı."},
      {D::Mssql, uns(K::BigInt), "decimal(20,0)", ""},
      {D::Mysql, type(K::Uuid), "CHAR(36)", "I_UUID_CHAR36: UUID tipi MySQL için CHAR(36) olarak eşlendi."},
      {D::Mssql, type(K::Json), "nvarchar(max)", "I_JSON_MSSQL: JSON tipi MSSQL için nvarchar(max) olarak eşlendi."},
      {D::Postgres, values(K::Set, {"a"}), "text", "W_SET_TEXT: MySQL SET tipi PG'de 'text' olarak eşlendi."},
      {D::Mysql, values(K::Enum, {"it's"}), "ENUM('it''s')", ""},
      {D::Postgres, values(K::Enum, {"a", "b"}), "varchar(50) CHECK (\"status\" IN ('a','b'))", ""},
      // A CHECK-bound enum is as wide as its longest value.
      {D::Mssql, values(K::Enum, {long_value}), "nvarchar(60) CHECK (\"status\" IN ('" + long_value + "'))", ""},
  };
  for (const auto& c : cases) {
    // Made anew for each row, because the renderer appends to the list it is given and earlier
    // warnings would spoil the count.
    std::vector<mg::MigrationWarning> warnings;
    // The column name is passed already quoted, since an enum repeats it inside its CHECK. "T" and
    // "C" show up only in warnings.
    EXPECT_EQ(mg::render_column_type(c.dialect, c.type, "\"status\"", "T", "C", warnings), c.text) << c.text;
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.text;
    } else {
      // Stops the test here when the list is empty, as the next lines read its first entry.
      ASSERT_EQ(warnings.size(), 1u) << c.text;
      EXPECT_EQ(warnings[0].code + ": " + warnings[0].message, c.warning);
      EXPECT_EQ(warnings[0].table, "T");
      EXPECT_EQ(warnings[0].column, "C");
    }
  }
}

mg::IrColumn ir_col(std::string name, mg::PortableType t, bool nullable = true) {
  mg::IrColumn c;
  // The assignment runs from right to left: original_name takes the moved text and name is then
  // copied from it, so both hold the same value.
  c.name = c.original_name = std::move(name);
  c.data_type = std::move(t);
  c.nullable = nullable;
  return c;
}

// Two schemas' tables: sales.Orders with an identity, a mapped default, an
// update-stamped column, a unique index over two columns and a key to
// sales.Customers; and a keyless log with an update-stamped column.
std::vector<mg::IrTable> sample_tables() {
  // Customers comes before Orders, which refers to it. The mixed-case names let the tests see
  // where lower-casing applies and where it does not.
  mg::IrTable customers;
  customers.name = "Customers";
  customers.schema_name = "sales";
  customers.columns = {ir_col("Id", mg::PortableType::of(K::Int), false)};
  customers.columns[0].is_primary_key = true;
  customers.primary_key = std::vector<std::string>{"Id"};
  mg::IrTable orders;
  orders.name = "Orders";
  orders.schema_name = "sales";
  auto varchar = mg::PortableType::of(K::VarChar);
  varchar.length = 30;
  orders.columns = {ir_col("Id", mg::PortableType::of(K::BigInt), false), ir_col("CustomerId", mg::PortableType::of(K::Int)),
                    ir_col("Code", varchar), ir_col("Created", mg::PortableType::of(K::DateTime)),
                    ir_col("Touched", mg::PortableType::of(K::DateTime))};
  orders.columns[0].is_primary_key = true;
  orders.columns[0].is_auto_increment = true;
  // An identity column produces its own values, so this default must not reach the script; neither
  // golden text below has it.
  orders.columns[0].default_value = "0";
  // The doubled parentheses are how SQL Server reports a default. They have to be peeled off
  // before the function can be recognised and mapped to the target's own.
  orders.columns[3].default_value = "((getdate()))";
  // One text holds both the default and the update rule. Where the target has no such clause, it
  // is split into a DEFAULT and a trigger.
  orders.columns[4].default_value = "CURRENT_TIMESTAMP on update CURRENT_TIMESTAMP";
  orders.primary_key = std::vector<std::string>{"Id"};
  // The first entry is flagged as the primary key's own index and is not created again, because
  // the PRIMARY KEY clause already makes it. The second has a descending column to check that the
  // direction survives.
  orders.indexes = {{"PK", {{"Id", false, {}}}, true, true, {}, {}},
                    {"UX_Code", {{"Code", false, {}}, {"CustomerId", true, {}}}, true, false, {}, {}}};
  orders.foreign_keys = {{"FK_Cust", {"CustomerId"}, "Customers", "sales", {"Id"}, mg::IrFkAction::Restrict,
                          mg::IrFkAction::Cascade}};
  mg::IrTable log;
  // Has neither a schema nor a primary key: the first tests the naming without a prefix, the
  // second the trigger that needs a key. Its default is also written in another letter case than
  // the one in Orders.
  log.name = "log";
  log.columns = {ir_col("At", mg::PortableType::of(K::DateTime))};
  log.columns[0].default_value = "current_timestamp ON UPDATE current_timestamp";
  return {customers, orders, log};
}

TEST(PhasedDdl, SqlServerGolden) {
  mg::DdlOptions o;
  // Written in upper case to show that the engine name is matched without regard to case.
  o.target_engine = "MSSQL";
  o.lower_case_names = true;
  // The source schema becomes part of the table name: sales.Orders turns into
  // [app].[sales_orders]. The log has no schema and stays [app].[log].
  o.schema_prefix_strategy = mg::SchemaPrefixStrategy::FlattenPrefix;
  o.target_schema = "app";
  o.turkish_collation = true;
  // The statements come in phases that must run in order. Schemas come before tables, and foreign
  // keys after all tables, so the order of the tables does not matter. Triggers and identity
  // resets come after the load: an update trigger present earlier could restamp rows, and the
  // reset needs the loaded ids.
  const auto ddl = mg::generate_migration_ddl(sample_tables(), o);
  // SQL Server counts NULLs as equal in a unique index and would admit only one, so the index is
  // filtered to rows without them. It has no RESTRICT, so NO ACTION stands in. Its trigger finds
  // the changed rows by joining "inserted" on the primary key; the log has no key, so it gets a
  // warning and no trigger. Lower-casing covers table and column names, while index and constraint
  // names keep their case, as in UX_Code. The warning names the column as the source spells it,
  // "At".
  EXPECT_EQ(dv::json::write(ddl).dump(2), R"({
  "pre_ddl": [
    "IF NOT EXISTS (SELECT * FROM sys.schemas WHERE name = N'app') EXEC('CREATE SCHEMA [app]');"
  ],
  "create_tables": [
    "CREATE TABLE [app].[sales_customers] (\n  [id] int NOT NULL,\n  PRIMARY KEY ([id])\n);",
    "CREATE TABLE [app].[sales_orders] (\n  [id] bigint IDENTITY(1,1) NOT NULL,\n  [customerid] int NULL,\n  [code] nvarchar(30) COLLATE Turkish_CI_AS NULL,\n  [created] datetime2 NULL DEFAULT getdate(),\n  [touched] datetime2 NULL DEFAULT SYSDATETIME(),\n  PRIMARY KEY ([id])\n);",
    "CREATE TABLE [app].[log] (\n  [at] datetime2 NULL DEFAULT SYSDATETIME()\n);"
  ],
  "create_indexes": [
    "CREATE UNIQUE INDEX [sales_orders_UX_Code] ON [app].[sales_orders]([code], [customerid] DESC) WHERE [code] IS NOT NULL AND [customerid] IS NOT NULL;"
  ],
  "create_fks": [
    "ALTER TABLE [app].[sales_orders] ADD CONSTRAINT [fk_sales_orders_FK_Cust] FOREIGN KEY ([customerid]) REFERENCES [app].[sales_customers]([id]) ON DELETE NO ACTION ON UPDATE CASCADE;"
  ],
  "post_load": [
    "CREATE TRIGGER [trg_sales_orders_touched_update] ON [app].[sales_orders] AFTER UPDATE AS\nUPDATE t SET [touched] = SYSDATETIME() FROM [app].[sales_orders] t JOIN inserted i ON t.[id] = i.[id];",
    "DBCC CHECKIDENT ('[app].[sales_orders]', RESEED);"
  ],
  "warnings": [
    {
      "table": "log",
      "column": "At",
      "severity": "Warning",
      "code": "W_TRIGGER_NO_PK",
      "message": "Birincil anahtarı olmayan tabloda 'At' kolonu için güncelleme tetikleyicisi üretilmedi."
    }
  ],
  "table_names": [
    "[app].[sales_customers]",
    "[app].[sales_orders]",
    "[app].[log]"
  ]
})");
}

TEST(PhasedDdl, PostgresAndMysqlFamilies) {
  mg::DdlOptions o;
  o.target_engine = "postgres";
  o.lower_case_names = true;
  // The source schema is dropped altogether, so sales.Orders is just "orders". Two tables with the
  // same name in different schemas would end up with one name.
  o.schema_prefix_strategy = mg::SchemaPrefixStrategy::IgnoreSchema;
  o.turkish_collation = true;
  const auto pg = mg::generate_migration_ddl(sample_tables(), o);
  // The collation has to exist before the tables, because their text columns name it. No schema is
  // created under this strategy.
  EXPECT_EQ(pg.pre_ddl, (std::vector<std::string>{
                            "CREATE EXTENSION IF NOT EXISTS \"uuid-ossp\";",
                            "CREATE COLLATION IF NOT EXISTS tr_ci (provider = icu, locale = 'tr-u-ks-level2', "
                            "deterministic = false);"}));
  // Nullable columns carry no NULL word here, unlike in the SQL Server script. The getdate()
  // default becomes CURRENT_TIMESTAMP, and the update rule is cut from the default of "touched".
  EXPECT_EQ(pg.create_tables[1],
            "CREATE TABLE \"orders\" (\n  \"id\" bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n  \"customerid\" "
            "integer,\n  \"code\" varchar(30) COLLATE tr_ci,\n  \"created\" timestamp DEFAULT CURRENT_TIMESTAMP,\n  "
            "\"touched\" timestamp DEFAULT CURRENT_TIMESTAMP,\n  PRIMARY KEY (\"id\")\n);");
  // PostgreSQL knows RESTRICT, so the action is passed on unchanged.
  EXPECT_EQ(pg.create_fks[0],
            "ALTER TABLE \"orders\" ADD CONSTRAINT \"fk_orders_FK_Cust\" FOREIGN KEY (\"customerid\") REFERENCES "
            "\"customers\"(\"id\") ON DELETE RESTRICT ON UPDATE CASCADE;");
  // The three are the trigger for orders, the sequence reset for orders and the trigger for the
  // log.
  ASSERT_EQ(pg.post_load.size(), 3u);
  // The trigger changes NEW before the row is stored, so it needs no primary key. The old trigger
  // is dropped first, which lets the script run again.
  EXPECT_EQ(pg.post_load[0],
            "CREATE OR REPLACE FUNCTION \"trg_orders_touched_update\"() RETURNS trigger AS $$ BEGIN NEW.\"touched\" = "
            "CURRENT_TIMESTAMP; RETURN NEW; END; $$ LANGUAGE plpgsql;\nDROP TRIGGER IF EXISTS "
            "\"trg_orders_touched_update\" ON \"orders\";\nCREATE TRIGGER \"trg_orders_touched_update\" BEFORE UPDATE ON "
            "\"orders\" FOR EACH ROW EXECUTE FUNCTION \"trg_orders_touched_update\"();");
  // The last argument tells whether the value was already used. With a highest id of 42 it is true
  // and the next id is 43. In an empty table MAX is null, the value becomes 1 and the flag false,
  // so the first id is 1.
  EXPECT_EQ(pg.post_load[1],
            "SELECT setval(pg_get_serial_sequence('\"orders\"', 'id'), COALESCE((SELECT MAX(\"id\") FROM \"orders\"), "
            "1), (SELECT COUNT(*) > 0 FROM \"orders\"));");
  // The log gets its trigger here without a key, so the warning seen for SQL Server does not
  // appear.
  EXPECT_TRUE(pg.warnings.empty());

  // The same options go on in use, so lower-casing, the ignored schema and the Turkish flag still
  // hold for the two engines below.
  o.target_engine = "mariadb";
  const auto maria = mg::generate_migration_ddl(sample_tables(), o);
  EXPECT_TRUE(maria.pre_ddl.empty());
  // The family has its own ON UPDATE clause, so no trigger has to be added after the load.
  EXPECT_TRUE(maria.post_load.empty());
  // MariaDB keeps its own "on update"; only "mysql" gets the Turkish collation.
  EXPECT_EQ(maria.create_tables[2], "CREATE TABLE `log` (\n  `at` DATETIME DEFAULT current_timestamp ON UPDATE current_timestamp\n);");
  EXPECT_EQ(maria.create_tables[1].find("COLLATE"), std::string::npos);
  EXPECT_EQ(maria.table_names, (std::vector<std::string>{"`customers`", "`orders`", "`log`"}));
  o.target_engine = "mysql";
  EXPECT_NE(mg::generate_migration_ddl(sample_tables(), o).create_tables[1].find("`code` VARCHAR(30) COLLATE utf8mb4_turkish_ci"),
            std::string::npos);

  const auto none = mg::generate_migration_ddl({}, mg::DdlOptions{"postgres", false, false, {}, "", false});
  EXPECT_EQ(none.pre_ddl, (std::vector<std::string>{"CREATE EXTENSION IF NOT EXISTS \"uuid-ossp\";", "CREATE SCHEMA IF NOT EXISTS \"\";"}));
}

TEST(DiagramToIntermediate, TypesKeysAndActions) {
  // The table refers to itself, so one table is enough to test how ids of a referenced table are
  // resolved.
  mg::TableModel a;
  a.id = "ta";
  a.name = "A";
  a.collation = "utf8mb4_0900_ai_ci";
  // Leaves everything but these four fields at the model's defaults; collation and sign are set
  // below where a case needs them.
  auto column = [](std::string id, std::string name, std::string type, std::optional<std::string> length) {
    mg::ColumnModel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.type = std::move(type);
    c.length = std::move(length);
    return c;
  };
  // The length is joined to the type before it is read: TINYINT with 1 becomes Boolean, and " 10,2
  // " is trimmed. The 100 is ignored because "varchar(20)" already has its own length.
  a.columns = {column("c1", "a", "INT", {}), column("c2", "b", "TINYINT", "1"), column("c3", "c", "varchar(20)", "100"),
               column("c4", "d", "ENUM", "'Aktif','Pasif'"), column("c5", "e", "DECIMAL", " 10,2 ")};
  a.columns[0].is_unsigned = true;
  a.columns[3].collation = "Turkish_CI_AS";
  // The key in its index's order: b before a.
  a.indexes = {{"i1", "PRIMARY", "PRIMARY", {{"c2", {}, false}, {"c1", {}, false}}},
               {"i2", "lower", "primary", {{"c3", 5, true}}},
               {"i3", "u", "UNIQUE", {{"zz", {}, false}}}};
  // The first key has a second column pair that resolves on neither side and is dropped, leaving a
  // one-column key. Its action is in lower case and must still be recognised. The second key
  // points to a table that is not in the list.
  a.foreign_keys = {{"f1", "fk", {"c1", "zz"}, "ta", {"c2", "nope"}, "set null", "NO ACTION"},
                    {"f2", "out", {"c1"}, "nowhere", {"c1"}, "CASCADE", "CASCADE"}};
  const auto ir = mg::diagram_table_to_ir(a, "mysql", {a});
  // The order comes from the index and not from the columns, where "a" stands first. A key in
  // another order would be another index on the target.
  EXPECT_EQ(ir.primary_key, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(ir.columns[0].is_primary_key);
  // The index over this column has the kind "primary" in lower case. It is not taken as the key
  // but stays an ordinary index entry.
  EXPECT_FALSE(ir.columns[2].is_primary_key);
  EXPECT_EQ(show(ir.columns[0].data_type), "Int u");
  EXPECT_EQ(show(ir.columns[1].data_type), "Boolean");
  EXPECT_EQ(show(ir.columns[2].data_type), "VarChar 20");
  EXPECT_EQ(show(ir.columns[3].data_type), "Enum [Aktif] [Pasif]");
  EXPECT_EQ(show(ir.columns[4].data_type), "Decimal 10,2");
  ASSERT_TRUE(ir.collation);
  // Read from the end of the collation's name: "_ai_ci" ignores accents and case, while "_CI_AS"
  // on the enum column ignores case but keeps accents apart.
  EXPECT_TRUE(ir.collation->case_insensitive);
  EXPECT_TRUE(ir.collation->accent_insensitive);
  EXPECT_TRUE(ir.columns[3].collation->case_insensitive);
  EXPECT_FALSE(ir.columns[3].collation->accent_insensitive);
  // The real key's index moves into primary_key and leaves the list, so two of three remain.
  ASSERT_EQ(ir.indexes.size(), 2u);
  EXPECT_EQ(ir.indexes[0].index_type, "primary");
  EXPECT_EQ(ir.indexes[0].columns[0].prefix_length, 5u);
  EXPECT_TRUE(ir.indexes[0].columns[0].order_desc);
  EXPECT_TRUE(ir.indexes[1].is_unique);
  // An index whose columns cannot be resolved is kept with none, so whoever uses the result has to
  // expect an empty column list.
  EXPECT_TRUE(ir.indexes[1].columns.empty());
  ASSERT_EQ(ir.foreign_keys.size(), 1u);
  EXPECT_EQ(ir.foreign_keys[0].columns, std::vector<std::string>{"a"});
  EXPECT_EQ(ir.foreign_keys[0].referenced_columns, std::vector<std::string>{"b"});
  EXPECT_EQ(ir.foreign_keys[0].on_delete, mg::IrFkAction::SetNull);
  EXPECT_EQ(ir.foreign_keys[0].on_update, mg::IrFkAction::NoAction);
}

TEST(VerifyCounts, MatchesByFoldedNameAndAMissingTargetFails) {
  // Each source row gives one result, even the repeated "Orders", and "only_target" gives none.
  // Where targets differ only in case, the first one counts: "orders" with 7 is used and not
  // "ORDERS" with 10. Folding covers ASCII letters only, so "Çay" does not find "çay", and "t " is
  // not trimmed to "t". The missing target of "empty" fails although both counts read 0.
  const auto r = mg::verify_counts(
      {{"Orders", 10}, {"items", 7}, {"empty", 0}, {"Çay", 1}, {"t ", 2}, {"Orders", 10}},
      {{"orders", 7}, {"ORDERS", 10}, {"items", 10}, {"çay", 1}, {"t", 2}, {"only_target", 5}});
  EXPECT_EQ(dv::json::write(r).dump(),
            R"j({"total_tables":6,"passed_tables":0,"failed_tables":6,"results":[)j"
            R"j({"table_name":"Orders","source_row_count":10,"target_row_count":7,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Satır sayısı uyuşmuyor: Kaynak 10, Hedef 7 (Fark: 3)"},)j"
            R"j({"table_name":"items","source_row_count":7,"target_row_count":10,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Satır sayısı uyuşmuyor: Kaynak 7, Hedef 10 (Fark: 3)"},)j"
            R"j({"table_name":"empty","source_row_count":0,"target_row_count":0,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Hedef tablo bulunamadı: Kaynak 0 satır"},)j"
            R"j({"table_name":"Çay","source_row_count":1,"target_row_count":0,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Hedef tablo bulunamadı: Kaynak 1 satır"},)j"
            R"j({"table_name":"t ","source_row_count":2,"target_row_count":0,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Hedef tablo bulunamadı: Kaynak 2 satır"},)j"
            R"j({"table_name":"Orders","source_row_count":10,"target_row_count":7,"is_count_matched":false,"checksum_matched":null,"status":"Fail","details":"Satır sayısı uyuşmuyor: Kaynak 10, Hedef 7 (Fark: 3)"}]})j");
  // The largest 64-bit count checks that the difference is taken without a sign and from the
  // larger side. A signed value would overflow, and 0 minus the count would wrap round to 1.
  const auto big = mg::verify_counts({{"a", 18446744073709551615ULL}, {"b", 5}}, {{"a", 0}, {"B", 5}});
  EXPECT_EQ(big.results[0].details, "Satır sayısı uyuşmuyor: Kaynak 18446744073709551615, Hedef 0 (Fark: 18446744073709551615)");
  EXPECT_EQ(big.results[1].details, "Tam eşleşme: 5 satır başarıyla doğrulandı.");
  EXPECT_EQ(big.passed_tables, 1u);
  // Goes through the command itself to pin that empty lists are a valid call and give zero totals.
  const auto none = dv::test::call_text("migrate_verify_counts", R"({"sourceCounts":[],"targetCounts":[]})");
  EXPECT_EQ(none.body, R"({"total_tables":0,"passed_tables":0,"failed_tables":0,"results":[]})");
}

TEST(ConvertRoutine, RewritesOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* from;
    const char* to;
    const char* target;
    std::vector<std::string> notes;
  };
  // Notes come in a fixed order and once per kind of rewrite: the first row has getdate() twice
  // and ISNULL first, yet gets one GETDATE note at the top. Turning NOW() into now() gives no
  // note. With MySQL as target SYSDATETIME() stays as it is. With the same engine on both sides
  // only the quotes of identifiers change, and function names keep even their letter case.
  const Case cases[] = {
      {"SELECT ISNULL([a], 0), SYSDATETIME(), getdate(), GETDATE() FROM [t]", "MSSQL", "postgres",
       "SELECT COALESCE(\"a\", 0), clock_timestamp(), now(), now() FROM \"t\"",
       {"GETDATE() -> now() dönüşümü uygulandı.", "ISNULL() -> COALESCE() dönüşümü uygulandı.",
        "SYSDATETIME() -> clock_timestamp() dönüşümü uygulandı."}},
      {"SELECT SYSDATETIME(), GETDATE(), isnull(x,1) FROM [t]", "mssql", "MySQL",
       "SELECT SYSDATETIME(), NOW(), IFNULL(x,1) FROM `t`",
       {"GETDATE() -> NOW() dönüşümü uygulandı.", "ISNULL() -> IFNULL() dönüşümü uygulandı."}},
      {"SELECT NOW(), IFNULL(`a`, 1)", "mysql", "postgres", "SELECT now(), COALESCE(\"a\", 1)",
       {"IFNULL() -> COALESCE() dönüşümü uygulandı."}},
      {"SELECT IsNull(a) FROM `t`", "mssql", "mssql", "SELECT IsNull(a) FROM \"t\"", {}},
      {"SELECT [a]", "mysql", "mysql", "SELECT `a`", {}},
      {"SELECT [a], GETDATE()", "mssql", "postgresql", "SELECT [a], GETDATE()", {}},
      // Literals and comments stay as written, and count for no rewrite.
      {"SELECT '[x] it''s GETDATE()', a -- ISNULL( [b]\n/* [c] */ FROM [t]", "mssql", "postgres",
       "SELECT '[x] it''s GETDATE()', a -- ISNULL( [b]\n/* [c] */ FROM \"t\"", {}},
  };
  for (const auto& c : cases) {
    const auto r = mg::convert_routine(c.sql, c.from, c.to);
    EXPECT_EQ(r.target_sql, c.target) << c.sql;
    EXPECT_EQ(r.notes, c.notes) << c.sql;
    // The input is handed back unchanged next to the result, so the two can be compared.
    EXPECT_EQ(r.source_sql, c.sql);
  }
  // With engine names that are not known, the text comes back as it was and the call still
  // succeeds.
  const auto reply = dv::test::call_text("migrate_convert_routine", R"({"sourceSql":"x","sourceEngine":"a","targetEngine":"b"})");
  EXPECT_EQ(reply.body, R"({"object_name":"view_object","object_type":"VIEW","source_sql":"x","target_sql":"x","tier":"TierAAutomatic","notes":[]})");
}

TEST(ReportPage, GoldenWithEscapesAndHalfEvenSeconds) {
  // Records may arrive as objects or as arrays with the values in field order; both forms are
  // mixed here. In ["u",null,"Danger","D","m"] the null is the missing column. The totals disagree
  // with the two listed results on purpose.
  const std::string args =
      R"({"report":{"title":"<Rapor & \"x\">","source_engine":"mysql","target_engine":"postgres","start_time":"09:00",)"
      R"("end_time":"09:01","total_tables":3,"total_rows_copied":12,"duration_seconds":0.125,"warnings":[)"
      R"({"table":"t","severity":"Info","code":"I","message":"a'b"},["u",null,"Danger","D","m"]],)"
      R"("verification":{"total_tables":9,"passed_tables":1,"failed_tables":1,"results":[)"
      R"({"table_name":"t<1>","source_row_count":2,"target_row_count":2,"is_count_matched":true,"checksum_matched":true,"status":"Pass","details":"ok"},)"
      R"(["u",3,1,false,null,"Warning","x"]]},"manual_tasks":[["o","VIEW","r","s"]]}})";
  const auto r = dv::test::call_text("migrate_generate_report", args);
  ASSERT_TRUE(r.ok) << r.body;
  // The reply is a JSON string that holds the page, so it is parsed once to get the raw HTML with
  // its quotes and line breaks.
  const std::string html = nlohmann::json::parse(r.body).get<std::string>();
  // The totals are printed as given: "1 / 9" although only two results are listed. A missing
  // column shows as a dash. Text from the report is escaped, the apostrophe as &#39; included,
  // because names and messages may contain markup. The value 0.125 is an exact tie in binary and
  // goes to the even digit, 0.12.
  EXPECT_EQ(html,
            "<!DOCTYPE html>\n<html lang=\"tr\">\n<head>\n  <meta charset=\"utf-8\">\n"
            "  <title>&lt;Rapor &amp; &quot;x&quot;&gt;</title>\n  <style>\n"
            "    body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif; "
            "margin: 30px; color: #212529; background-color: #ffffff; line-height: 1.5; }\n"
            "    h1, h2, h3 { color: #0d6efd; }\n"
            "    .summary-card { background: #f8f9fa; border: 1px solid #dee2e6; border-radius: 6px; padding: 20px; "
            "margin-bottom: 25px; }\n"
            "    table { width: 100%; border-collapse: collapse; margin-top: 15px; margin-bottom: 30px; font-size: 14px; }\n"
            "    th, td { border: 1px solid #dee2e6; padding: 10px 12px; text-align: left; }\n"
            "    th { background-color: #f1f3f5; font-weight: 600; }\n"
            "    tr:nth-child(even) { background-color: #fcfcfc; }\n"
            "  </style>\n</head>\n<body>\n  <h1>Dravolin Dönüştürme ve Taşıma Raporu</h1>\n"
            "  <div class=\"summary-card\">\n"
            "    <p><strong>Kaynak Motor:</strong> mysql &rarr; <strong>Hedef Motor:</strong> postgres</p>\n"
            "    <p><strong>Başlangıç / Bitiş:</strong> 09:00 / 09:01 (Süre: 0.12 sn)</p>\n"
            "    <p><strong>Toplam Tablo:</strong> 3 | <strong>Toplam Aktarılan Satır:</strong> 12</p>\n"
            "    <p><strong>Doğrulama:</strong> 1 / 9 Tablo Başarılı</p>\n  </div>\n\n"
            "  <h2>1. Doğrulama Karnesi (Kayıt Sayısı / Checksum)</h2>\n  <table>\n"
            "    <thead><tr><th>Tablo</th><th>Kaynak Satır</th><th>Hedef Satır</th><th>Durum</th><th>Detay</th></tr></thead>\n"
            "    <tbody><tr><td>t&lt;1&gt;</td><td>2</td><td>2</td><td><span style='color:#198754;font-weight:bold;'>GEÇTİ</span></td><td>ok</td></tr>\n"
            "<tr><td>u</td><td>3</td><td>1</td><td><span style='color:#fd7e14;font-weight:bold;'>UYARI</span></td><td>x</td></tr></tbody>\n"
            "  </table>\n\n  <h2>2. Dönüşüm Uyarıları</h2>\n  <table>\n"
            "    <thead><tr><th>Seviye</th><th>Tablo</th><th>Kolon</th><th>Kod</th><th>Açıklama</th></tr></thead>\n"
            "    <tbody><tr><td><span style='color:#0d6efd;font-weight:bold;'>BİLGİ</span></td><td>t</td><td>-</td><td>I</td><td>a&#39;b</td></tr>\n"
            "<tr><td><span style='color:#dc3545;font-weight:bold;'>HATA</span></td><td>u</td><td>-</td><td>D</td><td>m</td></tr></tbody>\n"
            "  </table>\n</body>\n</html>");
  mg::MigrationReport rep;
  // Only exact ties follow the half-even rule: 0.375 goes up to the even 8. The others are not
  // ties once stored: 2.675 is held slightly below its decimal value and gives 2.67, and 12.345
  // slightly above and gives 12.35.
  for (auto [seconds, text] : {std::pair{90.0, "90.00"}, {0.375, "0.38"}, {2.675, "2.67"}, {12.345, "12.35"}, {0.0, "0.00"}}) {
    rep.duration_seconds = seconds;
    EXPECT_NE(mg::render_migration_report(rep).find(std::string("(Süre: ") + text + " sn)"), std::string::npos) << text;
  }
}

}  // namespace
