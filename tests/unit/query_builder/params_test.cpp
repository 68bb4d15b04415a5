/*
 * Checks the path from {{name}} placeholders in SQL text to literals: which names are valid, which
 * are found, how values are written for a dialect, and which messages come back. Binding looks up
 * each name in a map of typed values and returns either the finished text or one error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_builder/params.h"

namespace dv::query_builder {
namespace {

ParamValue text(std::string v) { return {ParamKind::Text, std::move(v)}; }
ParamValue number(std::string v) { return {ParamKind::Number, std::move(v)}; }

TEST(QbPlaceholders, NamesAndExtraction) {
  EXPECT_TRUE(is_placeholder_name("_a1"));
  EXPECT_TRUE(is_placeholder_name("minTotal"));
  EXPECT_FALSE(is_placeholder_name(""));
  EXPECT_FALSE(is_placeholder_name("1x"));
  EXPECT_FALSE(is_placeholder_name("a b"));
  EXPECT_FALSE(is_placeholder_name("ä"));

  // Names come back trimmed, once each, in the order they first appear.
  EXPECT_EQ(extract_placeholders("{{b}} {{a}} {{ b }}"), (std::vector<std::string>{"b", "a"}));
  // Collection stops at the first invalid name, so c is not reported although it is valid.
  EXPECT_EQ(extract_placeholders("{{a}} {{ 1x }} {{c}}"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(extract_placeholders("{{a"), (std::vector<std::string>{}));
  EXPECT_EQ(extract_placeholders("a}} { } {{x}}"), (std::vector<std::string>{"x"}));
}

// MySQL and MariaDB treat a backslash as an escape by default, so it is doubled along with the
// quote; the other dialects double only the quote.
TEST(QbPlaceholders, TextLiterals) {
  EXPECT_EQ(qb_text_literal(QbDialect::Mysql, "a\\'b"), "'a\\\\''b'");
  EXPECT_EQ(qb_text_literal(QbDialect::Mariadb, "a\\b"), "'a\\\\b'");
  for (QbDialect d : {QbDialect::Mssql, QbDialect::Postgres, QbDialect::Sqlite, QbDialect::Oracle})
    EXPECT_EQ(qb_text_literal(d, "a\\'b"), "'a\\''b'");
  EXPECT_EQ(qb_text_literal(QbDialect::Postgres, " x\n"), "' x\n'");
}

TEST(QbPlaceholders, Binding) {
  // Numbers are trimmed but otherwise written as typed, so 1e400 survives although it would
  // overflow a double. The default value is the Null kind and binds to a bare NULL, while the text
  // "NULL" stays quoted.
  const ParamValues values = {{"x", text("O'Brien")},  {"b", text("a\\b")},   {"n", number(" 12.50 ")},
                              {"e", number("1e5")},      {"neg", number("-3")},  {"p", number("+.5")},
                              {"dot", number("5.")},     {"big", number("1e400")}, {"z", ParamValue{}},
                              {"word", text("NULL")}};
  struct Case {
    const char* sql;
    QbDialect dialect;
    const char* result;  // bound text, or the error
    bool ok;
  };
  // A name runs from the opening pair to the next closing pair, so {{{a}}} yields the name '{a'.
  // Lookup is case-sensitive. A stray closing pair is plain text, but an unclosed opening one
  // fails the whole binding, even after a good placeholder.
  const Case cases[] = {
      {"SELECT 1 WHERE a = '{'", QbDialect::Mysql, "SELECT 1 WHERE a = '{'", true},
      {"WHERE a = {{ x }}", QbDialect::Mysql, "WHERE a = 'O''Brien'", true},
      {"WHERE a = {{ x }}", QbDialect::Oracle, "WHERE a = 'O''Brien'", true},
      {"{{b}}", QbDialect::Mariadb, "'a\\\\b'", true},
      {"{{b}}", QbDialect::Postgres, "'a\\b'", true},
      {"{{n}},{{e}},{{neg}},{{p}},{{dot}},{{big}}", QbDialect::Sqlite, "12.50,1e5,-3,+.5,5.,1e400", true},
      {"{{z}} {{word}}", QbDialect::Mssql, "NULL 'NULL'", true},
      {"{{x}}{{x}}", QbDialect::Sqlite, "'O''Brien''O''Brien'", true},
      {"a}}b", QbDialect::Sqlite, "a}}b", true},
      {"{{a}", QbDialect::Sqlite, "Kapanmamış {{ parametre ifadesi var.", false},
      {"{{x}} {{", QbDialect::Sqlite, "Kapanmamış {{ parametre ifadesi var.", false},
      {"{{ a b }}", QbDialect::Sqlite, "Geçersiz parametre adı: 'a b'. Sadece harf, rakam ve _ kullan.", false},
      {"{{}}", QbDialect::Sqlite, "Geçersiz parametre adı: ''. Sadece harf, rakam ve _ kullan.", false},
      {"{{{a}}}", QbDialect::Sqlite, "Geçersiz parametre adı: '{a'. Sadece harf, rakam ve _ kullan.", false},
      {"{{missing}}", QbDialect::Sqlite, "'missing' parametresi için değer girilmedi.", false},
      {"{{X}}", QbDialect::Sqlite, "'X' parametresi için değer girilmedi.", false},
  };
  for (const auto& c : cases) {
    auto r = bind_literals(c.sql, c.dialect, values);
    ASSERT_EQ(r.has_value(), c.ok) << c.sql << "\n" << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.sql;
  }
}

TEST(QbPlaceholders, NumberGrammar) {
  // At least one digit must stand before any exponent, and an exponent needs digits of its own; 5.
  // and +.5 pass above, while a lone point or 1e does not.
  for (const char* bad : {"", "   ", "+", "1,5", "0x10", "1e", "1.2.3", ".", "inf", "nan", "1 2", "e5", "--1"}) {
    auto r = bind_literals("{{v}}", QbDialect::Postgres, {{"v", number(bad)}});
    ASSERT_FALSE(r) << "'" << bad << "' bound to " << *r;
    EXPECT_EQ(r.error(), "'v' için geçerli bir sayı gir.");
  }
  EXPECT_EQ(bind_literals("{{v}}", QbDialect::Postgres, {{"v", number("1E-07")}}).value(), "1E-07");
}

// An empty map does not skip the scan, so a placeholder is still reported instead of being left in
// the SQL.
TEST(QbPlaceholders, EmptyMapLeavesPlainTextAlone) {
  EXPECT_EQ(bind_literals("SELECT '}}' AS a", QbDialect::Mysql, {}).value(), "SELECT '}}' AS a");
  EXPECT_EQ(bind_literals("{{a}}", QbDialect::Mysql, {}).error(), "'a' parametresi için değer girilmedi.");
}

}  // namespace
}  // namespace dv::query_builder
