// Reading a recipe request as the page sends it: the record, its columns
// and its kind, in object and array form.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "schema_core/trigger_recipes/recipe.h"
#include "schema_core/trigger_recipes/recipe_catalog.h"

namespace dv::schema_core::trigger_recipes {
namespace {

using Json = nlohmann::ordered_json;

// In object form a request needs just kind and table; the blocks below check what the reader fills
// in for the rest.
TEST(RecipeRequest, AnObjectWithKindAndTableIsCompleteAndTheRestTakesDefaults) {
  // The key extra matches no field and the read still succeeds, so a page may send more than the
  // record holds.
  auto r = dv::json::read_json<RecipeRequest>(Json{{"kind", "timestamps"}, {"table", "orders"}, {"extra", 1}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->kind, RecipeKind::Timestamps);
  EXPECT_EQ(r->table, "orders");
  EXPECT_TRUE(r->columns.empty());
  EXPECT_TRUE(r->lock_values.empty());
  EXPECT_TRUE(r->normalize_columns.empty());
  EXPECT_FALSE(r->create_support_objects);
  // The four optionals are joined with ||, so the check fails as soon as one of them holds a
  // value.
  EXPECT_FALSE(r->created_at || r->lock_column || r->order_anchor || r->dialect);

  // A kind may also come as an object whose single key is the variant and whose value is null. For
  // an optional field such as lock_column, null reads the same as leaving it out; list and boolean
  // fields refuse null, as the next test shows.
  auto nulls = dv::json::read_json<RecipeRequest>(
      Json{{"kind", {{"outbox", nullptr}}}, {"table", "t"}, {"lock_column", nullptr}, {"dialect", nullptr}});
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->kind, RecipeKind::Outbox);
  EXPECT_FALSE(nulls->lock_column);

  // A column is read by position from an array of name, type and nullable, whose tail may be
  // missing, or by key from an object. The three columns cover a bare name, all three values, and
  // an object with an unknown key.
  auto columns = dv::json::read_json<RecipeRequest>(
      Json{{"kind", "archive_deleted"},
           {"table", "t"},
           {"columns", Json::array({Json::array({"id"}), Json::array({"total", "DECIMAL(10,2)", true}),
                                    Json{{"name", "note"}, {"other", 1}}})}});
  ASSERT_TRUE(columns) << columns.error();
  // The size has to hold before the lines below index into the vector, hence ASSERT and not
  // EXPECT.
  ASSERT_EQ(columns->columns.size(), 3u);
  EXPECT_EQ(columns->columns[0].name, "id");
  // A type that is left out becomes an empty string, not an error.
  EXPECT_EQ(columns->columns[0].data_type, "");
  EXPECT_FALSE(columns->columns[0].nullable);
  EXPECT_EQ(columns->columns[1].data_type, "DECIMAL(10,2)");
  EXPECT_TRUE(columns->columns[1].nullable);
  EXPECT_EQ(columns->columns[2].name, "note");
}

// The catalogue keys archive and immutable are refused as kinds: a request calls these
// archive_deleted and immutable_record, so the two sets of names must not be mixed.
TEST(RecipeRequest, RefusesWhatDoesNotMatchTheRecord) {
  const struct {
    const char* what;
    Json value;
    std::string part;  // of the reader's message
  } cases[] = {
      {"no kind", Json{{"table", "t"}}, "missing field `kind`"},
      {"no table", Json{{"kind", "numbering"}}, "missing field `table`"},
      {"catalogue key archive", Json{{"kind", "archive"}, {"table", "t"}}, "unknown variant `archive`"},
      {"catalogue key immutable", Json{{"kind", "immutable"}, {"table", "t"}}, "unknown variant `immutable`"},
      {"kind object with a value", Json{{"kind", {{"outbox", 1}}}, {"table", "t"}}, "expected unit"},
      {"null lock_values", Json{{"kind", "outbox"}, {"table", "t"}, {"lock_values", nullptr}}, "expected a sequence"},
      {"null normalize_columns", Json{{"kind", "outbox"}, {"table", "t"}, {"normalize_columns", nullptr}},
       "expected a sequence"},
      {"null columns", Json{{"kind", "outbox"}, {"table", "t"}, {"columns", nullptr}}, "expected a sequence"},
      {"null create_support_objects",
       Json{{"kind", "outbox"}, {"table", "t"}, {"create_support_objects", nullptr}}, "expected a boolean"},
      {"number as text", Json{{"kind", "outbox"}, {"table", "t"}, {"outbox_table", 5}}, "expected a string"},
      {"empty column array", Json{{"kind", "outbox"}, {"table", "t"}, {"columns", Json::array({Json::array()})}},
       "invalid length 0"},
      {"column of four", Json{{"kind", "outbox"}, {"table", "t"}, {"columns", Json::array({Json::array({"a", "b", true, 1})})}},
       "invalid length"},
      {"column without a name", Json{{"kind", "outbox"}, {"table", "t"}, {"columns", Json::array({Json{{"data_type", "INT"}}})}},
       "missing field `name`"},
      {"array of one", Json::array({"timestamps"}), "invalid length 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = dv::json::read_json<RecipeRequest>(c.value);
    // The next line needs an error to read, so an accepted request ends the whole test here, not
    // just its row.
    ASSERT_FALSE(r);
    // Just a part of the message is compared; the row with a column of four, for example, leaves
    // the reported length open.
    EXPECT_NE(r.error().find(c.part), std::string::npos) << r.error();
  }
  // The refusal of an unknown kind lists the eight names.
  auto unknown = dv::json::read_json<RecipeRequest>(Json{{"kind", "archive"}, {"table", "t"}});
  // The same request stands in the rows above, so it is known to be refused by the time its error
  // is read here.
  EXPECT_NE(unknown.error().find("`timestamps`, `archive_deleted`, `immutable_record`, `cross_validation`, "
                                 "`derived_total`, `numbering`, `outbox`, `normalize`"),
            std::string::npos)
      << unknown.error();
}

TEST(RecipeRequest, ArrayFormTakesTwoToTwentySevenFieldsInDeclarationOrder) {
  auto two = dv::json::read_json<RecipeRequest>(Json::array({"numbering", "invoices"}));
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->kind, RecipeKind::Numbering);
  EXPECT_EQ(two->table, "invoices");

  // The values differ from each other so that a shifted field shows: index 3 is ca for created_at,
  // index 15 is pk for parent_pk_column, index 26 is mysql for dialect. A field inserted in the
  // middle of the record moves every position after it.
  Json all = Json::array({"normalize", "t", Json::array(), "ca", "ua", "cb", "ub", "arch", "lock", Json::array({"x"}),
                          "cond", "child", "amount", "fk", "total", "pk", "num", "pre", "counter", "outbox",
                          Json::array({"email"}), true, "anchor", "follows", "before", "insert", "mysql"});
  ASSERT_EQ(all.size(), 27u);
  auto full = dv::json::read_json<RecipeRequest>(all);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->created_at, "ca");
  EXPECT_EQ(full->lock_values, std::vector<std::string>{"x"});
  EXPECT_EQ(full->parent_pk_column, "pk");
  EXPECT_EQ(full->normalize_columns, std::vector<std::string>{"email"});
  EXPECT_TRUE(full->create_support_objects);
  EXPECT_EQ(full->order_event, "insert");
  EXPECT_EQ(full->dialect, "mysql");

