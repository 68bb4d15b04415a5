// The literals the update generator writes for each kind of cell.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "reports/update_generator.h"

namespace dv::reports {
namespace {

// Runs append_update_literal over one table of cells and compares the exact SQL text. Null and
// non-finite doubles become NULL, finite numbers stay bare, and texts are quoted even when they
// hold only digits.
TEST(UpdateLiteral, EachCellKindAsMysqlReadsItBack) {
  using dv::db::CellValue;
  const double inf = std::numeric_limits<double>::infinity();
  // In a text, quotes and backslashes are doubled, so two quotes become four before the closing
  // one. Empty bytes need X'' because 0x without digits is no literal in MySQL.
  const std::pair<CellValue, const char*> cases[] = {
      {CellValue{}, "NULL"},
      {CellValue{true}, "1"},
      {CellValue{false}, "0"},
      {CellValue{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {CellValue{1.0}, "1"},
      {CellValue{0.25}, "0.25"},
      {CellValue{-1e21}, "-1000000000000000000000"},
      {CellValue{0.1 + 0.2}, "0.30000000000000004"},
      {CellValue{1e-300}, "1e-300"},
      {CellValue{-1e300}, "-1e+300"},
      {CellValue{std::numeric_limits<double>::quiet_NaN()}, "NULL"},
      {CellValue{-inf}, "NULL"},
      {CellValue{std::string("it's a \\ and ''")}, R"('it''s a \\ and ''''')"},
      {CellValue{std::string("18446744073709551615")}, "'18446744073709551615'"},
      {CellValue{std::string()}, "''"},
      {CellValue{dv::db::Bytes{0x00, 0xab, 0x0f}}, "0x00AB0F"},
      {CellValue{dv::db::Bytes{}}, "X''"},
  };
  for (const auto& [cell, want] : cases) {
    // The function appends, so each case starts with an empty string.
    std::string out;
    append_update_literal(out, cell);
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace dv::reports
