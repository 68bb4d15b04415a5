// The recipe header line, the two hashes and the identifier checks.
#include <gtest/gtest.h>

#include "db/quoting/quoting.h"
#include "schema_core/trigger_recipes/header.h"

namespace dv::schema_core::trigger_recipes {
namespace {

// The order of the fields is part of the format. Without a schema hash the field is left out
// altogether, not written with an empty value.
TEST(RecipeHeader, FormatsAndParsesBack) {
  RecipeMetadata m{"outbox", 1, std::string(64, 'a'), "orders", std::nullopt};
  EXPECT_EQ(format_recipe_header(m), "-- dravolin:recipe=outbox;version=1;hash=" + std::string(64, 'a') + ";table=orders");
  m.schema_hash = "f00d";
  EXPECT_EQ(format_recipe_header(m), "-- dravolin:recipe=outbox;version=1;hash=" + std::string(64, 'a') +
                                         ";table=orders;schema=f00d");
  // The header need not start the text: other lines and indentation may come before it, and the
  // value of the last field ends at the line break, so the CREATE line does not leak into
  // `schema_hash`.
  auto back = parse_recipe_header("SELECT 1;\n  \t" + format_recipe_header(m) + "\nCREATE TRIGGER x");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recipe, "outbox");
  EXPECT_EQ(back->hash, std::string(64, 'a'));
  EXPECT_EQ(back->table, "orders");
  EXPECT_EQ(back->schema_hash, "f00d");
}

// Two kinds of damage are told apart. A version that cannot be read falls back to 1, but a missing
// recipe or hash, or a piece without "=", discards the whole header. That is why a trailing
// semicolon is fatal: it leaves an empty piece at the end. The version limit is that of 32 bits:
// 4294967295 is kept, 4294967296 becomes 1.
TEST(RecipeHeader, ReadsVersionsAndRefusesBrokenLines) {
  const struct {
    const char* what;
    std::string text;
    std::optional<std::uint32_t> version;  // none: no header
  } cases[] = {
      {"plain", "-- dravolin:recipe=r;hash=h;version=3", 3},
      {"plus sign", "-- dravolin:recipe=r;hash=h;version=+7", 7},
      {"negative", "-- dravolin:recipe=r;hash=h;version=-1", 1},
      {"beyond 32 bits", "-- dravolin:recipe=r;hash=h;version=4294967296", 1},
      {"largest", "-- dravolin:recipe=r;hash=h;version=4294967295", 4294967295u},
      {"not a number", "-- dravolin:recipe=r;hash=h;version=v2", 1},
      {"only a plus", "-- dravolin:recipe=r;hash=h;version=+", 1},
      {"missing", "-- dravolin:recipe=r;hash=h", 1},
      {"repeated key: the last", "-- dravolin:recipe=r;hash=h;version=2;version=5", 5},
      {"white space around keys and values", "-- dravolin: recipe = r ;hash= h ; version = 9 ", 9},
      {"marker repeated", "-- dravolin:-- dravolin:recipe=r;hash=h", 1},
      {"carriage return at the end", "-- dravolin:recipe=r;hash=h;version=4\r\nCREATE", 4},
      {"trailing semicolon", "-- dravolin:recipe=r;hash=h;", std::nullopt},
      {"marker only", "-- dravolin:", std::nullopt},
      {"piece without =", "-- dravolin:recipe=r;hash=h;x", std::nullopt},
      {"no hash", "-- dravolin:recipe=r;table=t", std::nullopt},
      {"no recipe", "-- dravolin:hash=h", std::nullopt},
      {"marker without its space", "--dravolin:recipe=r;hash=h", std::nullopt},
      {"no header at all", "CREATE TRIGGER x", std::nullopt},
      {"first header unreadable, second fine", "-- dravolin:recipe=r\n-- dravolin:recipe=r;hash=h", std::nullopt},
  };
  // The row with two headers shows that the parser settles on the first marker it meets and does
  // not go on to a later line that it could read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = parse_recipe_header(c.text);
    ASSERT_EQ(m.has_value(), c.version.has_value());
    if (m) {
      EXPECT_EQ(m->version, *c.version);
      EXPECT_EQ(m->recipe, "r");
      EXPECT_EQ(m->hash, "h");
      // A missing table reads as empty text, whereas a missing schema hash stays unset, so callers
      // can tell "no schema recorded" apart.
      EXPECT_EQ(m->table, "");
      EXPECT_FALSE(m->schema_hash);
    }
  }
  // A value cannot hold ";": what follows it is one more key.
  auto split = parse_recipe_header("-- dravolin:recipe=r;hash=h;table=a;b=c");
  // The extra key "b" is ignored and does not make the header unreadable.
  ASSERT_TRUE(split);
  EXPECT_EQ(split->table, "a");
}

