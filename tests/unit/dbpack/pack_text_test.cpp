/*
 * Checks the text a pack is made of, without opening an archive: folder names from database names,
 * CREATE statements without their DEFINER clause, SQL literals for cells, batches of INSERT
 * statements, and the JSON and plain-text members. Most tests run a table of inputs against exact
 * expected text, since a restore reads these bytes back. The batching tests share statement_rows,
 * which splits the output at the statement separator and counts the rows of each piece.
 * InsertStatements is used in a fixed order there: add the rows, call finish(), then take what is
 * left in the buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dbpack/definer.h"
#include "dbpack/insert_rows.h"
#include "dbpack/pack_members.h"
#include "dbpack/slug.h"

namespace dv::dbpack {
namespace {

using dv::db::Bytes;
using dv::db::CellValue;
using dv::db::Row;

// The two slugs differ only in the dash, which the pack form keeps and the details form turns into
// an underscore. Letters and digits of other scripts stay.
TEST(PackSlug, KeepsLettersNumbersAndDashOnly) {
  struct Case {
    std::string name, pack, details;
  };
  // Each refused character becomes one underscore, so "a/../b" gives four in a row and no path
  // separator or dot survives. A byte that is not valid UTF-8 also becomes one underscore.
  for (const auto& c : std::vector<Case>{{"müşteri kayıtları-2024", "müşteri_kayıtları-2024", "müşteri_kayıtları_2024"},
                                         {"a.b c", "a_b_c", "a_b_c"},
                                         {"", "", ""},
                                         {"my-db", "my-db", "my_db"},
                                         {"şirket 2024", "şirket_2024", "şirket_2024"},
                                         {"a/../b", "a____b", "a____b"},
                                         {"x\xff", "x_", "x_"},
                                         {"٣ü_", "٣ü_", "٣ü_"}}) {
    EXPECT_EQ(database_slug(c.name), c.pack) << c.name;
    EXPECT_EQ(details_slug(c.name), c.details) << c.name;
  }
}

TEST(PackSlug, DistinctNamesSharingASlugGetNumbers) {
  // One SlugNames remembers what it has given out, so the result depends on the order of the
  // calls.
  SlugNames names;
  EXPECT_EQ(names.slug_for("a b"), "a_b");
  EXPECT_EQ(names.slug_for("a.b"), "a_b_2");
  EXPECT_EQ(names.slug_for("a_b"), "a_b_3");
  EXPECT_EQ(names.slug_for("a b"), "a_b");  // the same name again: the same folder
  // "a_b_2" was already given to "a.b", so the name that spells it literally has to move on to
  // "a_b_2_2". Counting only the repeats of each base slug would put two databases in one folder.
  EXPECT_EQ(names.slug_for("a_b_2"), "a_b_2_2");
}

TEST(PackDefiner, OnlyTheHeadersClauseGoes) {
  struct Case {
    std::string in, out;
  };
  // The clause goes with the blank after it, so one blank stays between the words around it, also
  // where a tab followed. Account names may be quoted with backticks or quotes, may contain blanks
  // or doubled quotes, or may be bare. The same letters inside a string, a quoted name or a
  // routine body stay, and a clause whose quote never closes leaves the statement untouched.
  for (const auto& c : std::vector<Case>{
           {"CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS select 1",
            "CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `v` AS select 1"},
           {"CREATE DEFINER=`a b`@`%` TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 'DEFINER=`u`@`h` '",
            "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 'DEFINER=`u`@`h` '"},
           {"CREATE DEFINER='o''k'@'h' PROCEDURE p() SELECT 1", "CREATE PROCEDURE p() SELECT 1"},
           {"CREATE DEFINER=root@localhost FUNCTION f() RETURNS int RETURN 1", "CREATE FUNCTION f() RETURNS int RETURN 1"},
           {"create definer=CURRENT_USER event e on schedule every 1 day do select 1",
            "create event e on schedule every 1 day do select 1"},
           {"CREATE DEFINER = `x`@`y`\tEVENT e DO SELECT 1", "CREATE EVENT e DO SELECT 1"},
           {"CREATE TABLE `DEFINER=x` (a int)", "CREATE TABLE `DEFINER=x` (a int)"},
           {"CREATE PROCEDURE p() BEGIN SELECT 'DEFINER=a b'; END", "CREATE PROCEDURE p() BEGIN SELECT 'DEFINER=a b'; END"},
           {"SELECT 'DEFINER=x '", "SELECT 'DEFINER=x '"},
           {"CREATE DEFINER=`unclosed", "CREATE DEFINER=`unclosed"},
       }) {
    EXPECT_EQ(strip_definer(c.in), c.out) << c.in;
  }
}

TEST(PackLiterals, EachKindOfCell) {
  struct Case {
    CellValue cell;
    std::string literal;
  };
  // SQL has no number literal for NaN or the infinities, so all three are written as NULL.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest int64 is written as a subtraction because its digits without the sign do not fit
  // the type. 1e20 has 21 digits and stays in fixed form, while 1e66 would need 67 and gets an
  // exponent. The long text gives its length, 14, because it holds a zero byte that would
  // otherwise end it. An empty blob becomes X'' since 0x needs digits after it.
  for (const auto& c : std::vector<Case>{{std::monostate{}, "NULL"},
                                         {true, "1"},
                                         {false, "0"},
                                         {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
                                         {std::int64_t{5}, "5"},
                                         {nan, "NULL"},
                                         {inf, "NULL"},
                                         {-inf, "NULL"},
                                         {1.5, "1.5"},
                                         {1e20, "100000000000000000000"},
                                         // Past 65 digits MariaDB reads a fixed form as an
                                         // overflowing DECIMAL.
                                         {1.7976931348623157e308, "1.7976931348623157e+308"},
                                         {-1e300, "-1e+300"},
                                         {1e66, "1e+66"},
                                         {1e-300, "1e-300"},
                                         {1e-7, "0.0000001"},
                                         {2.0, "2"},
                                         {-0.0, "-0"},
                                         {0.1, "0.1"},
                                         {std::string("a'b\\c\nd\re\0f\x1a\"g", 14), "'a\\'b\\\\c\\nd\\re\\0f\x1a\"g'"},
                                         {std::string("çğışöü"), "'çğışöü'"},
                                         {Bytes{0x00, 0xAB}, "0x00AB"},
                                         {Bytes{}, "X''"}}) {
    EXPECT_EQ(render_cell_literal(c.cell), c.literal);
  }
}

// Statements of rows 1, 2, ... of one int column: their row counts.
std::vector<std::size_t> statement_rows(const std::string& text) {
  // Splits at the separator and checks the opening and the end of each statement on the way. The
  // backticks in the names are doubled, as SQL quoting wants, and must come through unchanged.
  std::vector<std::size_t> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(kStatementSeparator, at);
    if (end == std::string::npos) break;
    const std::string piece = text.substr(at, end - at);
    EXPECT_EQ(piece.rfind("INSERT INTO `t``q` (`a`, `b``c`) VALUES\n  (", 0), 0u) << piece.substr(0, 60);
    EXPECT_EQ(piece.substr(piece.size() - 2), ";\n");
    std::size_t rows = 0;
    // The first search finds the row after VALUES, since the column list has just one blank before
    // its bracket. Later rows are found by the line break in front of them. This holds as long as
    // no cell contains a line break, two blanks and a bracket.
    for (std::size_t p = piece.find("  ("); p != std::string::npos; p = piece.find("\n  (", p + 1)) ++rows;
    out.push_back(rows);
    at = end + kStatementSeparator.size();
  }
  // Anything left here would be a statement that finish() did not close. With no rows the text is
  // empty and both sides are 0.
  EXPECT_EQ(at, text.size()) << "text after the last separator";
  return out;
}

TEST(PackInsertStatements, RowAndSizeLimits) {
  struct Case {
    std::size_t rows;
    std::vector<std::size_t> statements;
  };
  // Exactly 1000 rows fill one statement and leave no empty second one; row 1001 opens the next.
  // No rows at all produce no text.
  for (const auto& c : std::vector<Case>{{0, {}}, {1, {1}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}}) {
    InsertStatements s("`t``q`", "`a`, `b``c`");
    for (std::size_t i = 0; i < c.rows; ++i) s.add_row(Row{CellValue{std::int64_t(i)}, CellValue{std::string("x")}});
    s.finish();
    EXPECT_EQ(statement_rows(s.buffer()), c.statements) << c.rows << " rows";
  }
}

TEST(PackInsertStatements, AStatementClosesOnceItReaches2MiB) {
  InsertStatements s("`t``q`", "`a`, `b``c`");
  // Two rows come to 1400 KiB, below the 2048 KiB limit, and the third brings 2100 KiB. Rows four
  // and five make 1400 KiB again, so finish() is what closes them.
  const std::string big(700 * 1024, 'x');
  for (int i = 0; i < 5; ++i) s.add_row(Row{CellValue{std::int64_t(i)}, CellValue{big}});
  s.finish();
  // Three rows pass 2 MiB: the third closes its statement, the next starts anew.
  EXPECT_EQ(statement_rows(s.buffer()), (std::vector<std::size_t>{3, 2}));
}

TEST(PackInsertStatements, DrainingMidStatementKeepsItsCount) {
  InsertStatements s("`t``q`", "`a`, `b``c`");
  std::string all;
  for (int i = 0; i < 1500; ++i) {
    s.add_row(Row{CellValue{std::int64_t(i)}, CellValue{std::string("y")}});
    // Emptying the buffer after every seventh row cuts statements in the middle, the first time
    // after a single row. The row count and the comma between rows therefore cannot be worked out
    // from what the buffer still holds.
    if (i % 7 == 0) {
      all += s.buffer();
      s.buffer().clear();
    }
  }
  s.finish();
  // The rows added since the last drain, and the end that finish() wrote, are still in the buffer.
  all += s.buffer();
  EXPECT_EQ(statement_rows(all), (std::vector<std::size_t>{1000, 500}));
}

TEST(PackMembers, FixedTextsAndClosingMembers) {
  // The sizes pin the two fixed texts, so an accidental edit, even of a blank, shows here.
  EXPECT_EQ(kDumpHeader.size(), 323u);
  EXPECT_EQ(kDumpFooter.size(), 191u);
  // The header must not contain the separator, or splitting at it would cut the header in two.
  EXPECT_EQ(kDumpHeader.find(kStatementSeparator), std::string_view::npos);

  ServerInfo info;
  info.engine = "mariadb";
  info.version = "10.11.6-MariaDB";
  info.host = "db.local";
  info.port = 3307;
  // JSON requires a tab to be escaped, but the byte 0x7F may stand as it is; the expected text
  // below shows both.
  info.version_comment = "tab\there \x7f";
  auto json = server_info_json(info);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->rfind("{\n  \"engine\": \"mariadb\",\n", 0), 0u);
  EXPECT_NE(json->find("\"versionComment\": \"tab\\there \x7f\""), std::string::npos);
  EXPECT_NE(json->find("\"os\": null,"), std::string::npos);
  // The text ends with the closing brace, without a line break after it.
  EXPECT_EQ(json->back(), '}');

  auto plan = restore_plan_json({});
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, "{\n  \"steps\": []\n}");
  RestoreStep step;
  step.id = 1;
  step.title = "Yedeği doğrula: x";
  step.database = "x";
  step.step_type = "verify";
  plan = restore_plan_json({step});
  ASSERT_TRUE(plan);
  // Unset members appear as null or false instead of being dropped, so each step has the same
  // eight keys in the same order.
  EXPECT_EQ(*plan,
            "{\n  \"steps\": [\n    {\n      \"id\": 1,\n      \"title\": \"Yedeği doğrula: x\",\n      \"database\": "
            "\"x\",\n      \"stepType\": \"verify\",\n      \"file\": null,\n      \"dir\": null,\n      \"optional\": "
            "false,\n      \"args\": null\n    }\n  ]\n}");

  // With no databases the label stays, followed by its blank and nothing else.
  EXPECT_EQ(restore_readme(info, {}, "2024-05-01T09:30:05+03:00"),
            "Dravolin Veritabanı Yedek Paketi (.dbpack)\nOluşturulma Tarihi: 2024-05-01T09:30:05+03:00\n"
            "Kaynak Motoru: mariadb 10.11.6-MariaDB\nSunucu: db.local:3307\nPaketteki Veritabanları: \n\n"
            "Bu dosya Dravolin veya standart ZIP araçlarıyla incelenebilir.\n");
  // Each line is the digest, two blanks and the path, the form sha256sum reads. The size is in the
  // record but not in the list.
  EXPECT_EQ(checksum_list({{"a", 1, "ab"}, {"b/c", 2, "cd"}}), "ab  a\ncd  b/c\n");
  const std::string utc = utc_now_rfc3339();
  // The clock's value cannot be predicted, so only the last six characters are checked: the offset
  // is spelled +00:00, not Z.
  EXPECT_EQ(utc.substr(utc.size() - 6), "+00:00");
}

}  // namespace
}  // namespace dv::dbpack
