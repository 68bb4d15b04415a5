// The script backup of a SQL Server database from the peer's canned
// catalog: the whole script against its golden text, the queries in the
// order they were sent, the manifest, and what a failure leaves behind.
#include "backup/mssql/script_backup.h"

#include <filesystem>

#include "backup/strategy_run.h"
#include "core/jobs/job_registry.h"
#include "peers/mssql/backup/script_peer.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

namespace fs = std::filesystem;
using dv::backup::BackupCompression;
using dv::backup::LocalBackupOptions;
using dv::backup::LocalBackupProgress;

// Day zero is 1900-01-01: 2024-01-01 is day 45290, and 31 days of January plus 29 of February lead
// to 45350.
constexpr std::int32_t kMarch1 = 45350;                       // 2024-03-01, days since 1900
// 10:20:30 is 37230 seconds, so 11169000 ticks. One tick more is 3.33 ms, which the golden script
// shows as .003; 299 ticks more are 996.67 ms, shown as .997. The two rows that use them pin the
// rounding at both ends of a second.
constexpr std::uint32_t kAt102030 = (10 * 3600 + 20 * 60 + 30) * 300;  // 10:20:30 in 1/300 s

Bytes i4(std::int64_t v) { return int_v(4, v); }
Bytes b1(bool v) { return bit_v(v); }
Bytes s(const std::string& v) { return nvarchar_v(v); }
// The NULL for the cells sent with a short length. The date cell and the nvarchar(max) cell in the
// table data take null_n and null_plp instead, because the marker has to fit the column's wire
// type.
const Bytes kNull = null_short();

// Every column is declared nvarchar whatever its name says, so rows under these headings must be
// built with s() or kNull.
std::vector<Column> cols(std::initializer_list<const char*> names) {
  std::vector<Column> out;
  for (const char* n : names) out.push_back(nvarchar(n));
  return out;
}

// The columns query's sixteen cells.
std::vector<Bytes> column_row(const std::string& name, const std::string& type, std::int64_t length,
                              std::int64_t precision, std::int64_t scale, bool nullable, bool identity,
                              const Bytes& default_definition, const Bytes& default_name, bool computed,
                              const Bytes& computed_definition, bool persisted, std::int64_t system_type,
                              const Bytes& collation) {
  // The order must match column_columns, cell by cell. The last two cells are fixed: no column
  // here has a user-defined type or an XML schema collection.
  return {s(name), s(type), i4(length), i4(precision), i4(scale), b1(nullable), b1(identity), default_definition,
          default_name, b1(computed), computed_definition, b1(persisted), i4(system_type), collation, b1(false),
          i4(0)};
}

// The headings for the rows column_row builds. A change to the cells there needs the same change
// here, in the same place.
std::vector<Column> column_columns() {
  return {nvarchar("name"), nvarchar("type"), intn("max_length", 4), intn("precision", 4), intn("scale", 4),
          bitn("is_nullable"), bitn("is_identity"), nvarchar("default"), nvarchar("default_name"),
          bitn("is_computed"), nvarchar("computed"), bitn("is_persisted"), intn("system_type_id", 4),
          nvarchar("collation"), bitn("is_user_defined"), intn("xml_collection_id", 4)};
}

// One row per key column of an index. The type cell decides the clustering: 1 for PK_Customers
// gives PRIMARY KEY CLUSTERED in the golden script, 2 for PK_Orders gives NONCLUSTERED.
std::vector<Column> key_columns() {
  return {intn("index_id", 4), nvarchar("name"), bitn("pk"),     bitn("unique"), bitn("disabled"),
          bitn("hypothetical"), bitn("filter"), intn("type", 1), nvarchar("column")};
}

