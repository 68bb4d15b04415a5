// Firebird values as cells and column descriptions, and cells as text.
#include <gtest/gtest.h>

#include <limits>

#include "db/firebird/firebird_cells.h"
#include "firebird_wire/prepare.h"

namespace dv::db::firebird {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The name carries two trailing spaces on purpose, so that the check of column_metas can show them
// being removed.
fbw::FbColumn column(fbw::FbValue v, std::uint32_t type, std::int16_t scale = 0) {
  return {std::move(v), std::make_shared<const std::string>("C  "), type, scale};
}

TEST(FirebirdCells, ValuesBecomeCells) {
  const fbw::FbTimestamp ts{year{2024} / 3 / 1, 13h + 5min + 7s};
  // The fraction of a second is written with no digits, three, six or nine, whichever is the
  // shortest that loses nothing: 250ms gives .250 and 123400us gives .123400. A timestamp whose
  // date is not set shows 1858-11-17, the default day.
  struct Case {
    fbw::FbColumn in;
    CellValue out;
    // The name comes from the type code and scale, not from the value: code 580 is BIGINT with
    // scale 0 and NUMERIC with scale -2. A null therefore still has a type name, and a code that
    // is not known gives UNKNOWN.
    const char* type;
  } cases[] = {
      {column(std::string("x"), 448), std::string("x"), "VARCHAR"},
      {column(std::int64_t{-7}, 580), std::int64_t{-7}, "BIGINT"},
      {column(std::string("-12.30"), 580, -2), std::string("-12.30"), "NUMERIC"},
      {column(static_cast<__int128>(-1) * static_cast<__int128>(1'000'000'000'000'000LL) * 1'000'000'000'000'000LL, 32752),
       std::string("-1000000000000000000000000000000"), "INT128"},
      {column(2.5, 480), 2.5, "DOUBLE PRECISION"},
      {column(ts, 510), std::string("2024-03-01 13:05:07"), "TIMESTAMP"},
      {column(fbw::FbTimestamp{.time_of_day = 1h + 250ms}, 510), std::string("1858-11-17 01:00:00.250"), "TIMESTAMP"},
      {column(fbw::FbTimestamp{.date = year{2024} / 3 / 1}, 570), std::string("2024-03-01"), "DATE"},
      {column(fbw::FbTimestamp{.time_of_day = 8h + 123400us}, 560), std::string("08:00:00.123400"), "TIME"},
      {column(fbw::FbTimestamp{.time_of_day = 23h + 59min + 59s + 999999999ns}, 560), std::string("23:59:59.999999999"),
       "TIME"},
      {column(fbw::FbBinary{1, 2}, 520), Bytes{1, 2}, "BLOB"},
      {column(true, 32764), true, "BOOLEAN"},
      {column(fbw::FbNull{}, 580), std::monostate{}, "BIGINT"},
      {column(fbw::FbNull{}, 12345), std::monostate{}, "UNKNOWN"},
  };
  for (auto& c : cases) {
    // The type name is asked for first, so the check does not depend on what take_cell leaves in
    // the column.
    EXPECT_EQ(column_type_name(c.in), std::string(c.type)) << c.type;
    EXPECT_EQ(take_cell(c.in), c.out) << c.type;
  }
  fbw::FbRow row{column(std::int64_t{1}, 580)};
  EXPECT_EQ(column_metas(row), (std::vector<ColumnMeta>{{"C", std::string("BIGINT")}}));  // padding dropped
}

TEST(FirebirdCells, ParametersAndTexts) {
  const std::vector<CellValue> cells{std::monostate{}, true, std::int64_t{3}, 1.5, std::string("t"), Bytes{9}};
  // Parameters are converted one for one and in order, since placeholders are matched by position.
  const std::vector<fbw::FbValue> values{fbw::FbNull{}, true, std::int64_t{3}, 1.5, std::string("t"), fbw::FbBinary{9}};
  EXPECT_EQ(to_fb_values(cells), values);

  // Doubles are written in full without an exponent: 1e21 becomes a 1 with 21 zeros. Texts keep
  // their outer blanks, while null and bytes have no text and give nullopt.
  struct Case {
    CellValue cell;
    std::optional<std::string> text;
  } cases[] = {
      {std::string(" a "), std::string(" a ")}, {true, std::string("true")},  {false, std::string("false")},
      {std::int64_t{-42}, std::string("-42")},    {0.1, std::string("0.1")},    {1e21, std::string("1000000000000000000000")},
      {-2.5e-7, std::string("-0.00000025")},      {std::monostate{}, std::nullopt}, {Bytes{1}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_cell_text(Row{c.cell}), c.text);
  // A row without cells must be noticed before its first cell is read.
  EXPECT_EQ(first_cell_text(Row{}), std::nullopt);
}

}  // namespace
}  // namespace dv::db::firebird