// Digests checked with sha256sum of the same bytes.
TEST(RecipeHashes, MatchSha256OfTheirInputs) {
  // The digests are fixed because existing headers hold such values: if the bytes fed to the hash
  // change, triggers generated earlier no longer match their own header.
  EXPECT_EQ(trigger_body_hash("trg_x", "CREATE TRIGGER trg_x"),
            "1324120b54e0fc9ed1e15914ef31f0d1f3c73b671882a1ed8689573554378cfb");
  EXPECT_EQ(trigger_body_hash("", ""), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  EXPECT_EQ(recipe_schema_fingerprint({}), "c022a05780c6bfb50699ffb343fc1ba51a0eb6cd8c5efeee360424199dc9d939");
  // This digest serves as the reference for the comparisons below, with columns in plain order and
  // lower case.
  const std::string two = "7f1ac720cfb0d11189d4361394ff868b692b529a7e2c2ac8b72c80e64dcfd605";
  EXPECT_EQ(recipe_schema_fingerprint({{"id", "int", false}, {"name", "varchar(10)", true}}), two);
  // Order, letter case and surrounding white space do not count.
  EXPECT_EQ(recipe_schema_fingerprint({{" Name\t", "VARCHAR(10) ", true}, {"ID", " INT", false}}), two);
  // The third field of a column does count: turning it from false to true for `id` alone gives
  // another fingerprint.
  EXPECT_NE(recipe_schema_fingerprint({{"id", "int", true}, {"name", "varchar(10)", true}}), two);
}

TEST(RecipeText, NormalisesTheEndsAndFindsTheTriggerName) {
  // Semicolons go once, after the white space around: a space between them stays.
  EXPECT_EQ(normalize_trigger_sql("  \nCREATE x END;;  ;\n"), "CREATE x END;;");
  // The two semicolons at the end go as one run, while the one between a and b stays.
  EXPECT_EQ(normalize_trigger_sql("a ; b;;"), "a ; b");
  EXPECT_EQ(normalize_trigger_sql(""), "");

  // The search wants CREATE and TRIGGER with exactly one space between them, in any letter case,
  // then takes the next word and strips quote characters from its two ends. So `db`.`t` keeps its
  // inner backticks, and a DEFINER clause in between means no name. An empty pair of backticks
  // gives an empty name, which is not the same as finding none.
  const struct {
    const char* text;
    std::optional<std::string> name;
  } names[] = {
      {"CREATE TRIGGER `trg_a` BEFORE INSERT", "trg_a"},
      {"create trigger\t\"x\" after", "x"},
      {"Create Trigger [[y]] after", "y"},
      {"CREATE TRIGGER `db`.`t` AFTER", "db`.`t"},
      {"CREATE TRIGGER IF NOT EXISTS t", "IF"},
      {"CREATE  TRIGGER t", std::nullopt},
      {"CREATE\nTRIGGER t", std::nullopt},
      {"CREATE DEFINER=`u`@`h` TRIGGER t", std::nullopt},
      {"CREATE TRIGGER ", std::nullopt},
      {"CREATE TRIGGER\xe2\x80\x83t\xe2\x80\x83x", "t"},  // em spaces are white space
      {"CREATE TRIGGER ``", ""},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_trigger_name(c.text), c.name);
  }
}

// Names are not trimmed first: a space at either end makes them unsafe, and so does a letter
// outside ASCII. The quoting helpers apply the same test and repeat the rejected name unchanged,
// hence the two spaces in the message for " x".
TEST(RecipeIdentifiers, SafeNamesOnlyAndTheirQuoting) {
  for (const char* ok : {"a", "order$2024", "A_1$"}) EXPECT_TRUE(is_safe_identifier(ok)) << ok;
  for (const char* bad : {"", " a", "a ", "unit-price", "ş", "a`b"}) EXPECT_FALSE(is_safe_identifier(bad)) << bad;
  EXPECT_EQ(*backtick_quote_checked("orders"), "`orders`");
  EXPECT_EQ(*bracket_quote_checked("orders"), "[orders]");
  EXPECT_EQ(backtick_quote_checked("user name").error(), "Güvensiz identifier: user name");
  EXPECT_EQ(bracket_quote_checked(" x").error(), "Güvensiz identifier:  x");
  // The backslash is doubled along with the quote because MySQL by default treats it as an escape
  // inside a string literal.
  EXPECT_EQ(db::quote_literal_doubled(db::ServerFlavour::Mysql, "O'Brien \\ x"), "'O''Brien \\\\ x'");
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