// Dbo.Customers (identity key, paged by 2), dbo.Heap (no key) and
// sales.Orders, with a view, a recursive procedure, a foreign key, two
// indexes, a CHECK constraint and a trigger.
void can_shop(ScriptPeer& p) {
  // Only sales needs a CREATE SCHEMA in the script; dbo exists in every SQL Server database.
  p.answer("schemas", result_set(cols({"name"}), {{s("sales")}}));
  // The row order here is the order of the tables in the script, in the progress steps and in the
  // manifest.
  p.answer("tables", result_set(cols({"s", "t"}), {{s("dbo"), s("Customers")}, {s("dbo"), s("Heap")},
                                                   {s("sales"), s("Orders")}}));
  p.answer_table("keys", "dbo", "Customers", result_set(key_columns(), {{i4(1), s("PK_Customers"), b1(true), b1(true), b1(false),
                                                            b1(false), b1(false), int_v(1, 1), s("id")}}));
  p.answer_table("keys", "sales", "Orders", result_set(key_columns(), {{i4(1), s("PK_Orders"), b1(true), b1(true), b1(false),
                                                           b1(false), b1(false), int_v(1, 2), s("id")}}));
  // Seed and increment arrive as text and become IDENTITY(1,1).
  p.answer_table("identity", "dbo", "Customers", result_set(cols({"seed", "increment"}), {{s("1"), s("1")}}));
  // The type cells carry a trailing blank, as the catalog's two-character type column does. The
  // view's definition begins and ends with a line break, and the golden script holds neither. Walk
  // has quoted_identifier off, which must come back as SET QUOTED_IDENTIFIER OFF just before its
  // CREATE, since SQL Server stores that setting with the module.
  p.answer("modules",
           result_set({intn("object_id", 4), nvarchar("type"), nvarchar("schema"), nvarchar("name"),
                       nvarchar("definition", 0xFFFF), bitn("ansi_nulls"), bitn("quoted_identifier")},
                      {{i4(10), s("V "), s("sales"), s("OrderTotals"),
                        plp_nvarchar_v("\nCREATE VIEW sales.OrderTotals AS SELECT customer_id, SUM(amount) AS total "
                                       "FROM sales.Orders GROUP BY customer_id\n"),
                        b1(true), b1(true)},
                       {i4(11), s("P "), s("dbo"), s("Walk"),
                        plp_nvarchar_v("CREATE PROCEDURE dbo.Walk @n int AS IF @n > 0 EXEC dbo.Walk @n - 1; SELECT * "
                                       "FROM sales.OrderTotals"),
                        b1(true), b1(false)}}));
  // The procedure names itself and the view; the view names a table.
  p.answer("dependencies",
           result_set({intn("from", 4), intn("to", 4)}, {{i4(11), i4(11)}, {i4(11), i4(10)}, {i4(10), i4(500)}}));
  // Asked twice in a run, before the columns queries and again after the checks, and answered the
  // same both times. CASCADE becomes ON DELETE CASCADE, while NO_ACTION adds no clause. The flags
  // make the key come back WITH NOCHECK and then switched off by NOCHECK CONSTRAINT.
  p.answer("foreign keys",
           result_set(text_columns(14), {{s("20"), s("FK_Orders_Customers"), s("sales"), s("Orders"), s("customer_id"),
                                          s("dbo"), s("Customers"), s("id"), s("CASCADE"), s("NO_ACTION"), s("1"),
                                          s("1"), s("1"), s("0")}}));
  // Lengths are in bytes, so nvarchar with 100 becomes nvarchar(50). The computed label is written
  // as its expression plus PERSISTED, without type, collation or nullability, and is left out of
  // the writable columns below.
  p.answer_table("columns", "dbo", "Customers",
           result_set(column_columns(),
                      {column_row("id", "int", 4, 10, 0, false, true, kNull, kNull, false, kNull, false, 56, kNull),
                       column_row("name", "nvarchar", 100, 0, 0, true, false, kNull, kNull, false, kNull, false, 231,
                                  s("Turkish_CI_AS")),
                       column_row("created", "datetime", 8, 23, 3, false, false, s("(getdate())"),
                                  s("DF_Customers_created"), false, kNull, false, 61, kNull),
                       column_row("label", "nvarchar", 200, 0, 0, true, false, kNull, kNull, true,
                                  s("(upper([name]))"), true, 231, s("Turkish_CI_AS"))}));
  // Length -1 stands for MAX. The default on note has no name, so the script writes DEFAULT ('')
  // without a CONSTRAINT part.
  p.answer_table("columns", "dbo", "Heap",
           result_set(column_columns(),
                      {column_row("blob", "varbinary", -1, 0, 0, true, false, kNull, kNull, false, kNull, false, 165,
                                  kNull),
                       column_row("note", "text", 16, 0, 0, true, false, s("('')"), kNull, false, kNull, false, 35,
                                  s("SQL_Latin1_General_CP1_CI_AS"))}));
  // Covers the type spellings: timestamp is scripted as rowversion, decimal takes precision and
  // scale as (18,2), datetime2 takes only its scale as (7), and float and int take nothing.
  p.answer_table("columns", "sales", "Orders",
           result_set(column_columns(),
                      {column_row("id", "int", 4, 10, 0, false, false, kNull, kNull, false, kNull, false, 56, kNull),
                       column_row("customer_id", "int", 4, 10, 0, false, false, kNull, kNull, false, kNull, false, 56,
                                  kNull),
                       column_row("amount", "float", 8, 53, 0, true, false, kNull, kNull, false, kNull, false, 62,
                                  kNull),
                       column_row("note", "nvarchar", -1, 0, 0, true, false, kNull, kNull, false, kNull, false, 231,
                                  s("Turkish_CI_AS")),
                       column_row("ver", "timestamp", 8, 0, 0, false, false, kNull, kNull, false, kNull, false, 189,
                                  kNull),
                       column_row("price", "decimal", 9, 18, 2, true, false, kNull, kNull, false, kNull, false, 106,
                                  kNull),
                       column_row("at", "datetime2", 8, 27, 7, true, false, kNull, kNull, false, kNull, false, 42,
                                  kNull)}));
  // The columns that go into the SELECT and the INSERT, in this order. The type names matter as
  // well as the column names, since the values are written as literals that differ by type.
  p.answer_table("writable", "dbo", "Customers",
           result_set(cols({"name", "type"}), {{s("id"), s("int")}, {s("name"), s("nvarchar")}, {s("created"),
                                                                                                 s("datetime")}}));
  p.answer_table("writable", "dbo", "Heap", result_set(cols({"name", "type"}), {{s("blob"), s("varbinary")}, {s("note"), s("text")}}));
  // ver is missing because SQL Server generates rowversion values itself and refuses an explicit
  // one in an INSERT.
  p.answer_table("writable", "sales", "Orders",
           result_set(cols({"name", "type"}), {{s("id"), s("int")}, {s("customer_id"), s("int")}, {s("amount"), s("float")},
                                               {s("note"), s("nvarchar")}, {s("price"), s("decimal")},
                                               {s("at"), s("datetime2")}}));
  const std::vector<Column> customer_data = {intn("id", 4), nvarchar("name"), datetimen("created", 8)};
  // The fragment is the whole query text, so the reply is given only if quoting, column list,
  // order and paging come out exactly so. This page holds 2 rows, as many as the chunk size, so
  // the reader has to ask for another.
  p.answer("SELECT [id], [name], [created] FROM [dbo].[Customers] ORDER BY [id] OFFSET 0 ROWS FETCH NEXT 2 ROWS ONLY",
           result_set(customer_data, {{i4(1), s("O'Brien"), datetime_v(kMarch1, kAt102030 + 1)},
                                      {i4(2), s("Ayşe"), null_n()}}));
  // One row where two were asked for ends the table: no query with OFFSET 4 follows in the list of
  // asked queries.
  p.answer("SELECT [id], [name], [created] FROM [dbo].[Customers] ORDER BY [id] OFFSET 2 ROWS FETCH NEXT 2 ROWS ONLY",
           result_set(customer_data, {{i4(3), s("Zed"), datetime_v(kMarch1, kAt102030 + 299)}}));
  // Without a key there is no stable order to page by, so the heap is read by one plain SELECT.
  // The empty varbinary must come out as 0x and stay distinct from NULL, and the CR LF inside the
  // text must survive unchanged.
  p.answer("SELECT [blob], [note] FROM [dbo].[Heap]",
           result_set({varbinary("blob"), nvarchar("note")},
                      {{varbinary_v({}), kNull}, {varbinary_v({0xAB, 0x01}), s("x\r\ny")}}));
  // One row is fewer than the chunk size of 2, so a single page is enough. The decimal travels as
  // the integer 1250 and with scale 2 reads 12.50. The time is 37230 seconds in 100 ns units plus
  // 1234567, giving 10:20:30.1234567, written with nine digits as .123456700. Day 738945 counts
  // from 0001-01-01 and is 2024-03-01.
  p.answer("SELECT [id], [customer_id], [amount], [note], [price], [at] FROM [sales].[Orders] ORDER BY [id] OFFSET 0 "
           "ROWS FETCH NEXT 2 ROWS ONLY",
           result_set({intn("id", 4), intn("customer_id", 4), fltn("amount", 8), nvarchar("note", 0xFFFF),
                       decimaln("price", 18, 2), datetime2n("at", 7)},
                      {{i4(1), i4(1), flt_v(8, 1e300), null_plp(), decimal_v(9, false, 1250),
                        datetime2_v(7, (std::uint64_t{37230} * 10000000) + 1234567, 738945)}}));
  // One row per index column, so the two rows for IX_Orders_Customer must be folded into one
  // statement: customer_id is the descending key and amount goes to INCLUDE. The fill factor 80
  // becomes a WITH clause, while 0 adds none. UQ_Customers_name is flagged as a constraint, so it
  // is restored by ALTER TABLE ADD CONSTRAINT and not by CREATE INDEX.
  p.answer("table indexes",
           result_set(text_columns(17),
                      {{s("30"), s("2"), s("sales"), s("Orders"), s("IX_Orders_Customer"), s("NONCLUSTERED"), s("0"),
                        s("0"), s("0"), s("0"), s("1"), s("([amount]>(0))"), s("80"), s("1"), s("0"), s("customer_id"),
                        s("1")},
                       {s("30"), s("2"), s("sales"), s("Orders"), s("IX_Orders_Customer"), s("NONCLUSTERED"), s("0"),
                        s("0"), s("0"), s("0"), s("1"), s("([amount]>(0))"), s("80"), s("0"), s("1"), s("amount"),
                        s("0")},
                       {s("31"), s("3"), s("dbo"), s("Customers"), s("UQ_Customers_name"), s("NONCLUSTERED"), s("1"),
                        s("1"), s("0"), s("0"), s("0"), kNull, s("0"), s("1"), s("0"), s("name"), s("0")}}));
  // Unique but not a constraint, so it becomes CREATE UNIQUE CLUSTERED INDEX. The script can run
  // it only after the view has been created.
  p.answer("view indexes",
           result_set(text_columns(17), {{s("40"), s("1"), s("sales"), s("OrderTotals"), s("IX_OrderTotals"),
                                          s("CLUSTERED"), s("1"), s("0"), s("0"), s("0"), s("0"), kNull, s("0"), s("1"),
                                          s("0"), s("customer_id"), s("0")}}));
  // The flags have the same effect as on the foreign key: the constraint is added WITH NOCHECK and
  // then disabled.
  p.answer("checks", result_set(text_columns(7), {{s("dbo"), s("Customers"), s("CK_Customers_name"),
                                                   s("(len([name])>(0))"), s("1"), s("1"), s("0")}}));
  p.answer("triggers",
           result_set(text_columns(9), {{s("1"), s("dbo"), s("Customers"), s("tr_Customers_audit"),
                                         s("CREATE TRIGGER dbo.tr_Customers_audit ON dbo.Customers AFTER INSERT AS SET "
                                           "NOCOUNT ON\n"),
                                         s("0"), s("0"), s("1"), s("1")}}));
}

