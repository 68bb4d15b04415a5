// Rows turned into replies: which cells count, and the number grammars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reports/report_shapes.h"

namespace dv::reports {
namespace {

using dv::db::Bytes;
using dv::db::CellValue;
using dv::db::Row;

// Checks the JSON text that shape_rows gives for hand-built rows, one Shape after another, and the
// integer that single_integer reads out of such rows. Small builders wrap a plain value in a
// CellValue, and a default-built CellValue stands for null. One shared set of mixed rows feeds the
// list shapes, so their different rules can be compared on the same cells, while the other tests
// build their own rows. The table-driven cases print the failing cell through the RowsOfStrings
// shape.
CellValue T(const char* s) { return CellValue{std::string(s)}; }
CellValue I(std::int64_t n) { return CellValue{n}; }
CellValue F(double d) { return CellValue{d}; }
const CellValue N{};

// Rows whose first cell is text or not, with missing and odd later cells.
const std::vector<Row> kMixed = {
    {T("a"), T("x"), T("y")},
    {N, T("skipped")},
    {},
    {T(""), I(7)},
    {T("b")},
    {I(3), T("int first")},
    {T("c"), N, CellValue{true}},
    {T("d"), T("12"), F(1.5)},
    {CellValue{Bytes{1}}, I(2)},
};

TEST(ReportShapes, ListsKeepRowsWhoseFirstCellIsText) {
  // Five of the nine rows start with a text, the empty text included. The rows starting with null,
  // an integer or bytes drop out, and so does the row without cells.
  EXPECT_EQ(shape_rows(Shape::TextList, kMixed), R"(["a","","b","c","d"])");
  // A second cell that is missing, null or not text becomes "" and the row stays, so the row of ""
  // and 7 gives ["",""].
  EXPECT_EQ(shape_rows(Shape::TextPairList, kMixed), R"([["a","x"],["",""],["b",""],["c",""],["d","12"]])");
  EXPECT_EQ(shape_rows(Shape::TextTripleList, kMixed),
            R"([["a","x","y"],["","",""],["b","",""],["c","",""],["d","12",""]])");
  // A count delivered as a text of digits counts (a SUM's DECIMAL); other
  // texts and floats give 0.
  EXPECT_EQ(shape_rows(Shape::NameCountList, kMixed), R"([["a",0],["",7],["b",0],["c",0],["d",12]])");
  // No row is dropped here: a first cell that is not text, or not there, is named "unknown". The
  // count is still read, so the bytes row ends as ["unknown",2].
  EXPECT_EQ(shape_rows(Shape::GroupCountList, kMixed),
            R"([["a",0],["unknown",0],["unknown",0],["",7],["b",0],["unknown",0],["c",0],["d",12],["unknown",2]])");
  EXPECT_EQ(shape_rows(Shape::NameCountList, {{T("i"), T("16384.5")}, {T("j"), T(" 3")}, {T("k"), F(2.0)}}),
            R"([["i",0],["j",0],["k",0]])");
  // Transaction ids are Int cells: listed by their digits; NULL still skipped.
  EXPECT_EQ(shape_rows(Shape::DigitsOrTextList, kMixed), R"(["a","","b","3","c","d"])");
  // The lowest 64-bit value has no positive counterpart in its type, so writing its digits by
  // negating it first would overflow.
  EXPECT_EQ(shape_rows(Shape::DigitsOrTextList, {{I(std::numeric_limits<std::int64_t>::min())}, {N}}),
            R"(["-9223372036854775808"])");
  EXPECT_EQ(shape_rows(Shape::TextList, {}), "[]");
  EXPECT_EQ(shape_rows(Shape::GroupCountList, {}), "[]");
}

TEST(ReportShapes, SingleIntegerReadsAnIntOrAStrictTextOfDigits) {
  // A text counts when it is digits with at most one sign before them and fits 64 bits.
  // 9223372036854775807 is kept, while one more gives 0 and is not clamped to the limit.
  const std::vector<std::pair<CellValue, std::int64_t>> cases = {
      {I(-5), -5},
      {T("42"), 42},
      {T("+7"), 7},
      {T("-7"), -7},
      {T("007"), 7},
      {T(" 42"), 0},
      {T("42 "), 0},
      {T("4.2"), 0},
      {T("4a2"), 0},
      {T(""), 0},
      {T("-"), 0},
      {T("+"), 0},
      {T("+-1"), 0},
      {T("9223372036854775807"), 9223372036854775807},
      {T("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
      {T("9223372036854775808"), 0},
      {F(3.0), 0},
      {N, 0},
      {CellValue{true}, 0},
      {CellValue{Bytes{0x31}}, 0},
  };
  for (const auto& [cell, want] : cases) {
    EXPECT_EQ(single_integer({{cell}}), want) << shape_rows(Shape::RowsOfStrings, {{cell}});
  }
  EXPECT_EQ(single_integer({}), 0);
  EXPECT_EQ(single_integer({{}, {I(4)}}), 0);  // only the first row counts
  EXPECT_EQ(shape_rows(Shape::SingleInteger, {{I(9)}, {I(4)}}), "9");
}

TEST(ReportShapes, SingleNumberReadsDecimalsAndGivesNullWhenNotFinite) {
  struct Case {
    CellValue cell;
    const char* json;
  };
  // This grammar also takes a fraction, an exponent and a point with digits on one side only. Text
  // outside it gives 0.0, "nan" and "inf" included. 1e999 is inside it but overflows to infinity,
  // which JSON cannot hold, hence null; 1e-999 shrinks to 0.0.
  const Case cases[] = {
      {T("12.50"), "12.5"},
      {T("-0.25"), "-0.25"},
      {T("+7"), "7.0"},
      {T("1e3"), "1000.0"},
      {T("1.5E-2"), "0.015"},
      {T(".5"), "0.5"},
      {T("5."), "5.0"},
      {T(" 42"), "0.0"},
      {T("12,5"), "0.0"},
      {T("nan"), "0.0"},
      {T("inf"), "0.0"},
      {T("1e"), "0.0"},
      {T("."), "0.0"},
      {T(""), "0.0"},
      {T("1e999"), "null"},
      {T("-1e999"), "null"},
      {T("1e-999"), "0.0"},
      {I(42), "42.0"},
      {F(2.5), "2.5"},
      {F(std::numeric_limits<double>::quiet_NaN()), "null"},
      {F(-std::numeric_limits<double>::infinity()), "null"},
      {N, "0.0"},
      {CellValue{true}, "0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_rows(Shape::SingleNumber, {{c.cell}}), c.json) << shape_rows(Shape::RowsOfStrings, {{c.cell}});
  }
  EXPECT_EQ(shape_rows(Shape::SingleNumber, {}), "0.0");
}

TEST(ReportShapes, FirstTextOrNullLooksAtTheFirstRowAlone) {
  EXPECT_EQ(shape_rows(Shape::FirstTextOrNull, {{T("customers")}, {T("later")}}), R"("customers")");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrNull, {{N}, {T("later")}}), "null");
  // An empty text is still a text, so it must not turn into null.
  EXPECT_EQ(shape_rows(Shape::FirstTextOrNull, {{T("")}}), R"("")");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrNull, {{}}), "null");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrNull, {}), "null");
}

