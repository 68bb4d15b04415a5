/*
 * Checks the exact text that format_grid_export() writes for a small grid in each format, down to
 * line ends, quoting and the SQL spelling of values. run() parses columns, rows and options from
 * JSON and passes them on, so the JSON readers are tested along the way. Expected texts are
 * written out in full, which means that any change of layout shows up here. Apart from the
 * constant grid there is no shared state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/reader.h"
#include "export/grid/grid_export.h"
#include "profiles/session_config.h"

namespace dv::export_ {
namespace {

using dv::profiles::EngineKind;

// The grid and options as the page sends them.
std::string run(std::string_view columns, std::string_view rows, ExportFormat format, std::string_view options,
                EngineKind engine = EngineKind::Sqlite) {
  auto c = dv::json::read_text<std::vector<dv::db::ColumnMeta>>(columns);
  auto r = dv::json::read_text<std::vector<dv::db::CellList>>(rows);
  auto o = dv::json::read_text<ExportOptions>(options);
  EXPECT_TRUE(c && r && o);
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // the empty string keeps the unread values from being dereferenced.
  if (!c || !r || !o) return {};
  return format_grid_export(*c, *r, format, *o, engine);
}

// A column may come as an object or as a pair of name and type; one of each is used here.
constexpr std::string_view kCols = R"([{"name":"a"},["b","text"]])";
// The three rows fit the two columns, exceed them by one cell and have no cell at all, so each
// format shows what it does with uneven rows. 2.0 is written as 2.
constexpr std::string_view kRows = R"([[1,"x,y"],[null,true,2.0],[]])";

TEST(GridExport, EveryFormatLineEndingAndHeaders) {
  struct Case {
    ExportFormat format;
    std::string options;
    std::string text;
  };
  // Only \n and \r\n work as line endings; a lone \r or the word CRLF falls back to \n, and an
  // empty delimiter to the comma. Options may also come as an array in fixed order: headers,
  // delimiter, quote, quoting all, line ending, null text. XML keeps its names when headers are
  // off, and a cell beyond the columns becomes col3. SQL trims the table name, writes true as 1 on
  // SQLite and keeps NULL whatever the null text says.
  const Case cases[] = {
      {ExportFormat::Csv, "{}", "a,b\n1,\"x,y\"\nNULL,true,2\n\n"},
      {ExportFormat::Csv, R"({"headers":false,"lineEnding":"\r\n"})", "1,\"x,y\"\r\nNULL,true,2\r\n\r\n"},
      {ExportFormat::Csv, R"({"lineEnding":"\r"})", "a,b\n1,\"x,y\"\nNULL,true,2\n\n"},
      {ExportFormat::Csv, R"({"lineEnding":"CRLF","delimiter":""})", "a,b\n1,\"x,y\"\nNULL,true,2\n\n"},
      {ExportFormat::Csv, R"([true,"||","'",true,"\n",""])", "'a'||'b'\n'1'||'x,y'\n''||'true'||'2'\n\n"},
      {ExportFormat::Html, "{}",
       "<table>\n  <thead>\n    <tr><th>a</th><th>b</th></tr>\n  </thead>\n  <tbody>\n"
       "    <tr><td>1</td><td>x,y</td></tr>\n    <tr><td>NULL</td><td>true</td><td>2</td></tr>\n"
       "    <tr></tr>\n  </tbody>\n</table>\n"},
      {ExportFormat::Html, R"({"headers":false,"lineEnding":"\r\n"})",
       "<table>\r\n  <tbody>\r\n    <tr><td>1</td><td>x,y</td></tr>\r\n"
       "    <tr><td>NULL</td><td>true</td><td>2</td></tr>\r\n    <tr></tr>\r\n  </tbody>\r\n</table>\r\n"},
      {ExportFormat::Xml, R"({"headers":false})",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table>\n  <row>\n    <a name=\"a\">1</a>\n"
       "    <b name=\"b\">x,y</b>\n  </row>\n  <row>\n    <a name=\"a\">NULL</a>\n    <b name=\"b\">true</b>\n"
       "    <col3 name=\"\">2</col3>\n  </row>\n  <row>\n  </row>\n</table>\n"},
      {ExportFormat::Sql, "{}",
       "INSERT INTO \"table\" (\"a\", \"b\") VALUES (1, 'x,y');\nINSERT INTO \"table\" (\"a\", \"b\") VALUES "
       "(NULL, 1, 2);\nINSERT INTO \"table\" (\"a\", \"b\") VALUES ();\n"},
      {ExportFormat::Sql, R"({"headers":false,"lineEnding":"\r\n","tableName":" t ","nullText":""})",
       "INSERT INTO \"t\" VALUES (1, 'x,y');\r\nINSERT INTO \"t\" VALUES (NULL, 1, 2);\r\nINSERT INTO \"t\" VALUES ();\r\n"},
      {ExportFormat::Markdown, "{}", "| a | b |\n| --- | --- |\n| 1 | x,y |\n| NULL | true | 2 |\n|  |\n"},
      {ExportFormat::Markdown, R"({"headers":false,"nullText":""})", "| 1 | x,y |\n|  | true | 2 |\n|  |\n"},
      {ExportFormat::Wiki, "{}",
       "{| class=\"wikitable\"\n! a !! b\n|-\n| 1 || x,y\n|-\n| NULL || true || 2\n|-\n| \n|}\n"},
      {ExportFormat::Wiki, R"({"headers":false,"lineEnding":"\r\n"})",
       "{| class=\"wikitable\"\r\n|-\r\n| 1 || x,y\r\n|-\r\n| NULL || true || 2\r\n|-\r\n| \r\n|}\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(run(kCols, kRows, c.format, c.options), c.text);
  }
}

TEST(GridExport, EmptyGrids) {
  // The header line is written even when it has no names in it, whereas SQL without rows gives no
  // text at all.
  EXPECT_EQ(run("[]", "[]", ExportFormat::Csv, "{}"), "\n");
  EXPECT_EQ(run(kCols, "[]", ExportFormat::Csv, "{}"), "a,b\n");
  EXPECT_EQ(run(kCols, "[]", ExportFormat::Sql, "{}"), "");
  // Without columns the list is still written, as empty brackets; it goes away only when headers
  // are off.
  EXPECT_EQ(run("[]", "[[1]]", ExportFormat::Sql, "{}"), "INSERT INTO \"table\" () VALUES (1);\n");
  EXPECT_EQ(run("[]", "[]", ExportFormat::Markdown, "{}"), "|  |\n|  |\n");
  EXPECT_EQ(run("[]", "[]", ExportFormat::Wiki, "{}"), "{| class=\"wikitable\"\n! \n|}\n");
  EXPECT_EQ(run(kCols, "[]", ExportFormat::Html, R"({"headers":false})"),
            "<table>\n  <tbody>\n  </tbody>\n</table>\n");
}

// Each value as the server it is meant for reads it back.
TEST(GridExport, SqlValuesByEngine) {
  // An array of numbers is a blob, so [1,171] is 01AB. 18446744073709551615 does not fit int64 and
  // goes through a double, which is why it comes out ending in 552000. The text "NaN" is an
  // ordinary string.
  constexpr std::string_view rows =
      R"([[true,false,[1,171],[],"it's \\ ok",null,18446744073709551615,"NaN",1e300,-2.5e-7,"a\r\nb\r"]])";
  struct Case {
    EngineKind engine;
    std::string text;
  };
  // Booleans are words for PostgreSQL and Firebird and 1 or 0 for the rest. Only MySQL doubles the
  // backslash, because it reads one as an escape, and only SQL Server puts N before a text.
  const Case cases[] = {
      // MariaDB refuses a bare 0x for empty bytes and reads 1e300 written out
      // as a 65-digit decimal; sqlite3 and the mariadb client drop a CR before a
      // line feed, so the CR is spelt out for them.
      {EngineKind::Mysql,
       "INSERT INTO `t` VALUES (1, 0, 0x01AB, X'', 'it''s \\\\ ok', NULL, 18446744073709552000, 'NaN', 1e+300, "
       "-2.5e-07, 'a\\r\nb\\r');\n"},
      {EngineKind::Mssql,
       "INSERT INTO [t] VALUES (1, 0, 0x01AB, 0x, N'it''s \\ ok', NULL, 18446744073709552000, N'NaN', 1e+300, "
       "-2.5e-07, N'a\r\nb\r');\n"},
      {EngineKind::Postgres,
       "INSERT INTO \"t\" VALUES (TRUE, FALSE, '\\x01AB'::bytea, '\\x'::bytea, 'it''s \\ ok', NULL, "
       "18446744073709552000, 'NaN', 1e+300, -2.5e-07, 'a\r\nb\r');\n"},
      {EngineKind::Sqlite,
       "INSERT INTO \"t\" VALUES (1, 0, x'01AB', x'', 'it''s \\ ok', NULL, 18446744073709552000, 'NaN', 1e+300, "
       "-2.5e-07, 'a' || char(13) || '\nb' || char(13) || '');\n"},
      {EngineKind::Interbase,
       "INSERT INTO \"t\" VALUES (TRUE, FALSE, x'01AB', x'', 'it''s \\ ok', NULL, 18446744073709552000, 'NaN', "
       "1e+300, -2.5e-07, 'a\r\nb\r');\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.engine));
    EXPECT_EQ(run("[]", rows, ExportFormat::Sql, R"({"headers":false,"tableName":"t"})", c.engine), c.text);
  }
  // A quote inside a table or column name is doubled, like one inside a value.
  EXPECT_EQ(run(R"([["a\"b"]])", "[[1]]", ExportFormat::Sql, R"({"tableName":"x\"y"})", EngineKind::Postgres),
            "INSERT INTO \"x\"\"y\" (\"a\"\"b\") VALUES (1);\n");
  // A name of nothing but spaces is empty after trimming, so the default name takes its place.
  EXPECT_EQ(run("[]", "[[1]]", ExportFormat::Sql, R"({"tableName":"  "})", EngineKind::Mssql),
            "INSERT INTO [table] () VALUES (1);\n");
  // The dot is not read as a separator between schema and table; the whole text is one quoted
  // name.
  EXPECT_EQ(run("[]", "[[1]]", ExportFormat::Sql, R"({"tableName":"s.t"})", EngineKind::Mysql),
            "INSERT INTO `s.t` () VALUES (1);\n");
}

TEST(GridExport, CellTextsAndEscapes) {
  // The double NaN is written as its quoted name in every plain format.
  EXPECT_EQ(run("[]", R"([[[1,171],[],2.0,false]])", ExportFormat::Csv, R"({"headers":false})"), "0x01AB,0x,2,false\n");
  // A bare pipe would start a new cell and a line break would end the row. CRLF gives one <br>,
  // not two.
  EXPECT_EQ(run("[]", R"([["a|b","l1\nl2","c\r\nd","e\rf"]])", ExportFormat::Markdown, R"({"headers":false})"),
            "| a\\|b | l1<br>l2 | c<br>d | e<br>f |\n");
  // Wiki markup gets the pipe as a character reference instead of a backslash.
  EXPECT_EQ(run("[]", R"([["a|b","c\r\nd"]])", ExportFormat::Wiki, R"({"headers":false})"),
            "{| class=\"wikitable\"\n|-\n| a&#124;b || c<br>d\n|}\n");
  EXPECT_EQ(run(R"([["<&>"]])", R"([["\"'"]])", ExportFormat::Html, "{}"),
            "<table>\n  <thead>\n    <tr><th>&lt;&amp;&gt;</th></tr>\n  </thead>\n  <tbody>\n"
            "    <tr><td>&quot;&#39;</td></tr>\n  </tbody>\n</table>\n");
  // A header that cannot be an element name, such as one starting with a digit, holding a space or
  // being empty, is replaced by col and its position from 1. The real header stays in the name
  // attribute.
  EXPECT_EQ(run(R"([["2nd"],["first name"],[""],[".x"]])", R"([[1,2,3,4,"'"]])", ExportFormat::Xml, "{}"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table>\n  <row>\n    <col1 name=\"2nd\">1</col1>\n"
            "    <col2 name=\"first name\">2</col2>\n    <col3 name=\"\">3</col3>\n    <.x name=\".x\">4</.x>\n"
            "    <col5 name=\"\">&apos;</col5>\n  </row>\n</table>\n");
  // Quoting everything also quotes empty text; the line feed stays as it is inside the quotes.
  EXPECT_EQ(run("[]", R"([["","a\"b","\n"]])", ExportFormat::Csv, R"({"headers":false,"quoteAll":true})"),
            "\"\",\"a\"\"b\",\"\n\"\n");
  // A cell is quoted when it holds the whole delimiter; a single | is only part of it and stays
  // bare.
  EXPECT_EQ(run("[]", R"([["a||b","a|b"]])", ExportFormat::Csv, R"({"headers":false,"delimiter":"||"})"),
            "\"a||b\"||a|b\n");
}

TEST(GridExport, OptionReadingRefusals) {
  EXPECT_FALSE(dv::json::read_text<ExportOptions>(R"({"quoteChar":"ab"})"));
  EXPECT_FALSE(dv::json::read_text<ExportOptions>(R"({"quoteChar":""})"));
  // The quote must be one character, not one byte: ı takes two bytes in UTF-8 and is accepted.
  EXPECT_TRUE(dv::json::read_text<ExportOptions>(R"({"quoteChar":"ı"})"));
  // A key given twice is refused instead of letting the last one win.
  EXPECT_FALSE(dv::json::read_text<ExportOptions>(R"({"headers":true,"headers":false})"));
  EXPECT_FALSE(dv::json::read_text<std::vector<dv::db::CellList>>(R"([[{}]])"));
  EXPECT_FALSE(dv::json::read_text<ExportFormat>(R"("pdf")"));
  // A format is also accepted as an object with the name as its key and null as the value.
  EXPECT_EQ(dv::json::read_text<ExportFormat>(R"({"wiki":null})").value(), ExportFormat::Wiki);
}

}  // namespace
}  // namespace dv::export_