// The order of the statements is part of what is tested. Procedure, view and foreign key are
// dropped before the tables, because SQL Server won't drop a table that a foreign key refers to.
// Rows go in before the foreign key and the trigger exist, so neither acts on the load. The view
// comes before the procedure that reads it. CR LF is spliced in as an ordinary literal, since a
// line break in a raw string is a bare LF.
const std::string kShopScript = std::string(R"(USE [Shop];
GO
SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER ON;
SET ANSI_PADDING ON;
SET ANSI_WARNINGS ON;
SET ARITHABORT ON;
SET CONCAT_NULL_YIELDS_NULL ON;
SET NUMERIC_ROUNDABORT OFF;
SET DATEFORMAT ymd;
GO

IF SCHEMA_ID(N'sales') IS NULL BEGIN DECLARE @dravolin_create_schema_sql nvarchar(max) = N'CREATE SCHEMA ' + QUOTENAME(N'sales') + N' AUTHORIZATION [dbo]'; EXEC(@dravolin_create_schema_sql); END;
GO

IF OBJECT_ID(N'[dbo].[Walk]', N'P') IS NOT NULL DROP PROCEDURE [dbo].[Walk];
GO

IF OBJECT_ID(N'[sales].[OrderTotals]', N'V') IS NOT NULL DROP VIEW [sales].[OrderTotals];
GO

IF EXISTS (SELECT 1 FROM [Shop].sys.foreign_keys WHERE name = N'FK_Orders_Customers' AND parent_object_id = OBJECT_ID(N'[sales].[Orders]')) ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers];
GO

