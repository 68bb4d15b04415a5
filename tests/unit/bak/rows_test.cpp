// Rows of one table: only its own records, every column from its place,
// nulls apart from the text NULL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bak/bak_table_rows.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "unit/bak/bak_fixture.h"

namespace dv::bak {
namespace {

namespace w = dv::test::bak;
using Rows = std::vector<std::vector<std::string>>;

// Gives each test a directory of its own. A reader goes back to the file after opening it, so the
// directory is a member and outlives the readers a test makes. Every open() rewrites the same
// x.bak, so a reader from an earlier call should no longer be used.
class BakRows : public ::testing::Test {
 protected:
  BakReader open(const std::string& bytes) {
    dv::test::write_file(dir_.path() / "x.bak", bytes);
    auto reader = open_bak_stream((dir_.path() / "x.bak").string());
    EXPECT_TRUE(reader) << reader.error();
    return std::move(*reader);
  }
  // The default limit of 100 is above the row counts of the small tables, so a result with fewer
  // rows is not the limit's doing.
  Expected<BakTablePreview> preview(const std::string& bytes, std::string_view table, std::uint64_t limit = 100) {
    auto reader = open(bytes);
    return read_bak_table_rows(reader, table, limit);
  }
  dv::test::TempDir dir_;
};

TEST_F(BakRows, EachTableGetsOnlyItsOwnRows) {
  const std::string bytes = w::bak_bytes(w::two_table_spec());
  // Names are matched without regard to case, here and for "ORDERS" below, while table_name gives
  // the stored spelling.
  auto people = preview(bytes, "people");
  ASSERT_TRUE(people) << people.error();
  EXPECT_EQ(people->table_name, "People");
  EXPECT_EQ(people->columns, (std::vector<std::string>{"id", "name", "active", "city"}));
  // The byte 0xDD is read as windows-1254 and becomes İ. In a preview the null city of row 2 and
  // the stored text of row 3 look the same; the next test tells them apart.
  EXPECT_EQ(people->rows, (Rows{{"1", "Ayşe", "1", "İzmir"}, {"2", "Mehmet", "0", "NULL"}, {"3", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(people->total_rows_shown, 3u);

  // The ghost and the stub are passed over; the moved row is read where it lies.
  auto orders = preview(bytes, "ORDERS");
  ASSERT_TRUE(orders) << orders.error();
  EXPECT_EQ(orders->rows, (Rows{{"100", "ilk", "1", "A-1"}, {"102", "taşındı", "0", "F"}}));

  auto limited = preview(bytes, "People", 2);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->rows.size(), 2u);
  // A limit of 0 is a valid request for the columns alone.
  auto none = preview(bytes, "People", 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rows.empty());
  EXPECT_EQ(none->columns.size(), 4u);

  // The table is looked up before the limit matters, so an unknown name fails even with 0. One
  // extra letter is enough to miss: the whole name must match.
  auto missing = preview(bytes, "Peoples", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "'Peoples' tablosu bulunamadı.");
}

TEST_F(BakRows, NullIsNotTheTextNull) {
  auto reader = open(w::bak_bytes(w::two_table_spec()));
  auto catalog = read_bak_catalog(reader);
  ASSERT_TRUE(catalog);
  // The table is found inside the catalog, so the catalog has to live as long as the pointer is
  // used.
  const BakTable* people = find_bak_table(catalog->inspection, "People");
  ASSERT_NE(people, nullptr);
  std::vector<std::vector<bool>> nulls;
  std::vector<std::string> cities;
  // The callback copies what it needs out of the cells into its own vectors and returns true on
  // every row, so the walk reaches all three.
  auto walked = for_each_bak_row(reader, *catalog, *people, [&](std::span<const BakCell> cells) {
    std::vector<bool> n;
    for (const auto& c : cells) n.push_back(c.null);
    nulls.push_back(n);
    cities.push_back(bak_cell_text(people->columns[3], cells[3]));
    return true;
  });
  ASSERT_TRUE(walked);
  // Row 3 has null in name and active, yet its city is a value that happens to read NULL, so the
  // last flag stays false.
  EXPECT_EQ(nulls, (std::vector<std::vector<bool>>{{false, false, false, false}, {false, false, false, true},
                                                   {false, true, true, false}}));
  EXPECT_EQ(cities[2], "NULL");
}

TEST_F(BakRows, FixedVariableAndBitColumnsTakeTheirOwnBytes) {
  // Nine bit columns are scattered among the others. Eight share one byte, so "i" is the first bit
  // of a second byte, and a reader that gave each bit a byte would shift the fixed columns after
  // it.
  w::Table t;
  t.id = 900;
  t.name = "mixed";
  t.columns = {{"a", 104, 1}, {"n", 52, 2},  {"b", 104, 1},  {"v1", 167, 10}, {"c", 104, 1}, {"d", 104, 1},
               {"e", 104, 1}, {"f", 104, 1}, {"g", 104, 1}, {"h", 104, 1},   {"i", 104, 1}, {"v2", 167, 10},
               {"money", 60, 8}, {"code", 175, 3}};
  // The second row turns over each of the nine bits of the first, so a bit read from another place
  // shows up. It also sets a null v1 beside an empty v2, which must stay apart. Money counts
  // ten-thousandths: 15000 gives 1.5000.
  t.rows = {{{std::string("\1"), w::le16(7), std::string("\0", 1), std::string("x"), std::string("\1"),
              std::string("\0", 1), std::string("\1"), std::string("\0", 1), std::string("\1"), std::string("\1"),
              std::string("\1"), std::string("yy"), w::le64(15000), std::string("TR ")}},
            {{std::string("\0", 1), std::nullopt, std::string("\1"), std::nullopt, std::string("\0", 1),
              std::string("\1"), std::string("\0", 1), std::string("\1"), std::string("\0", 1), std::string("\0", 1),
              std::string("\0", 1), std::string(""), w::le64(0), std::string("ab ")}}};
  w::Spec spec;
  spec.tables = {t};
  auto rows = preview(w::bak_bytes(spec), "mixed");
  ASSERT_TRUE(rows) << rows.error();
  // The blank that pads the char(3) value is kept.
  EXPECT_EQ(rows->rows, (Rows{{"1", "7", "0", "x", "1", "0", "1", "0", "1", "1", "1", "yy", "1.5000", "TR "},
                              {"0", "NULL", "1", "NULL", "0", "1", "0", "1", "0", "0", "0", "", "0.0000", "ab "}}));
}

TEST_F(BakRows, NoRowsWithoutAllocationInformation) {
  w::Spec spec = w::two_table_spec();
  // The rows are still in the spec. What is missing is the record of which pages belong to the
  // table, and that gives an empty result, not an error.
  spec.allocation_records = false;
  auto rows = preview(w::bak_bytes(spec), "People");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->rows.empty());
}

TEST_F(BakRows, ATableSpanningPagesAndATruncatedLastPage) {
  w::Spec spec;
  w::Table t;
  t.id = 901;
  t.name = "many";
  t.columns = {{"id", 56, 4, 0, 0, false}, {"pad", 167, 200}};
  // The values of a row take 154 bytes, so 500 rows need 77000 bytes, more than nine pages of 8192
  // can hold.
  for (int i = 0; i < 500; ++i) t.rows.push_back({{w::le32(static_cast<std::uint32_t>(i)), std::string(150, 'p')}});
  spec.tables = {t};
  const std::string bytes = w::bak_bytes(spec);
  auto all = preview(bytes, "many", 1000);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->rows.size(), 500u);
  // Rows must come back in the order they were stored across page borders; the assert stops at the
  // first one out of place.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(all->rows[static_cast<std::size_t>(i)][0], std::to_string(i));

  // The last page's bytes are cut: its rows are not read, the rest are.
  const std::size_t end_of_pages = bytes.size() - 1024;
  // Pages start at 3148 and 1024 bytes follow them. The division rounds down to whole pages, and
  // the cut falls 10 bytes before the last page ends.
  const std::string cut = bytes.substr(0, (end_of_pages - 3148) / 8192 * 8192 + 3148 - 10);
  auto some = preview(cut, "many", 1000);
  ASSERT_TRUE(some) << some.error();
  EXPECT_LT(some->rows.size(), 500u);
  // One page holds at most 53 rows of 154 bytes, so losing a single page leaves well over 400.
  // Fewer would mean that whole pages were dropped too.
  EXPECT_GT(some->rows.size(), 400u);
}

}  // namespace
}  // namespace dv::bak
