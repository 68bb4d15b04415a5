// The catalog of a written backup: the boot page's name, which objects are
// listed, column types, module texts, order and row estimates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bak/bak_catalog.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "unit/bak/bak_fixture.h"

namespace dv::bak {
namespace {

namespace w = dv::test::bak;
using namespace std::string_literals;

// Opening and cataloguing failures come back through the same Expected, so a test's one check
// covers both steps. The directory and the reader are local, so what is returned has to stand
// without the file.
Expected<BakCatalog> catalog_of(const std::string& bytes) {
  dv::test::TempDir dir;
  dv::test::write_file(dir.path() / "x.bak", bytes);
  auto reader = open_bak_stream((dir.path() / "x.bak").string());
  if (!reader) return unexpected(reader.error());
  return read_bak_catalog(*reader);
}

// Goes the whole way through written bytes and a real file, so a spec is read back by the same
// steps as any backup.
Expected<BakCatalog> catalog_of(const w::Spec& spec) { return catalog_of(w::bak_bytes(spec)); }

// Works for tables, views, triggers, functions and columns alike, and keeps their order, so
// comparing the result checks sorting as well as content.
template <class T>
std::vector<std::string> names(const std::vector<T>& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.name);
  return out;
}

TEST(BakCatalog, DatabaseNameFromTheBootPage) {
  // Blanks are trimmed on both sides and a control character ends the name: two blanks, "Satış", a
  // blank, \x01 and "x" give "Satış". A name of blanks alone falls back to UnknownDB.
  struct Case {
    std::string stored;
    std::string name;
  } cases[] = {
      {"Sales", "Sales"},
      {"Sales\xE2\x80\xA0more", "Sales"},  // U+2020 ends the name
      {"  Satış \x01x", "Satış"},
      {"   ", "UnknownDB"},
  };
  for (const auto& c : cases) {
    w::Spec spec;
    spec.database_name = c.stored;
    auto catalog = catalog_of(spec);
    // GoogleTest evaluates the streamed part when the check fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->inspection.database_name, c.name) << c.stored;
  }
  // A boot record whose fixed part ends before the name's last byte.
  auto pages = w::database_pages(w::Spec{});
  // The name starts 48 bytes into the fixed part and takes 256 bytes, 128 UTF-16 units, so it
  // needs 304 bytes. With 303 the field is refused whole, although the letters of "Sales" are all
  // present.
  w::RecordSpec short_boot;
  short_boot.fixed = std::string(48, '\0') + w::utf16("Sales");
  short_boot.fixed.resize(303, '\0');
  w::PageSpec boot;
  boot.type = 13;
  boot.page_id = 9;
  boot.records = {w::record_bytes(short_boot)};
  // Pages lie in id order, so index 9 is the boot page, and the replacement must carry page id 9
  // and type 13 to be found as such.
  pages[9] = w::page_bytes(boot);
  std::string raw;
  for (const auto& p : pages) raw += p;
  auto catalog = catalog_of(raw);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->inspection.database_name, "UnknownDB");
}

TEST(BakCatalog, ListedObjectsAndTheirOrder) {
  w::Spec spec;
  for (auto [id, name] : std::vector<std::pair<int, std::string>>{
           {500, "b"}, {501, "a"}, {502, "ab"}, {503, "sysdiagrams"}, {504, "db_owner"}, {505, "queue_messages_1"},
           {506, "##tmp"}, {507, "Sys_log"}, {100, "low_id"}, {101, "edge_id"}}) {
    // These tables have neither columns nor rows; id and name alone decide whether they are
    // listed.
    w::Table t;
    t.id = id;
    t.name = name;
    spec.tables.push_back(t);
  }
  // The last two fields are two places a module's text can come from: v_orders fills the last,
  // p_keyed the one before it, and both end up in ddl_sql. With neither filled the module is still
  // listed, without text.
  spec.modules = {
      {600, "v_orders", "V", std::nullopt, "create view [dbo].[v_orders] as select * from orders"},
      {601, "p_keyed", "P", "ALTER PROCEDURE p_keyed AS SELECT 1", std::nullopt},
      {602, "v_bare", "V", std::nullopt, std::nullopt},
      {603, "trg", "TR", std::nullopt, std::nullopt},
      {604, "f_inline", "IF", std::nullopt, std::nullopt},
      {605, "queue", "SQ", std::nullopt, std::nullopt},
  };
  auto catalog = catalog_of(spec);
  ASSERT_TRUE(catalog) << catalog.error();
  const auto& c = catalog->inspection;
  // Id 100 is left out and 101 is kept. Sorting is by byte value, so "Sys_log" precedes "a"; its
  // capital also keeps it from being dropped as "sysdiagrams" is.
  EXPECT_EQ(names(c.tables), (std::vector<std::string>{"Sys_log", "a", "ab", "b", "edge_id"}));
  EXPECT_TRUE(c.tables[0].columns.empty());
  EXPECT_EQ(names(c.views), (std::vector<std::string>{"v_bare", "v_orders"}));
  EXPECT_EQ(c.views[0].ddl_sql, std::nullopt);
  EXPECT_EQ(c.views[1].ddl_sql, "create view [dbo].[v_orders] as select * from orders");
  EXPECT_EQ(c.views[1].object_type, "VIEW");
  ASSERT_EQ(c.procedures.size(), 1u);
  EXPECT_EQ(c.procedures[0].ddl_sql, "ALTER PROCEDURE p_keyed AS SELECT 1");
  EXPECT_EQ(names(c.triggers), std::vector<std::string>{"trg"});
  // The SQ object turns up in none of the lists compared here.
  EXPECT_EQ(names(c.functions), std::vector<std::string>{"f_inline"});
}