IF OBJECT_ID(N'[dbo].[Customers]', 'U') IS NOT NULL DROP TABLE [dbo].[Customers];
CREATE TABLE [dbo].[Customers] (
    [id] int IDENTITY(1,1) NOT NULL,
    [name] nvarchar(50) COLLATE [Turkish_CI_AS] NULL,
    [created] datetime NOT NULL CONSTRAINT [DF_Customers_created] DEFAULT (getdate()),
    [label] AS (upper([name])) PERSISTED,
    CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([id])
);
GO

IF OBJECT_ID(N'[dbo].[Heap]', 'U') IS NOT NULL DROP TABLE [dbo].[Heap];
CREATE TABLE [dbo].[Heap] (
    [blob] varbinary(MAX) NULL,
    [note] text NULL DEFAULT ('')
);
GO

IF OBJECT_ID(N'[sales].[Orders]', 'U') IS NOT NULL DROP TABLE [sales].[Orders];
CREATE TABLE [sales].[Orders] (
    [id] int NOT NULL,
    [customer_id] int NOT NULL,
    [amount] float NULL,
    [note] nvarchar(MAX) COLLATE [Turkish_CI_AS] NULL,
    [ver] rowversion NOT NULL,
    [price] decimal(18,2) NULL,
    [at] datetime2(7) NULL,
    CONSTRAINT [PK_Orders] PRIMARY KEY NONCLUSTERED ([id])
);
GO

