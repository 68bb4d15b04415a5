/*
 * Checks how column type text is read into a logical type and written back for a database. The
 * first test looks at the parsed fields alone; the second runs one text through the four dialect
 * renderers and the portable form, so a row shows both the parse and its consequences; the third
 * covers the narrower set of names for SQLite STRICT tables. Text the parser does not recognise is
 * kept as raw, and rendering returns it unchanged outside strict tables. The cases are independent
 * and share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "schema_core/dialect/column_types.h"

namespace dv::schema_core {
namespace {

TEST(ColumnTypes, Parses) {
  struct Case {
    std::string text;
    LogicalType want;
  };
  // Sets the kind alone. Length, precision and the other fields keep their defaults, which is how
  // a case says that an argument was dropped.
  auto t = [](std::string_view kind) {
    LogicalType l;
    l.kind = kind;
    return l;
  };
  // Expects no recognised kind, just the kept text, with its case as written but outer blanks
  // removed.
  auto raw = [](std::string text) {
    LogicalType l;
    l.raw = std::move(text);
    return l;
  };
  // Takes the type by value, so the change is made to a copy and a whole expectation fits in one
  // table row.
  auto with = [](LogicalType l, auto fn) {
    fn(l);
    return l;
  };
  // An argument that cannot be used is dropped without spoiling the rest: decimal(300,2) loses its
  // precision but keeps scale 2, and the empty piece in decimal(10,,2) is skipped, giving 10 and
  // 2. 4294967296 is 2 to the power 32, one more than 32 bits hold, so that length is dropped too.
  // Words after the parentheses are ignored for int(11), but without parentheses just a final
  // unsigned is removed, so int unsigned zerofill stays raw while int zerofill unsigned is read.
  const Case cases[] = {
      {"  VARCHAR ( 100 ) ", with(t("string"), [](auto& l) { l.length = 100; })},
      {"nvarchar(max)", with(t("string"), [](auto& l) { l.national = true; })},
      {"varchar(10, max)", t("string")},
      {"numeric(10)", with(t("decimal"), [](auto& l) { l.precision = 10; })},
      {"decimal(10,,2)", with(t("decimal"), [](auto& l) { l.precision = 10, l.scale = 2; })},
      {"decimal(300,2)", with(t("decimal"), [](auto& l) { l.scale = 2; })},
      {"decimal(+7,-1)", with(t("decimal"), [](auto& l) { l.precision = 7; })},
      {"timestamp(6) with time zone", with(t("timestamptz"), [](auto& l) { l.precision = 6; })},
      {"timestamp(3) without time zone", with(t("datetime"), [](auto& l) { l.precision = 3; })},
      {"timestamp with time zone", raw("timestamp with time zone")},
      {"time(2) with time zone", with(t("time"), [](auto& l) { l.precision = 2; })},
      {"int(11) unsigned zerofill", t("int32")},
      {"INT UNSIGNED", t("int32")},
      {"int zerofill unsigned", t("int32")},
      {"int unsigned zerofill", raw("int unsigned zerofill")},
      {"int8", t("int8")},
      {"geometry", raw("geometry")},
      {"Money(4)", raw("Money(4)")},
      {"  ", raw("")},
      {"int)(", raw("int)(")},  // the last ")" before the first "(": no argument list
      {"bit", t("bool")},
      {"bit(1)", t("bool")},
      {"BIT(8)", raw("BIT(8)")},
      {"raw:timestamp without time zone", raw("timestamp without time zone")},
      {"RAW: geometry(Point, 4326) ", raw("geometry(Point, 4326)")},
      {"char(10 char)", t("string")},
      {"varbinary(4294967296)", t("binary")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_data_type(c.text), c.want);
  }
}

TEST(ColumnTypes, RendersPerDialect) {
  struct Case {
    std::string text;
    std::string sqlite, mysql, mssql, postgres, portable;
  };
  // The rows around 4000 and 8000 sit on SQL Server's limits, where one character more turns the
  // length into MAX. numeric(10) has no scale, so no dialect writes its precision, while the
  // portable form fills in decimal(10,0). int8 needs SMALLINT on SQL Server because TINYINT there
  // holds 0 to 255 and no negatives. The portable form marks raw text with a prefix that the
  // parser strips again, so stored text can be read back.
  const Case cases[] = {
      {"VARCHAR ( 100 )", "VARCHAR(100)", "VARCHAR(100)", "VARCHAR(100)", "VARCHAR(100)", "varchar(100)"},
      {"nvarchar(max)", "TEXT", "LONGTEXT", "NVARCHAR(MAX)", "TEXT", "text"},
      {"NVARCHAR(4001)", "VARCHAR(4001)", "VARCHAR(4001)", "NVARCHAR(MAX)", "VARCHAR(4001)", "nvarchar(4001)"},
      {"NVARCHAR(4000)", "VARCHAR(4000)", "VARCHAR(4000)", "NVARCHAR(4000)", "VARCHAR(4000)", "nvarchar(4000)"},
      {"varchar(8001)", "VARCHAR(8001)", "VARCHAR(8001)", "VARCHAR(MAX)", "VARCHAR(8001)", "varchar(8001)"},
      {"varchar(8000)", "VARCHAR(8000)", "VARCHAR(8000)", "VARCHAR(8000)", "VARCHAR(8000)", "varchar(8000)"},
      {"varbinary(9000)", "BLOB", "VARBINARY(9000)", "VARBINARY(MAX)", "BYTEA", "varbinary(9000)"},
      {"blob", "BLOB", "LONGBLOB", "VARBINARY(MAX)", "BYTEA", "blob"},
      {"numeric(10)", "DECIMAL", "DECIMAL(18,2)", "DECIMAL(18,2)", "NUMERIC", "decimal(10,0)"},
      {"decimal(10, 2)", "DECIMAL(10,2)", "DECIMAL(10,2)", "DECIMAL(10,2)", "NUMERIC(10,2)", "decimal(10,2)"},
      {"decimal(300,2)", "DECIMAL", "DECIMAL(18,2)", "DECIMAL(18,2)", "NUMERIC", "decimal"},
      {"timestamp(6) with time zone", "DATETIME(6)", "DATETIME(6)", "DATETIMEOFFSET(6)", "TIMESTAMPTZ(6)", "timestamptz(6)"},
      {"datetime2(3)", "DATETIME(3)", "DATETIME(3)", "DATETIME2(3)", "TIMESTAMP(3)", "datetime(3)"},
      {"time", "TIME", "TIME", "TIME", "TIME", "time"},
      {"timestamp with time zone", "timestamp with time zone", "timestamp with time zone", "timestamp with time zone",
       "timestamp with time zone", "raw:timestamp with time zone"},
      {"BOOLEAN", "INTEGER", "TINYINT(1)", "BIT", "BOOLEAN", "bool"},
      {"bit(8)", "bit(8)", "bit(8)", "bit(8)", "bit(8)", "raw:bit(8)"},
      {"int8", "INTEGER", "TINYINT", "SMALLINT", "SMALLINT", "int8"},
      {"smallint", "INTEGER", "SMALLINT", "SMALLINT", "SMALLINT", "int16"},
      {"mediumint", "INTEGER", "INT", "INT", "INTEGER", "int32"},
      {"bigint unsigned", "INTEGER", "BIGINT", "BIGINT", "BIGINT", "int64"},
      {"real", "REAL", "FLOAT", "REAL", "REAL", "float32"},
      {"double precision", "REAL", "DOUBLE", "FLOAT(53)", "DOUBLE PRECISION", "float64"},
      {"text", "TEXT", "LONGTEXT", "NVARCHAR(MAX)", "TEXT", "text"},
      {"uniqueidentifier", "TEXT", "CHAR(36)", "UNIQUEIDENTIFIER", "UUID", "uuid"},
      {"jsonb", "TEXT", "JSON", "NVARCHAR(MAX)", "JSONB", "json"},
      {"date", "DATE", "DATE", "DATE", "DATE", "date"},
      {"geometry", "geometry", "geometry", "geometry", "geometry", "raw:geometry"},
      {"Money(4)", "Money(4)", "Money(4)", "Money(4)", "Money(4)", "raw:Money(4)"},
      {" ", "", "", "", "", "raw:"},
      // A stored portable raw text renders as its native type, never with the prefix.
      {"raw:timestamp without time zone", "timestamp without time zone", "timestamp without time zone",
       "timestamp without time zone", "timestamp without time zone", "raw:timestamp without time zone"},
  };
  for (const auto& c : cases) {
    // The trace names the input text, since up to five failures from one row would otherwise look
    // alike.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(render_type_sqlite(c.text), c.sqlite);
    EXPECT_EQ(render_type_mysql(c.text), c.mysql);
    EXPECT_EQ(render_type_mssql(c.text), c.mssql);
    EXPECT_EQ(render_type_postgres(c.text), c.postgres);
    EXPECT_EQ(portable_type_text(c.text), c.portable);
  }
}

// Every kind, and native names SQLite itself would read by affinity, to the
// five types a STRICT table takes.
TEST(ColumnTypes, RendersForSqliteStrictTables) {
  // Decimals, dates and times become ANY, as strict tables have no type of their own for them.
  // Text the parser leaves raw is judged by the words in it, as SQLite affinity does: INT in int
  // unsigned zerofill gives INTEGER, FLOA in float8 gives REAL and CHAR in character large object
  // gives TEXT. Where no such word is found, as in geometry or blank text, the answer is ANY.
  const std::pair<std::string, std::string> cases[] = {
      {"int8", "INTEGER"},
      {"smallint", "INTEGER"},
      {"int32", "INTEGER"},
      {"bigint unsigned", "INTEGER"},
      {"bool", "INTEGER"},
      {"float32", "REAL"},
      {"double precision", "REAL"},
      {"decimal(10,2)", "ANY"},
      {"numeric", "ANY"},
      {"string(100)", "TEXT"},
      {"nvarchar(max)", "TEXT"},
      {"char(10)", "TEXT"},
      {"text", "TEXT"},
      {"uuid", "TEXT"},
      {"json", "TEXT"},
      {"varbinary(16)", "BLOB"},
      {"blob", "BLOB"},
      {"date", "ANY"},
      {"time(3)", "ANY"},
      {"datetime(6)", "ANY"},
      {"timestamp(6) with time zone", "ANY"},
      {"geometry", "ANY"},
      {"Money(4)", "ANY"},
      {"int unsigned zerofill", "INTEGER"},
      {"float8", "REAL"},
      {"raw:character large object", "TEXT"},
      {"any", "ANY"},
      {" ", "ANY"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(render_type_sqlite_strict(text), want) << text;
}

}  // namespace
}  // namespace dv::schema_core
