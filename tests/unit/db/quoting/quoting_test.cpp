#include <gtest/gtest.h>

#include <string>

#include "db/quoting/mysql_escape.h"
#include "db/quoting/quoting.h"

namespace dv::db {
namespace {

TEST(Quoting, IdentifiersByFamily) {
  struct Case {
    ServerFlavour family;
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {ServerFlavour::Mysql, "a`b", "`a``b`"},
      {ServerFlavour::Mariadb, "a`b", "`a``b`"},
      {ServerFlavour::Mysql, "", "``"},
      {ServerFlavour::Mysql, "``", "``````"},
      {ServerFlavour::Mssql, "a]b", "[a]]b]"},
      {ServerFlavour::Mssql, "a[b", "[a[b]"},
      {ServerFlavour::Mssql, "", "[]"},
      {ServerFlavour::Postgresql, "a\"b", "\"a\"\"b\""},
      {ServerFlavour::Sqlite, "a\"b", "\"a\"\"b\""},
      {ServerFlavour::Firebird, "a\"b", "\"a\"\"b\""},
      {ServerFlavour::Postgresql, "", "\"\""},
      // Other quote characters are left alone in each family.
      {ServerFlavour::Mysql, "a\"b]", "`a\"b]`"},
      {ServerFlavour::Postgresql, "a`b", "\"a`b\""},
      // Control characters, NUL included, pass through unchanged.
      {ServerFlavour::Mysql, std::string("a\0b\n", 4), std::string("`a\0b\n`", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_identifier_by_family(c.family, c.name), c.quoted);
  }
}

TEST(Quoting, Literals) {
  EXPECT_EQ(quote_literal_by_family(ServerFlavour::Mysql, "it's \\ \"x\""), "'it\\'s \\\\ \\\"x\\\"'");
  EXPECT_EQ(quote_literal_by_family(ServerFlavour::Mariadb, std::string("a\0\n\r\x1a", 5)), "'a\\0\\n\\r\\Z'");
  EXPECT_EQ(quote_literal_by_family(ServerFlavour::Postgresql, "it's \\"), "'it''s \\'");
  EXPECT_EQ(quote_literal_by_family(ServerFlavour::Mssql, "''"), "''''''");
}

TEST(Quoting, DoubledLiterals) {
  struct Case {
    ServerFlavour family;
    std::string text;
    bool national;
    std::string literal;
  };
  const Case cases[] = {
      {ServerFlavour::Mysql, "it's \\", false, "'it''s \\\\'"},
      {ServerFlavour::Mariadb, "abc\\", false, "'abc\\\\'"},
      {ServerFlavour::Postgresql, "it's \\", false, "'it''s \\'"},
      {ServerFlavour::Sqlite, "''", false, "''''''"},
      {ServerFlavour::Mssql, "it's \\", true, "N'it''s \\'"},
      {ServerFlavour::Mssql, "", false, "''"},
      // Line breaks and NUL pass through: doubling is the only escape.
      {ServerFlavour::Mysql, std::string("a\0\n\"", 4), false, std::string("'a\0\n\"'", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quote_literal_doubled(c.family, c.text, c.national), c.literal);
  }
}

// Each byte that takes an escape, at every place of texts longer and shorter
// than the sixteen bytes skipped at once, among bytes that stay: a tab and
// 0x1F (control bytes without an escape), a double quote and UTF-8 letters.
TEST(Quoting, DumpEscapesWhereverTheBytesStand) {
  const std::string filler = "ab\t\x1f\"\xc4\x9f\xc3\xbc\xc5\x9fxyz0123456789ABCDEFGHIJKLMNOPQRSTUV";
  struct Special {
    char byte;
    std::string escaped;  // with Ctrl-Z escaped
    std::string kept;     // with Ctrl-Z kept
  };
  const Special specials[] = {{'\\', "\\\\", "\\\\"}, {'\'', "\\'", "\\'"}, {'\0', "\\0", "\\0"},
                              {'\n', "\\n", "\\n"},     {'\r', "\\r", "\\r"},  {'\x1a', "\\Z", "\x1a"}};
  for (std::size_t length : {1u, 15u, 16u, 17u, 33u, 40u}) {
    for (const auto& s : specials) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text = filler.substr(0, length);
        text[at] = s.byte;
        text.insert(0, "pre-");
        const std::size_t place = at + 4;
        for (auto [mode, form] : {std::pair{CtrlZ::Escaped, &s.escaped}, std::pair{CtrlZ::Kept, &s.kept}}) {
          std::string expected = "[" + text.substr(0, place) + *form + text.substr(place + 1);
          std::string out = "[";
          append_mysql_escaped(out, text, mode);
          EXPECT_EQ(out, expected) << "length " << length << ", at " << at << ", byte " << int(s.byte);
        }
      }
    }
  }
}

TEST(Quoting, UseStatementDoublesBackquotes) { EXPECT_EQ(mysql_use_statement("my`db"), "USE `my``db`"); }

}  // namespace
}  // namespace dv::db
