/*
 * Checks how a row of SQL Server column metadata becomes a ColumnDef, without a server. Rows are
 * built by hand from integer, text and null cells and passed to mssql_column_def with the list of
 * key column names. One test covers the type text put together from length, precision and scale;
 * the other covers the flags, the default and rows that end early.
 */
#include <gtest/gtest.h>

#include "db/mssql/mssql_engine.h"

namespace dv::db {
namespace {

CellValue n(std::int64_t v) { return CellValue(v); }
CellValue t(const char* s) { return CellValue(std::string(s)); }

TEST(MssqlColumnDef, TypeTextFromLengthPrecisionAndScale) {
  struct Case {
    const char* data_type;
    CellValue length, precision, scale;
    const char* type_text;
  };
  const CellValue none;
  // A length of -1 becomes "max" while 0 is kept as a number. Decimal and numeric drop a scale
  // that is 0 or null, so 18 and 0 give "decimal(18)". The other numeric types ignore the
  // precision they are sent.
  const Case cases[] = {
      {"nvarchar", n(50), none, none, "nvarchar(50)"},
      {"nvarchar", n(-1), none, none, "nvarchar(max)"},
      {"varbinary", n(-1), none, none, "varbinary(max)"},
      {"varchar", n(0), none, none, "varchar(0)"},
      {"decimal", none, n(18), n(2), "decimal(18,2)"},
      {"decimal", none, n(18), n(0), "decimal(18)"},
      {"numeric", none, n(5), none, "numeric(5)"},
      {"tinyint", none, n(3), n(0), "tinyint"},
      {"smallint", none, n(5), n(0), "smallint"},
      {"int", none, n(10), n(0), "int"},
      {"bigint", none, n(19), n(0), "bigint"},
      {"float", none, n(53), none, "float"},
      {"real", none, n(24), none, "real"},
      {"money", none, n(19), n(4), "money"},
      {"smallmoney", none, n(10), n(4), "smallmoney"},
      {"datetime", none, none, none, "datetime"},
      // A length that is not an integer cell is not a length.
      {"nchar", t("10"), none, none, "nchar"},
  };
  for (const Case& c : cases) {
    // Cells are read by position: name, type, nullable, default, length, precision, scale,
    // identity flag.
    const Row row = {t("c"), t(c.data_type), t("NO"), CellValue(), c.length, c.precision, c.scale, n(0)};
    const ColumnDef d = mssql::mssql_column_def(row, {});
    EXPECT_EQ(d.data_type.kind, DataType::Kind::Raw);
    EXPECT_EQ(d.data_type.raw, c.type_text) << c.data_type;
  }
}

TEST(MssqlColumnDef, FlagsDefaultAndKeyComeFromTheirCells) {
  const std::vector<std::string> keys = {"id"};
  const Row id = {t("id"), t("int"), t("NO"), CellValue(), CellValue(), n(10), n(0), n(1)};
  const ColumnDef a = mssql::mssql_column_def(id, keys);
  EXPECT_EQ(a.name, "id");
  EXPECT_TRUE(a.primary_key);
  EXPECT_TRUE(a.auto_increment);
  EXPECT_FALSE(a.nullable);
  EXPECT_FALSE(a.default_value);

  // Precision, scale and the identity flag are absent, and a missing cell must read as null, not
  // past the end of the row.
  const Row note = {t("Id"), t("nvarchar"), t("yes"), t("(N'x')"), n(20)};  // a short row
  const ColumnDef b = mssql::mssql_column_def(note, keys);
  EXPECT_FALSE(b.primary_key);  // names compare byte for byte
  EXPECT_FALSE(b.nullable);     // only "YES" is nullable
  EXPECT_EQ(b.default_value, "(N'x')");
  EXPECT_FALSE(b.auto_increment);
  EXPECT_EQ(b.data_type.raw, "nvarchar(20)");
  const Row yes = {t("c"), t("bit"), t("YES")};
  EXPECT_TRUE(mssql::mssql_column_def(yes, {}).nullable);
}

}  // namespace
}  // namespace dv::db