SET IDENTITY_INSERT [dbo].[Customers] ON;
INSERT INTO [dbo].[Customers] ([id], [name], [created]) VALUES (1, N'O''Brien', N'2024-03-01 10:20:30.003');
INSERT INTO [dbo].[Customers] ([id], [name], [created]) VALUES (2, N'Ayşe', NULL);
INSERT INTO [dbo].[Customers] ([id], [name], [created]) VALUES (3, N'Zed', N'2024-03-01 10:20:30.997');
SET IDENTITY_INSERT [dbo].[Customers] OFF;

INSERT INTO [dbo].[Heap] ([blob], [note]) VALUES (0x, NULL);
INSERT INTO [dbo].[Heap] ([blob], [note]) VALUES (0xAB01, N'x)") + "\r\n" + R"(y');
INSERT INTO [sales].[Orders] ([id], [customer_id], [amount], [note], [price], [at]) VALUES (1, 1, 1e+300, NULL, N'12.50', N'2024-03-01 10:20:30.123456700');
CREATE NONCLUSTERED INDEX [IX_Orders_Customer] ON [sales].[Orders] ([customer_id] DESC) INCLUDE ([amount]) WHERE ([amount]>(0)) WITH (FILLFACTOR = 80);
ALTER TABLE [dbo].[Customers] ADD CONSTRAINT [UQ_Customers_name] UNIQUE NONCLUSTERED ([name] ASC);
GO

ALTER TABLE [dbo].[Customers] WITH NOCHECK ADD CONSTRAINT [CK_Customers_name] CHECK (len([name])>(0));
ALTER TABLE [dbo].[Customers] NOCHECK CONSTRAINT [CK_Customers_name];
GO

ALTER TABLE [sales].[Orders] WITH NOCHECK ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([customer_id]) REFERENCES [dbo].[Customers] ([id]) ON DELETE CASCADE;
ALTER TABLE [sales].[Orders] NOCHECK CONSTRAINT [FK_Orders_Customers];
GO

SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
CREATE VIEW sales.OrderTotals AS SELECT customer_id, SUM(amount) AS total FROM sales.Orders GROUP BY customer_id
GO

SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER OFF
GO
CREATE PROCEDURE dbo.Walk @n int AS IF @n > 0 EXEC dbo.Walk @n - 1; SELECT * FROM sales.OrderTotals
GO

CREATE UNIQUE CLUSTERED INDEX [IX_OrderTotals] ON [sales].[OrderTotals] ([customer_id] ASC);
GO

SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
CREATE TRIGGER dbo.tr_Customers_audit ON dbo.Customers AFTER INSERT AS SET NOCOUNT ON
GO

)";

// Collects the progress records of one run. The sink keeps a pointer to this object, so it must
// outlive the run; the mutex covers calls from another thread. The tests read the records without
// the lock, after the backup has returned.
struct Progress {
  std::mutex mutex;
  std::vector<LocalBackupProgress> records;
  dv::backup::BackupProgressSink sink() {
    // Returning a value tells the backup that the report was taken; no test here makes the sink
    // fail.
    return [this](const LocalBackupProgress& p) -> dv::Expected<void> {
      std::lock_guard lock(mutex);
      records.push_back(p);
      return {};
    };
  }
};

