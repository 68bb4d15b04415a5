// The lenient catalog cell readers and group keys.
#include "schema_live/catalog_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rows.h"

namespace dv::schema_live {
namespace {

using namespace testing;

// Each case puts a single cell into a one-column row labelled VALUE, reads it back through one of
// the lenient readers and compares the result with the expected value or with nothing. The text
// and integer tests ask for the label in another casing, so every case there also depends on
// case-insensitive lookup. The last test builds its own three-label row to cover missing cells and
// joined keys.
struct One {
  std::vector<dv::db::ColumnMeta> labels{{"VALUE", std::nullopt}};
  dv::db::Row row;
  explicit One(CellValue c) : row{std::move(c)} {}
  CatalogRow at() const { return {labels, row}; }
};

TEST(CatalogCells, TextOfEveryKind) {
  // A whole float loses its fraction, so 2.0 reads "2". Bytes become text only when they are valid
  // UTF-8: 0xff 0xfe gives nothing.
  const std::vector<std::pair<CellValue, std::optional<std::string>>> cases = {
      {N, std::nullopt},           {B(true), "1"},       {B(false), "0"},          {I(-7), "-7"},
      {F(2.0), "2"},               {F(1.5), "1.5"},      {T("x y"), "x y"},
      {CellValue{dv::db::Bytes{'o', 'k'}}, "ok"},        {CellValue{dv::db::Bytes{0xff, 0xfe}}, std::nullopt},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(catalog_text(One(cell).at(), "value"), text);
}

TEST(CatalogCells, IntOfEveryKind) {
  using L = std::numeric_limits<std::int64_t>;
  // Floats truncate toward zero and saturate, so 1e30 gives the largest int64 and NaN gives 0.
  // Text is stricter: blanks around it and one sign are accepted, but a 20-digit number gives
  // nothing instead of saturating.
  const std::vector<std::pair<CellValue, std::optional<std::int64_t>>> cases = {
      {N, std::nullopt},      {B(true), 1},           {I(12), 12},
      {F(3.9), 3},            {F(-3.9), -3},          {F(std::nan("")), 0},
      {F(1e30), L::max()},    {F(-1e30), L::min()},   {T(" +12 "), 12},
      {T("-5"), -5},          {T(""), std::nullopt},  {T("-"), std::nullopt},
      {T("+-1"), std::nullopt}, {T("1x"), std::nullopt}, {T("99999999999999999999"), std::nullopt},
      {CellValue{dv::db::Bytes{'1'}}, std::nullopt},
  };
  for (const auto& [cell, value] : cases) EXPECT_EQ(catalog_int(One(cell).at(), "Value"), value);
}

TEST(CatalogCells, BoolOfEveryKind) {
  // Unrecognised or empty text is false, not missing, while a float gives nothing even at 1.0.
  const std::vector<std::pair<CellValue, std::optional<bool>>> cases = {
      {N, std::nullopt}, {B(false), false}, {I(2), true},  {I(0), false}, {F(1.0), std::nullopt},
      {T(" Yes "), true}, {T("t"), true},   {T("ON"), true}, {T("CLUSTERED"), true}, {T("no"), false},
      {T(""), false},     {T("2"), false},
  };
  for (const auto& [cell, value] : cases) EXPECT_EQ(catalog_bool(One(cell).at(), "VALUE"), value);
}

TEST(CatalogCells, LabelsMatchIgnoringCaseAndShortRowsGiveNothing) {
  const std::vector<dv::db::ColumnMeta> labels{{"a", std::nullopt}, {"B", std::nullopt}, {"c", std::nullopt}};
  // Two cells under three labels: "c" is a known label with no cell behind it.
  const dv::db::Row row{T("1"), T("2")};
  const CatalogRow r{labels, row};
  EXPECT_EQ(catalog_text(r, "b"), "2");
  EXPECT_EQ(catalog_text(r, "bb"), std::nullopt);
  EXPECT_EQ(catalog_text(r, "c"), std::nullopt);
  // The missing "c" still takes its place as an empty part, so keys with different gaps stay
  // distinct. The literal is split because "\x1f2" would be read as one longer hex escape.
  EXPECT_EQ(catalog_group_key(r, {"a", "c", "B"}), "1\x1f\x1f" "2");
}

}  // namespace
}  // namespace dv::schema_live
