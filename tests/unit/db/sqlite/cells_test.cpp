// Cells of real result rows, over declared types and storage classes.
#include "db/sqlite/sqlite_cells.h"

#include <limits>

#include "sqlite_fixture.h"

namespace dv::db::test {
namespace {

using sqlite::type_name_of_declared;
using sqlite::type_name_text;

// Case is ignored. Text and integer types are found by a part of the name, so VARCHAR(20) is TEXT,
// but DATETIME must match whole: DATETIME(3) falls through to "NULL", as NUMERIC does.
TEST(SqliteTypeNames, FromDeclaredTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"INTEGER", "INTEGER"},   {"int4", "INTEGER"},     {"INT8", "INTEGER"},      {"BIGINT", "INTEGER"},
      {"point", "INTEGER"},     // contains "int"
      {"bool", "BOOLEAN"},      {"Boolean", "BOOLEAN"},  {"date", "DATE"},         {"TIME", "TIME"},
      {"datetime", "DATETIME"}, {"TIMESTAMP", "DATETIME"}, {"VARCHAR(20)", "TEXT"}, {"clob", "TEXT"},
      {"text", "TEXT"},         {"blob", "BLOB"},        {"REAL", "REAL"},         {"float", "REAL"},
      {"DOUBLE PRECISION", "REAL"}, {"NUMERIC", "NULL"}, {"DECIMAL(10,2)", "NULL"}, {"DATETIME(3)", "NULL"},
      {"", "NULL"},
  };
  for (const auto& [decl, name] : cases) EXPECT_EQ(type_name_text(type_name_of_declared(std::string_view(decl))), name) << decl;
  // SQLite gives a null pointer as the declared type of an expression, so this must not be read as
  // a string.
  EXPECT_EQ(type_name_text(type_name_of_declared(static_cast<const char*>(nullptr))), "NULL");
}

// The literal is pasted into an INSERT, so strings bring their own quotes.
struct CellCase {
  const char* declared;
  const char* literal;  // SQL, so the storage class is the literal's own
  CellValue expected;
};

class SqliteCells : public SqliteTest {};

// Both the declared type and the stored class decide the result. In a DATETIME column an integer
// counts Unix seconds and a real is a Julian day: 2440588.25 is 0.75 days after the epoch at
// 2440587.5, so 18:00, while 2440588 as seconds is 28 days, 5 hours, 56 minutes and 28 seconds. An
// offset such as +02:00 is dropped without shifting the time. Text that can't be read as a date
// stays as it is.
TEST_F(SqliteCells, ConversionTable) {
  // The largest 64-bit integer; a literal one higher is already a REAL in SQLite, which is why
  // that case expects a double.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const CellCase cases[] = {
      {"BOOLEAN", "2", true},
      {"BOOLEAN", "0", false},
      {"BOOLEAN", "'yes'", std::string("yes")},
      {"BOOLEAN", "NULL", std::monostate{}},
      {"DATETIME", "'2024-03-05T10:20:30+02:00'", std::string("2024-03-05 10:20:30")},
      {"DATETIME", "'2024-03-05 10:20:30.250'", std::string("2024-03-05 10:20:30.250")},
      {"DATETIME", "0", std::string("1970-01-01 00:00:00")},
      {"DATETIME", "1709634030", std::string("2024-03-05 10:20:30")},
      {"TIMESTAMP", "2440588.25", std::string("1970-01-01 18:00:00")},  // a Julian day
      {"DATETIME", "julianday('2024-03-05 10:20:30.250')", std::string("2024-03-05 10:20:30.250")},
      {"TIMESTAMP", "2440588.0", std::string("1970-01-29 05:56:28")},  // NUMERIC affinity stores an integer
      {"DATETIME", "9223372036854775807", big},  // no such date: the integer itself
      {"DATETIME", "'yesterday'", std::string("yesterday")},
      {"DATETIME", "x'00ff'", Bytes{0, 255}},
      {"DATE", "'2024-3-5'", std::string("2024-03-05")},
      {"DATE", "'05.03.2024'", std::string("05.03.2024")},
      {"DATE", "20240305", std::int64_t{20240305}},
      {"TIME", "'10:20'", std::string("10:20:00")},
      {"BLOB", "'abc'", Bytes{97, 98, 99}},
      {"BLOB", "x''", Bytes{}},
      {"TEXT", "x'414243'", Bytes{65, 66, 67}},
      {"TEXT", "CAST(x'ff' AS TEXT)", Bytes{255}},  // not UTF-8
      {"TEXT", "'Çalış'", std::string("Çalış")},
      {"TEXT", "42", std::string("42")},            // TEXT affinity stores the text
      {"INTEGER", "9223372036854775807", big},
      {"INTEGER", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"INTEGER", "9223372036854775808", 9223372036854775808.0},  // stored as REAL
      {"INTEGER", "'abc'", std::string("abc")},
      {"REAL", "1.5", 1.5},
      {"REAL", "3", 3.0},  // REAL affinity makes it a real
      {"NUMERIC", "1.5", 1.5},
      {"NUMERIC", "'12x'", std::string("12x")},
      {"", "x'01'", Bytes{1}},
  };
  auto h = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " " + c.literal);
    // The declared type is part of the table, so each case needs a new one; IF EXISTS lets the
    // first round pass.
    exec(h, "DROP TABLE IF EXISTS t");
    exec(h, std::string("CREATE TABLE t (v ") + c.declared + ")");
    // The column's affinity acts here, before anything is read back: 3 becomes 3.0 in a REAL
    // column.
    exec(h, std::string("INSERT INTO t VALUES (") + c.literal + ")");
    auto r = query(h, "SELECT v FROM t");
    ASSERT_EQ(r.rows.size(), 1u);
    ASSERT_EQ(r.columns.size(), 1u);
    // The reported type follows the declaration, not the value: a BOOLEAN column holding 'yes'
    // still says BOOLEAN.
    EXPECT_EQ(r.columns[0].data_type, std::string(type_name_text(type_name_of_declared(std::string_view(c.declared)))));
    EXPECT_EQ(r.rows[0][0], c.expected);
  }
}

TEST_F(SqliteCells, ExpressionsHaveNoDeclaredType) {
  auto h = open();
  exec(h, "CREATE TABLE t (d DATETIME, b BOOLEAN)");
  exec(h, "INSERT INTO t VALUES (0, 1)");
  // d and d + 0 hold the same 0, but only the bare column keeps its declared type. So d reads as a
  // date, while e stays the integer 0 with the type "NULL".
  auto r = query(h, "SELECT 1 AS a, d, d + 0 AS e, b FROM t");
  ASSERT_EQ(r.columns.size(), 4u);
  EXPECT_EQ(r.columns[0], (ColumnMeta{"a", "NULL"}));
  EXPECT_EQ(r.columns[1], (ColumnMeta{"d", "DATETIME"}));
  EXPECT_EQ(r.columns[2], (ColumnMeta{"e", "NULL"}));
  EXPECT_EQ(r.columns[3], (ColumnMeta{"b", "BOOLEAN"}));
  EXPECT_EQ(r.rows[0], (Row{std::int64_t{1}, std::string("1970-01-01 00:00:00"), std::int64_t{0}, true}));
}

}  // namespace
}  // namespace dv::db::test