// No compression lets the file be compared with the golden text byte for byte. The chunk size of 2
// is what splits the three customers into two pages.
LocalBackupOptions options_for(const fs::path& target, std::vector<std::string> databases) {
  LocalBackupOptions o;
  o.strategy = dv::backup::StrategyKind::S1MssqlScript;
  o.databases = std::move(databases);
  o.target_dir = target.string();
  o.path_template = "{db}/{db}_{ts}.{ext}";
  o.compression = BackupCompression::None;
  o.chunk_size = 2;
  return o;
}

// Goes in through run_backup_strategy with the strategy named in the options, while the
// empty-database test calls run_s1_script_backup directly. One run is checked from four sides: the
// file, the queries, the manifest and the progress records.
TEST(MssqlPeerScriptBackup, TheShopDatabaseAsItsGoldenScript) {
  ScriptPeer p;
  can_shop(p);
  dv::test::TempDir tmp;
  Progress progress;
  auto job = dv::jobs::register_job("s1-shop");
  auto manifests = dv::backup::run_backup_strategy(progress.sink(), job, p.manager, p.handle,
                                                   options_for(tmp.path(), {"Shop"}));
  // Stops the test here on a failed backup, since the lines below dereference the result.
  ASSERT_TRUE(manifests) << manifests.error();
  ASSERT_EQ(manifests->size(), 1u);
  const auto& m = manifests->front();
  EXPECT_EQ(dv::test::read_file(m.file_path), kShopScript);

  // The exact sequence, repeats included. The first seven names look for objects the script can't
  // carry, ahead of any that read the schema. Every column definition is read before the first row
  // of data, and each table's data before the indexes, checks and foreign keys.
  const std::vector<std::string> asked = {
      "clr modules", "synonyms", "sequences", "special tables", "hidden modules", "column types",
      "database triggers", "schemas", "tables", "keys dbo.Customers", "identity dbo.Customers", "keys dbo.Heap",
      "identity dbo.Heap", "keys sales.Orders", "identity sales.Orders", "modules", "dependencies", "foreign keys",
      "columns dbo.Customers", "columns dbo.Heap", "columns sales.Orders", "writable dbo.Customers",
      "SELECT [id], [name], [created] FROM [dbo].[Customers] ORDER BY [id] OFFSET 0 ROWS FETCH NEXT 2 ROWS ONLY",
      "SELECT [id], [name], [created] FROM [dbo].[Customers] ORDER BY [id] OFFSET 2 ROWS FETCH NEXT 2 ROWS ONLY",
      "writable dbo.Heap", "SELECT [blob], [note] FROM [dbo].[Heap]", "writable sales.Orders",
      "SELECT [id], [customer_id], [amount], [note], [price], [at] FROM [sales].[Orders] ORDER BY [id] OFFSET 0 ROWS "
      "FETCH NEXT 2 ROWS ONLY",
      "table indexes", "checks", "foreign keys", "view indexes", "triggers"};
  // asked() hands over the list and empties it, so it can be compared only once per run.
  EXPECT_EQ(p.asked(), asked);
  // Every query ran on the database being backed up.
  for (const auto& r : p.peer.requests())
    if (!r.rpc && r.sql != "SELECT @@VERSION") {
      EXPECT_EQ(r.sql, "USE [Shop]");
    }

  EXPECT_EQ(m.strategy, dv::backup::StrategyKind::S1MssqlScript);
  EXPECT_EQ(m.server_engine, "mssql");
  EXPECT_EQ(m.server_version, p.handle.server_version.value_or(""));
  // options_for sets neither host nor port; 1433 is SQL Server's default port.
  EXPECT_EQ(m.server_host, "");
  EXPECT_EQ(m.server_port, 1433);
  // With no compression the size in the manifest is the size of the script text itself.
  EXPECT_EQ(m.file_size_bytes, kShopScript.size());
  // Both warnings are due here; the empty database gets the snapshot warning alone.
  EXPECT_EQ(m.warnings, (std::vector<std::string>{std::string(dv::backup::kS1SnapshotWarning),
                                                  std::string(dv::backup::kS1SchemaWarning)}));
  ASSERT_EQ(m.tables.size(), 3u);
  // In English: no primary key or suitable unique index; the table is read in one go.
  const std::string no_key = "Birincil anahtar veya uygun benzersiz indeks yok; tablo tek seferde okunur.";
  EXPECT_EQ(m.tables[0].name, "dbo.Customers");
  // Summed over both pages, 2 rows and then 1.
  EXPECT_EQ(m.tables[0].row_count, 3u);
  EXPECT_TRUE(m.tables[0].has_pk);
  EXPECT_TRUE(m.tables[0].warnings.empty());
  EXPECT_EQ(m.tables[1].name, "dbo.Heap");
  EXPECT_EQ(m.tables[1].row_count, 2u);
  EXPECT_FALSE(m.tables[1].has_pk);
  EXPECT_EQ(m.tables[1].warnings, std::vector<std::string>{no_key});
  EXPECT_EQ(m.tables[2].name, "sales.Orders");
  EXPECT_TRUE(m.tables[2].has_pk);
  // The manifest is written next to the backup, and the working file ending in .part must be gone
  // once the run has succeeded.
  EXPECT_TRUE(fs::exists(m.file_path + ".manifest.json"));
  EXPECT_FALSE(fs::exists(m.file_path + ".part"));

  std::vector<std::string> steps;
  for (const auto& r : progress.records) {
    // The schema step belongs to no table, so its entry begins with the bare colon.
    steps.push_back(r.table + ": " + r.step);
    EXPECT_EQ(r.job_id, "s1-shop");
    EXPECT_EQ(r.database, "Shop");
    // The total is never known in advance in this run, so it stays 0 and no remaining time can be
    // given.
    EXPECT_EQ(r.rows_total, 0u);
    EXPECT_EQ(r.eta_secs, 0u);
    EXPECT_EQ(r.db_total, 1u);
  }
  // Each table reports its start, but only a full page that is followed by another adds a "Parça
  // okundu" (chunk read) record. The last, short page of Customers and the tables read in one
  // query add none.
  EXPECT_EQ(steps, (std::vector<std::string>{": MSSQL şema çıkarılıyor", "dbo.Customers: Veri (1/3)",
                                             "dbo.Customers: Parça okundu", "dbo.Heap: Veri (2/3)",
                                             "sales.Orders: Veri (3/3)"}));
  // Index 2 is the chunk record of dbo.Customers, after its first page of 2 rows.
  EXPECT_EQ(progress.records[2].rows_done, 2u);
  // The table definitions and INSERTs are what the byte count counts.
  EXPECT_GT(progress.records.back().bytes_done, progress.records[1].bytes_done);
  // Even the last record stays below the file size, partly because it is sent as sales.Orders
  // starts, before that table's rows and the statements after them.
  EXPECT_LT(progress.records.back().bytes_done, kShopScript.size());
}