  // A 28th value has no field to go to and fails the read, whereas an unknown key in object form
  // is ignored.
  all.push_back("one too many");
  EXPECT_FALSE(dv::json::read_json<RecipeRequest>(all));
}

TEST(RecipeCatalogue, EightEntriesInKindOrderWithTheirKeys) {
  const auto catalogue = recipe_catalog();
  ASSERT_EQ(catalogue.size(), 8u);
  const char* keys[] = {"timestamps", "archive", "immutable", "cross_validation",
                        "derived_total", "numbering", "outbox", "normalize"};
  const bool needs_columns[] = {true, true, true, false, true, false, false, true};
  // i serves both as index and as enum value, so the catalogue and RecipeKind must keep the same
  // order from 0 to 7; reordering one alone breaks the key checks.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(catalogue[i].key, keys[i]);
    EXPECT_EQ(catalogue_key(static_cast<RecipeKind>(i)), keys[i]);
    EXPECT_EQ(catalogue[i].requires_columns, needs_columns[i]) << keys[i];
    EXPECT_FALSE(catalogue[i].destructive);
  }
  // Entries 0, 3 and 7 (timestamps, cross_validation and normalize) carry the same note.
  EXPECT_EQ(catalogue[0].note, catalogue[3].note);
  EXPECT_EQ(catalogue[0].note, catalogue[7].note);
  EXPECT_EQ(catalogue[1].title, "Silinenleri arşivle");
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
