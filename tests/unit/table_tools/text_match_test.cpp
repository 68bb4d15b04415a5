// The find-and-replace matcher and the columns it searches by default.
#include <gtest/gtest.h>

#include "table_tools/text_match.h"

namespace dv::table_tools {
namespace {

// Rows fill these fields by position, so reordering them would silently swap inputs such as the
// two flags. The last two hold the expected result: the whole cell after replacement, and the
// number of replacements made in it.
struct MatchCase {
  const char* cell;
  const char* search;
  const char* replacement;
  bool case_sensitive;
  bool whole_word;
  const char* text;
  std::size_t count;
};

TEST(ReplaceInText, CasesOfTheMatcher) {
  // Expected text follows a left-to-right scan of the original cell. In "aaa" the match takes
  // indexes 0 and 1, the scan resumes at 2, and the single "a" left there is copied, giving "ba"
  // with count 1. In UTF-8, U+0130 takes two bytes and "i" one, so a match can differ in byte
  // length from the search string.
  const MatchCase cases[] = {
      {"aaa", "aa", "b", true, false, "ba", 1},                   // no overlap
      {"cat cat", "cat", "cats", true, false, "cats cats", 2},    // the replacement holds the search
      {"Cat CAT cat", "cat", "dog", false, false, "dog dog dog", 3},
      {"Cat CAT cat", "cat", "dog", true, false, "Cat CAT dog", 1},
      {"\u0130stanbul", "istanbul", "X", false, false, "X", 1},   // U+0130 compares as i
      {"\u0131stanbul", "istanbul", "X", false, false, "\u0131stanbul", 0},  // U+0131 only itself
      {"\u0131\u0131", "\u0131", "i", false, false, "ii", 2},
      {"ağaç", "a", "e", true, true, "ağaç", 0},                  // beside ğ: a letter
      {"a1 a _a a-b a", "a", "x", true, true, "a1 x _a x-b x", 3},  // digit, "_", "-" and the ends
      {"(a),a.", "a", "x", true, true, "(x),x.", 2},
      {"aXa", "a", "", true, true, "aXa", 0},
      {"one two one", "one", "", true, false, " two ", 2},      // without replace: removed
      {"ünï ÜNÏ", "ünï", "u", false, false, "u u", 2},
      {"abc", "abcd", "x", false, false, "abc", 0},
      {"", "a", "x", false, false, "", 0},
      {"  ", " ", "_", true, false, "__", 2},
      {"ba ab", "ab", "X", true, true, "ba X", 1},               // a rejected candidate is retried later
  };
  for (const auto& c : cases) {
    const auto r = replace_in_text(c.cell, c.search, c.replacement, c.case_sensitive, c.whole_word);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the streamed cell
    // and search identify the failing row.
    EXPECT_EQ(r.text, c.text) << c.cell << " / " << c.search;
    EXPECT_EQ(r.count, c.count) << c.cell << " / " << c.search;
  }
}

TEST(IsTextLikeColumn, ByKindAndRawName) {
  using K = dv::db::DataType::Kind;
  // Builds a type whose kind is Raw, so only its name can tell text from non-text.
  auto raw = [](const char* name) {
    dv::db::DataType t;
    t.kind = K::Raw;
    t.raw = name;
    return t;
  };
  auto kind = [](K k) {
    dv::db::DataType t;
    t.kind = k;
    return t;
  };
  EXPECT_TRUE(is_text_like_column(kind(K::Varchar)));
  EXPECT_TRUE(is_text_like_column(kind(K::Text)));
  // Raw is left out because its answer depends on the name, as checked below.
  for (K k : {K::Int, K::BigInt, K::Float, K::Double, K::Decimal, K::Boolean, K::Date, K::DateTime, K::Time,
              K::Timestamp, K::Blob})
    EXPECT_FALSE(is_text_like_column(kind(k)));
  // These names mix upper and lower case and carry arguments in brackets, neither of which may
  // prevent recognition.
  for (const char* name : {"CHAR(3)", "nvarchar", "MEDIUMTEXT", "CLOB", "jsonb", "enum('a')", "SET('x')", "character varying"})
    EXPECT_TRUE(is_text_like_column(raw(name))) << name;
  for (const char* name : {"int", "bytea", "uuid", "geometry"}) EXPECT_FALSE(is_text_like_column(raw(name))) << name;
}

}  // namespace
}  // namespace dv::table_tools
