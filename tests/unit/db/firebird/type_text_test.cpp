// Catalogue type codes as SQL type texts.
#include <gtest/gtest.h>

#include "db/firebird/type_text.h"

namespace dv::db::firebird {
namespace {

TEST(FirebirdTypeText, CataloguesTypesAsSql) {
  using O = std::optional<std::int64_t>;
  // A named empty optional keeps "absent" apart from O{0} in the table, as the catalogue can give
  // either.
  const O none;
  struct Case {
    std::int64_t type;
    // Scale is stored as zero or a negative number and written without the sign: precision 9 with
    // scale -2 gives NUMERIC(9,2). A precision of 0 counts as absent, so type 7 with scale -1
    // falls back to 4 digits and gives NUMERIC(4,1). Subtype 2 selects DECIMAL, and a negative
    // scale without a subtype gives NUMERIC.
    O sub_type, precision, scale, length;
    const char* text;
  } cases[] = {
      {7, none, none, O{0}, none, "SMALLINT"},
      {8, O{0}, O{0}, O{0}, none, "INTEGER"},
      {16, none, none, none, none, "BIGINT"},
      {8, O{1}, O{9}, O{-2}, none, "NUMERIC(9,2)"},
      {8, O{2}, O{9}, O{-3}, none, "DECIMAL(9,3)"},
      // No precision: the storage's own, and the scale kept as the scale.
      {16, none, none, O{-3}, none, "NUMERIC(18,3)"},
      {7, O{1}, O{0}, O{-1}, none, "NUMERIC(4,1)"},
      {26, O{1}, O{38}, O{-4}, none, "NUMERIC(38,4)"},
      {26, O{0}, none, O{0}, none, "INT128"},
      {10, none, none, none, none, "FLOAT"},
      {27, none, none, none, none, "DOUBLE PRECISION"},
      {12, none, none, none, none, "DATE"},
      {13, none, none, none, none, "TIME"},
      {35, none, none, none, none, "TIMESTAMP"},
      {14, none, none, none, O{5}, "CHAR(5)"},
      {37, none, none, none, O{30}, "VARCHAR(30)"},
      {37, none, none, none, none, "VARCHAR(0)"},
      {261, O{1}, none, none, none, "BLOB SUB_TYPE TEXT"},
      {261, O{0}, none, none, none, "BLOB"},
      {261, none, none, none, none, "BLOB"},
      {23, none, none, none, none, "BOOLEAN"},
      {24, none, none, none, none, "DECFLOAT(16)"},
      {25, none, none, none, none, "DECFLOAT(34)"},
      {99, none, none, none, none, "UNKNOWN(99)"},
  };
  // An unknown code still yields a text that contains the code, and a VARCHAR without a length
  // yields VARCHAR(0), so the function has an answer for every row.
  for (const auto& c : cases) {
    EXPECT_EQ(firebird_type_text(c.type, c.sub_type, c.precision, c.scale, c.length), c.text) << c.text;
  }
}

}  // namespace
}  // namespace dv::db::firebird