// No reply is canned, so every catalog query finds nothing and the script ends after its header.
// The run also covers the gzip path.
TEST(MssqlPeerScriptBackup, AnEmptyDatabaseIsItsHeaderAlone) {
  ScriptPeer p;
  dv::test::TempDir tmp;
  Progress progress;
  auto job = dv::jobs::register_job("s1-empty");
  auto o = options_for(tmp.path(), {"Empty"});
  o.compression = BackupCompression::Gzip;
  auto manifests = dv::backup::run_s1_script_backup(progress.sink(), job, p.manager, p.handle, o);
  ASSERT_TRUE(manifests) << manifests.error();
  const auto& m = manifests->front();
  EXPECT_TRUE(m.file_path.ends_with(".sql.gz")) << m.file_path;
  // Unpacked by the gzip program and not by the project's own code, so the file has to be a valid
  // gzip stream for others too. The program must be on the machine that runs the test.
  auto text = dv::test::run_process({"gzip", "-dc", m.file_path}, "");
  EXPECT_EQ(text.out, dv::backup::s1_script_header("Empty"));
  EXPECT_TRUE(m.tables.empty());
  EXPECT_EQ(m.warnings, std::vector<std::string>{std::string(dv::backup::kS1SnapshotWarning)});

  // No databases: no query at all.
  p.asked();
  // The list of asked queries was emptied just above, so anything in it after this second run was
  // sent by this run. An empty database list is a success with no manifests, not an error.
  o.databases.clear();
  auto none = dv::backup::run_s1_script_backup(progress.sink(), job, p.manager, p.handle, o);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(p.asked().empty());
}

}  // namespace
}  // namespace dv::test::tds