TEST(ReportShapes, StatusTextsAndCellListsTakeEveryTextCellInOrder) {
  const std::vector<Row> rows = {{T("a"), T(""), N, T("c")}, {}, {I(5), T("d\n"), CellValue{Bytes{0x61}}, F(1.5)}};
  // StatusText puts a newline after each text, not between texts: the empty one adds a bare
  // newline, and "d\n" ends in two.
  EXPECT_EQ(shape_rows(Shape::StatusText, rows), R"("a\n\nc\nd\n\n")");
  EXPECT_EQ(shape_rows(Shape::TextCellList, rows), R"(["a","","c","d\n"])");
  EXPECT_EQ(shape_rows(Shape::StatusText, {}), R"("")");
  EXPECT_EQ(shape_rows(Shape::TextCellList, {}), "[]");
  // A plan is the first row's first text alone, not parsed.
  EXPECT_EQ(shape_rows(Shape::FirstTextOrEmpty, {{T("{ \"query_block\": {}"), T("x")}, {T("later")}}),
            R"("{ \"query_block\": {}")");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrEmpty, {{I(1)}}), R"("")");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrEmpty, {{}}), R"("")");
  EXPECT_EQ(shape_rows(Shape::FirstTextOrEmpty, {}), R"("")");
}

TEST(ReportShapes, RowsOfStringsWritesEveryCell) {
  const std::vector<Row> rows = {
      {N, T("NULL"), CellValue{true}, CellValue{Bytes{0x61}}},
      {I(std::numeric_limits<std::int64_t>::min()), F(1.0), F(0.1), F(1e21)},
      {F(std::numeric_limits<double>::quiet_NaN()), F(std::numeric_limits<double>::infinity()),
       F(-std::numeric_limits<double>::infinity()), T("2024-01-02")},
      {},
  };
  // Null and the text NULL come out alike, booleans and bytes come out empty, and 1e21 is written
  // with all its digits. A row without cells stays as [].
  EXPECT_EQ(shape_rows(Shape::RowsOfStrings, rows),
            R"([["NULL","NULL","",""],["-9223372036854775808","1","0.1","1000000000000000000000"],)"
            R"(["NaN","inf","-inf","2024-01-02"],[]])");
}

}  // namespace
}  // namespace dv::reports
