// The foreign-key and index statements from canned catalog rows: each
// case's statements, or the refusal of its first bad row or index.
#include "backup/mssql/constraints.h"
#include "peers/mssql/backup/script_peer.h"

namespace dv::test::tds {
namespace {

using dv::backup::ForeignKeyMode;
using dv::backup::MssqlCatalog;

// Every cell goes out as text, ids and flags included, so the builders have to read "1" and "0"
// out of strings here.
Bytes s(const std::string& v) { return nvarchar_v(v); }
// The one NULL cell of these tests: written where a case needs a gap in the middle of a row, and
// used by expect_cases to fill a row's end.
const Bytes kNull = null_short();

// A case takes one of two paths, chosen by whether statements is empty. A successful build that
// yields no statements therefore cannot be written as a case: it would be taken for a refusal.
struct Case {
  std::string what;
  std::vector<std::vector<Bytes>> rows;
  std::vector<std::string> statements;  // empty: ERROR
  std::string error;
};

// QUERY names the catalog query to answer and CELLS its column count, which has to match what
// BUILD reads. The ASSERTs return from this helper only, so a failed one skips the later cases of
// the same call while the calling test goes on.
void expect_cases(const std::string& query, std::size_t cells, const std::vector<Case>& cases,
                  const std::function<dv::Expected<std::vector<std::string>>(const MssqlCatalog&)>& build) {
  for (const auto& c : cases) {
    // A new peer for each case, so that no canned answer or open connection carries over from the
    // case before.
    ScriptPeer p;
    // Short rows are the missing cells' NULLs.
    auto rows = c.rows;
    // resize cuts as well as pads, so CELLS must be no less than the longest row. With 14 cells,
    // {kNull, s("x")} gets twelve more NULLs; a longer row would lose its last cells without a
    // word.
    for (auto& r : rows) r.resize(cells, kNull);
    p.answer(query, result_set(text_columns(cells), rows));
    // The database name matters to the drop statements, whose guard reads [Shop].sys.foreign_keys.
    const MssqlCatalog catalog{p.manager, p.handle, "Shop"};
    auto got = build(catalog);
    if (c.statements.empty()) {
      ASSERT_FALSE(got) << c.what;
      // The whole message is compared, since it tells which cell or index stopped the build.
      EXPECT_EQ(got.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(*got, c.statements) << c.what;
    }
  }
}

// fk.object_id, name, parent schema, table, column, referenced schema,
// table, column, delete and update actions, column id, untrusted, disabled,
// not for replication.
std::vector<Bytes> fk(const std::string& id, const std::string& column, const std::string& ref_column,
                      const std::string& on_delete = "NO_ACTION", const std::string& on_update = "NO_ACTION",
                      const std::string& flags = "000") {
  // FLAGS is read by position: untrusted, disabled, not for replication. "100" is an untrusted key
  // that is enabled and replicated. The name comes from the id, so rows with the same id are the
  // columns of one key; the column id stays "1" in all of them, and the expected column order is
  // simply that of the rows.
  return {s(id), s("FK_" + id), s("app"), s("Lines"), s(column), s("app"), s("Orders"), s(ref_column), s(on_delete),
          s(on_update), s("1"), s(flags.substr(0, 1)), s(flags.substr(1, 1)), s(flags.substr(2, 1))};
}

TEST(MssqlPeerConstraintBuilders, ForeignKeysInBothModes) {
  // Rows are grouped by id: the two rows of key 1 give one statement with both column lists.
  // NO_ACTION, and an action that is not known such as WHATEVER, add no clause. Flags "111" give
  // WITH NOCHECK for untrusted, NOT FOR REPLICATION at the end, and a second statement that
  // disables the key after it was added. The refused rows end at eight cells or fewer, so their
  // actions and flags are NULL too, yet the message names the earlier gap.
  const std::vector<Case> add = {
      {"two columns in constraint order",
       {fk("1", "order_id", "id"), fk("1", "order_year", "year")},
       {"ALTER TABLE [app].[Lines] WITH CHECK ADD CONSTRAINT [FK_1] FOREIGN KEY ([order_id], [order_year]) REFERENCES "
        "[app].[Orders] ([id], [year]);"}, ""},
      {"delete SET NULL, update NO ACTION, and SET DEFAULT on update",
       {fk("2", "a", "b", "SET_NULL", "NO_ACTION"), fk("3", "c", "d", "WHATEVER", "SET_DEFAULT")},
       {"ALTER TABLE [app].[Lines] WITH CHECK ADD CONSTRAINT [FK_2] FOREIGN KEY ([a]) REFERENCES [app].[Orders] ([b]) "
        "ON DELETE SET NULL;",
        "ALTER TABLE [app].[Lines] WITH CHECK ADD CONSTRAINT [FK_3] FOREIGN KEY ([c]) REFERENCES [app].[Orders] ([d]) "
        "ON UPDATE SET DEFAULT;"}, ""},
      {"disabled, never validated, not for replication",
       {fk("4", "a", "b", "CASCADE", "CASCADE", "111")},
       {"ALTER TABLE [app].[Lines] WITH NOCHECK ADD CONSTRAINT [FK_4] FOREIGN KEY ([a]) REFERENCES [app].[Orders] ([b]) "
        "ON DELETE CASCADE ON UPDATE CASCADE NOT FOR REPLICATION;",
        "ALTER TABLE [app].[Lines] NOCHECK CONSTRAINT [FK_4];"}, ""},
      {"a key without its id", {{kNull, s("x")}}, {}, "Foreign key kimliği okunamadı."},
      {"a key without its table",
       {{s("5"), s("FK"), s("app"), kNull, s("a"), s("app"), s("Orders"), s("b")}}, {}, "Foreign key metaverisi eksik."},
      {"a key without its column",
       {{s("5"), s("FK"), s("app"), s("Lines"), kNull, s("app"), s("Orders"), s("b")}}, {},
       "Foreign key kaynak kolonu okunamadı."},
      {"a key without its referenced column",
       {{s("5"), s("FK"), s("app"), s("Lines"), s("a"), s("app"), s("Orders"), kNull}}, {},
       "Foreign key hedef kolonu okunamadı."},
  };
  expect_cases("foreign keys", 14, add,
               [](const MssqlCatalog& c) { return dv::backup::build_mssql_foreign_keys(c, ForeignKeyMode::Add); });
  // The same two rows as in Add mode must give one drop, not one per column. The names appear
  // twice in it in different forms: as N'' literals in the guard and in brackets in the ALTER
  // TABLE.
  const std::vector<Case> drop = {
      {"one guarded drop per key",
       {fk("1", "order_id", "id"), fk("1", "order_year", "year")},
       {"IF EXISTS (SELECT 1 FROM [Shop].sys.foreign_keys WHERE name = N'FK_1' AND parent_object_id = "
        "OBJECT_ID(N'[app].[Lines]')) ALTER TABLE [app].[Lines] DROP CONSTRAINT [FK_1];"}, ""},
  };
  // The query and its width are those of Add mode; the mode changes only what is built from the
  // rows.
  expect_cases("foreign keys", 14, drop,
               [](const MssqlCatalog& c) { return dv::backup::build_mssql_foreign_keys(c, ForeignKeyMode::Drop); });
}

// One index column row: object and index ids, schema, table, index name,
// type, unique, unique constraint, primary key, disabled, has filter,
// filter, fill factor, key ordinal, included, column, descending.
std::vector<Bytes> ix(const std::string& id, const std::string& type, const std::string& flags,
                      const Bytes& filter, const std::string& fill, const std::string& column, bool included = false,
                      bool descending = false) {
  // FLAGS holds unique, unique constraint, disabled and has filter; the primary key cell between
  // the second and the third is fixed at "0". An included column gets key ordinal "0", a key
  // column "1". The table id is always "7", so rows belong to one index when their index ids
  // agree.
  return {s("7"), s(id), s("dbo"), s("T"), s("IX_" + id), s(type), s(flags.substr(0, 1)), s(flags.substr(1, 1)),
          s("0"), s(flags.substr(2, 1)), s(flags.substr(3, 1)), filter, s(fill), s(included ? "0" : "1"),
          s(included ? "1" : "0"), s(column), s(descending ? "1" : "0")};
}

TEST(MssqlPeerConstraintBuilders, IndexesOfTables) {
  // "1001" is a unique index with a filter: column a goes into the key list, b into INCLUDE. Fill
  // factor 0 adds no WITH clause, 80 does. A disabled index takes two statements, created first
  // and then disabled, while a disabled unique constraint is refused. The rows that end early show
  // the order of the checks: a NULL type is reported before the NULL column behind it, and a NULL
  // table id before everything else.
  const std::vector<Case> cases = {
      {"a filtered unique index with an included column",
       {ix("2", "NONCLUSTERED", "1001", s("([a]>(0))"), "0", "a"), ix("2", "NONCLUSTERED", "1001", s("([a]>(0))"), "0", "b", true)},
       {"CREATE UNIQUE NONCLUSTERED INDEX [IX_2] ON [dbo].[T] ([a] ASC) INCLUDE ([b]) WHERE ([a]>(0));"}, ""},
      {"fill factors 0 and 80, a disabled index",
       {ix("3", "NONCLUSTERED", "0000", kNull, "0", "a"), ix("4", "CLUSTERED", "0010", kNull, "80", "b", false, true)},
       {"CREATE NONCLUSTERED INDEX [IX_3] ON [dbo].[T] ([a] ASC);",
        "CREATE CLUSTERED INDEX [IX_4] ON [dbo].[T] ([b] DESC) WITH (FILLFACTOR = 80);",
        "ALTER INDEX [IX_4] ON [dbo].[T] DISABLE;"}, ""},
      {"a unique constraint", {ix("5", "NONCLUSTERED", "1100", kNull, "90", "a")},
       {"ALTER TABLE [dbo].[T] ADD CONSTRAINT [IX_5] UNIQUE NONCLUSTERED ([a] ASC);"}, ""},
      {"a columnstore index", {ix("6", "NONCLUSTERED COLUMNSTORE", "0000", kNull, "0", "a")}, {},
       "dbo.IX_6 indeks türü (NONCLUSTERED COLUMNSTORE) henüz desteklenmiyor; eksik şema yedeğini önlemek için işlem "
       "durduruldu."},
      {"a filter the catalog does not show", {ix("7", "NONCLUSTERED", "0001", kNull, "0", "a")}, {},
       "dbo.IX_7 filtre koşulu alınamadı."},
      {"only included columns", {ix("8", "NONCLUSTERED", "0000", kNull, "0", "a", true)}, {},
       "dbo.IX_8 indeksi için anahtar kolon metaverisi boş."},
      {"a disabled unique constraint", {ix("9", "NONCLUSTERED", "1110", kNull, "0", "a")}, {},
       "dbo.IX_9 devre dışı UNIQUE constraint yedeklenemiyor."},
      // The bad index stops the list before a later bad row is read.
      {"a bad index before a bad row",
       {ix("6", "XML", "0000", kNull, "0", "a"), {s("7"), s("10"), s("dbo"), s("T"), s("IX"), s("CLUSTERED")}}, {},
       "dbo.IX_6 indeks türü (XML) henüz desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu."},
      {"a row without its column", {{s("7"), s("10"), s("dbo"), s("T"), s("IX"), s("CLUSTERED")}}, {},
       "MSSQL indeks kolonu okunamadı."},
      {"a row without its type", {{s("7"), s("10"), s("dbo"), s("T"), s("IX"), kNull}}, {},
       "MSSQL indeks metaverisi eksik."},
      {"a row without its index id", {{s("7"), kNull}}, {}, "MSSQL indeks kimliği okunamadı."},
      {"a row without its table id", {{kNull}}, {}, "MSSQL indeks tablo kimliği okunamadı."},
  };
  // 17 is the number of cells ix() returns. 'U' is SQL Server's type code for user tables.
  expect_cases("table indexes", 17, cases,
               [](const MssqlCatalog& c) { return dv::backup::build_mssql_indexes(c, 'U'); });
}

}  // namespace
}  // namespace dv::test::tds