TEST(BakCatalog, ColumnsTypesAndRowEstimates) {
  // Lengths are given in bytes, so type 231 with 100 becomes nvarchar(50), and 65535 stands for
  // max. Type 43 has no mapping and must still come out as a column.
  w::Table t;
  t.id = 700;
  t.name = "kinds";
  t.columns = {
      {"big", 167, 65535}, {"v8000", 167, 8000}, {"nv", 231, 100}, {"bin", 165, 65535},
      {"dto", 43, 10},     {"dec", 106, 9, 18, 2}, {"req", 56, 4, 0, 0, false},
  };
  w::Spec spec;
  spec.tables = {w::people_table(), w::orders_table(), t};
  auto catalog = catalog_of(spec);
  ASSERT_TRUE(catalog) << catalog.error();
  const auto& tables = catalog->inspection.tables;
  ASSERT_EQ(names(tables), (std::vector<std::string>{"People", "kinds", "orders"}));
  // Of the four order records, 100 and the forwarded 102 count, which gives 2.
  EXPECT_EQ(tables[0].estimated_rows, 3u);
  EXPECT_EQ(tables[1].estimated_rows, 0u);
  EXPECT_EQ(tables[2].estimated_rows, 2u);  // the ghost and the stub are no rows
  struct Want {
    std::string type_name, mariadb_type;
    BakType type;
    std::uint16_t length;
    bool nullable;
  } want[] = {
      {"varchar(max)", "LONGTEXT", BakType::VarChar, 65535, true},
      {"varchar(8000)", "VARCHAR(8000)", BakType::VarChar, 8000, true},
      {"nvarchar(50)", "VARCHAR(50)", BakType::NVarChar, 50, true},
      {"varbinary(max)", "LONGBLOB", BakType::VarBinary, 65535, true},
      {"unknown(43)", "TEXT", BakType::Unknown, 0, true},
      {"decimal(18, 2)", "DECIMAL(18, 2)", BakType::Decimal, 0, true},
      {"int", "INT", BakType::Int, 0, false},
  };
  const auto& cols = tables[1].columns;
  // Guards the indexing of want in the loop below.
  ASSERT_EQ(cols.size(), std::size(want));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].col_id, static_cast<std::int16_t>(i + 1));
    EXPECT_EQ(cols[i].table_id, 700);
    EXPECT_EQ(cols[i].type_name, want[i].type_name);
    EXPECT_EQ(cols[i].mariadb_type, want[i].mariadb_type);
    EXPECT_EQ(cols[i].type_kind.type, want[i].type);
    EXPECT_EQ(cols[i].type_kind.length, want[i].length) << cols[i].name;
    EXPECT_EQ(cols[i].is_nullable, want[i].nullable);
  }
  // An unmapped type keeps its number, so the column can still be told from other unknown ones.
  EXPECT_EQ(cols[4].type_kind.type_id, 43);
  EXPECT_EQ(cols[5].type_kind.precision, 18);
  EXPECT_EQ(cols[5].type_kind.scale, 2);
}

TEST(BakCatalog, ModuleValues) {
  // The span points into the argument, which must stay alive until the parse returns.
  auto parse = [](const std::string& s) {
    return parse_bak_module(ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  EXPECT_EQ(parse("CREATE VI"), std::nullopt);  // 9 bytes
  EXPECT_EQ(parse(w::utf16("ALTER PROCEDURE p AS SELECT 1")), "ALTER PROCEDURE p AS SELECT 1");
  // The s suffix keeps the zero byte and "junk" in the string. The mark and the leading blanks are
  // dropped, and the text ends at the zero.
  EXPECT_EQ(parse("\xEF\xBB\xBF  create view v as select 1\0junk"s), "create view v as select 1");
  EXPECT_EQ(parse("select \xFE\xFD from t"), "select şı from t");  // windows-1254 without a mark
  // Readable text is not enough: without an SQL word there is no module.
  EXPECT_EQ(parse(w::utf16("just some words here")), std::nullopt);
}

}  // namespace
}  // namespace dv::bak
