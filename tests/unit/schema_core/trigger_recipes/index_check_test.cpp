// The validation condition's tokens, aliases and compared columns, and the
// index check over a definition source that can also fail.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "schema_core/trigger_recipes/condition_refs.h"
#include "schema_core/trigger_recipes/index_check.h"

namespace dv::schema_core::trigger_recipes {
namespace {

// Writes the tokens as one line for comparison: words stand bare and punctuation goes in angle
// brackets, so "c.id" shows as "c <.> id" and a mix-up of the two kinds is visible.
std::string show(const std::vector<ConditionToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + (t.word ? t.text : "<" + t.text + ">");
  return out;
}

// Quoted strings vanish, so a FROM inside one cannot be taken for a keyword, while a name in
// backticks stays as a word with its doubled backtick reduced to one. A string or block comment
// left open swallows the rest of the text; an open backtick still gives its word. A number ends
// where a letter follows: "2x" is two tokens.
TEST(TokenizeCondition, WordsPunctuationLiteralsAndComments) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c.id = 1.5", "c <.> id <=> 1.5"},
      {"2x $a_1 _b", "2 x $a_1 _b"},
      {"'FROM x' \"y\" z", "z"},
      {"'it''s' 'a\\'b' w", "w"},
      {"'open", ""},
      {"a # comment\nb -- more\nc", "a b c"},
      {"a -- to the end", "a"},
      {"a - b / c /* x */ d /* open", "a <-> b </> c d"},
      {"`my``name` `` `open", "my`name open"},
      {"çalışan.ad ≤ 1", "çalışan <.> ad <≤> 1"},
      {"x\xff y", "x <\xff> y"},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(show(tokenize_condition(text)), tokens) << text;
}

// A table is entered under its alias and under its own name. Keys are in lower case for lookup,
// the values keep the spelling of the text, and a schema prefix is dropped: "db.Customer AS C"
// gives c and customer, both leading to "Customer". A subquery's alias, like q, gets no entry.
TEST(ConditionAliases, FromAndJoinItems) {
  using Map = std::map<std::string, std::string>;
  const std::vector<std::pair<std::string, Map>> cases = {
      {"SELECT 1 FROM customer c WHERE", {{"c", "customer"}, {"customer", "customer"}}},
      {"FROM db.Customer AS C", {{"c", "Customer"}, {"customer", "Customer"}}},
      {"FROM a x, b, c AS z JOIN d ON", {{"x", "a"}, {"a", "a"}, {"b", "b"}, {"c", "c"}, {"z", "c"}, {"d", "d"}}},
      {"FROM customer JOIN address ON address.customer_id = customer.id",
       {{"customer", "customer"}, {"address", "address"}}},
      // A dot that leads nowhere drops the whole keyword, its first items too.
      {"FROM a, db.* WHERE", {}},
      {"FROM (SELECT 1 FROM inner_t t) q", {{"t", "inner_t"}, {"inner_t", "inner_t"}}},
      {"FROM a AS", {{"a", "a"}}},
      {"FROM `we``ird` t", {{"t", "we`ird"}, {"we`ird", "we`ird"}}},
      {"'FROM x' -- FROM y\n", {}},
      {"FROM", {}},
  };
  for (const auto& [text, map] : cases) EXPECT_EQ(condition_aliases(tokenize_condition(text)), map) << text;
}

// A column counts when a comparison stands right beside it, on either side, so "c.n + 1 > 0" does
// not count but "1 < c.n" does. Columns of the trigger's own table are skipped whatever the letter
// case, as are prefixes with no alias entry such as NEW, OLD or z. Results keep the order of first
// appearance: in the IS NULL row, a comes before b and its second use adds nothing.
TEST(ComparedReferences, NextToAComparisonOnOtherTables) {
  using Refs = std::vector<ColumnReference>;
  const std::string exists = "EXISTS (SELECT 1 FROM customer c WHERE c.id = NEW.customer_id AND c.active = 1)";
  const std::vector<std::tuple<std::string, std::string, Refs>> cases = {
      {exists, "orders", {{"customer", "id"}, {"customer", "active"}}},
      {exists, "Customer", {}},
      {"FROM t c WHERE c.id IN (1, 2)", "o", {{"t", "id"}}},
      {"FROM t c WHERE c.flag AND c.n + 1 > 0", "o", {}},
      {"FROM t c WHERE NOT c.flag OR 1 < c.n", "o", {{"t", "flag"}, {"t", "n"}}},
      {"FROM t c WHERE c.a IS NULL AND c.b LIKE 'x' AND c.a = 2", "o", {{"t", "a"}, {"t", "b"}}},
      {"FROM customer JOIN address ON address.customer_id = customer.id", "o",
       {{"address", "customer_id"}, {"customer", "id"}}},
      {"NEW.x = OLD.x AND z.q = 1", "o", {}},
  };
  for (const auto& [text, own, refs] : cases) EXPECT_EQ(compared_references(tokenize_condition(text), own), refs) << text;
}

// The three columns cover the three cases: `id` is the primary key, `code` leads an index, and
// `active` is merely second in that index. The other index has an empty column list, so code that
// looks at the first column must allow for there being none.
dv::db::TableDef customer() {
  dv::db::TableDef d;
  d.name = "customer";
  for (const char* name : {"id", "code", "active"}) {
    dv::db::ColumnDef c;
    c.name = name;
    c.primary_key = c.name == "id";
    d.columns.push_back(c);
  }
  d.indexes.resize(2);
  d.indexes[0].columns = {"CODE", "active"};  // ix_none has no columns
  return d;
}

// The source notes which tables it is asked for, and it can answer with a definition, an error or
// an empty definition.
TEST(UnindexedReferences, OverADefinitionSource) {
  std::vector<std::string> asked;
  const TableDefSource source = [&](const std::string& table) -> dv::db::DbResult<dv::db::TableDef> {
    asked.push_back(table);
    if (table == "customer") return customer();
    if (table == "gone") return dv::db::db_fail(dv::db::DbError::connection("oturum düştü"));
    return dv::db::TableDef{};  // no columns: a table that does not exist
  };
  // Of the compared columns, c.id and c.ID are covered by the primary key and c.code by the index
  // on "CODE", letter case aside. m.k belongs to a table without columns and is passed over. What
  // remains is c.active, which an index holding it in second place does not cover; it is compared
  // twice but reported once.
  const std::string cond =
      "EXISTS (SELECT 1 FROM customer c JOIN missing m ON m.k = c.id WHERE c.code = NEW.code AND c.active = 1 "
      "AND c.ID = 3 AND c.active <> 0)";
  auto r = unindexed_references(cond, "orders", source);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].table, "customer");
  EXPECT_EQ((*r)[0].column, "active");
  // The definition of customer is fetched once although several of its columns are compared. It is
  // asked for before missing, even though m.k comes first in the text, so lookups do not follow
  // the order of the references.
  EXPECT_EQ(asked, (std::vector<std::string>{"customer", "missing"}));

  asked.clear();
  // A failed lookup ends the check with the source's own error. An empty list here would read as
  // "nothing to index".
  auto lost = unindexed_references("EXISTS (SELECT 1 FROM gone g WHERE g.a = 1)", "orders", source);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "Bağlantı kurulamadı: oturum düştü");

  asked.clear();
  // With a blank condition, or one that names no other table, the answer is empty and the source
  // is left alone, which the last line confirms.
  EXPECT_TRUE(unindexed_references("  \n", "orders", source)->empty());
  EXPECT_TRUE(unindexed_references("NEW.a = 1", "orders", source)->empty());
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
