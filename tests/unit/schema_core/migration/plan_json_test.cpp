/*
 * Checks the JSON form of a migration plan in both directions. The first test builds a plan, runs
 * finish_plan and compares the written text and the plan read back from it; finish_plan must run
 * after the last change to the steps, because the destructive count and the reversible flag come
 * from it. The second test feeds hand-written JSON straight to the reader and shows which gaps it
 * fills and which it refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "schema_core/migration/migration_plan.h"

namespace dv::schema_core {
namespace {

// Both tests use this text, so its key order and spacing must match the writer's output byte for
// byte.
const char* const kStep =
    R"({"id":"s1","kind":"drop_table","object":"\"t\"","sql":"DROP TABLE \"t\";","undo_sql":null,)"
    R"("destructive":true,"data_loss":"certain","description":"Tabloyu sil (veri kaybı): \"t\"","group":null})";

TEST(MigrationPlanJson, WrittenInFieldOrderAndReadBack) {
  MigrationPlan plan;
  plan.dialect = "pg";
  plan.from_name = "a";
  plan.to_name = "b";
  // The lambda finishes a copy, so plan itself is still unfinished when the steps are added.
  EXPECT_EQ(*migration_plan_to_json([&] {
    MigrationPlan empty = plan;
    finish_plan(empty);
    return empty;
  }()),
            R"({"dialect":"pg","from_name":"a","to_name":"b","pre_session":[],"steps":[],"destructive_count":0,)"
            R"("warnings":[],"reversible":true})");
  plan.steps.push_back(new_step(StepKind::DropTable, "\"t\"", "DROP TABLE \"t\";", std::nullopt, DataLoss::Certain,
                                "Tabloyu sil (veri kaybı): \"t\"", std::nullopt, true));
  plan.steps.back().id = "s1";
  plan.steps.push_back(new_step(StepKind::Raw, "x", "", std::string(), DataLoss::None, "d", std::string("g")));
  finish_plan(plan);
  EXPECT_EQ(plan.destructive_count, 1u);
  // The drop step has no undo, and one such step is enough to make the plan irreversible.
  EXPECT_FALSE(plan.reversible);
  const std::string text = *migration_plan_to_json(plan);
  // Searching for the opening of the array together with kStep pins that step to first place.
  EXPECT_NE(text.find(std::string("\"steps\":[") + kStep), std::string::npos) << text;
  EXPECT_EQ(*read_migration_plan_json(text), plan);
  // An empty undo counts as one.
  plan.steps.erase(plan.steps.begin());
  // The flag is false from the earlier call, so this also shows that finish_plan works it out
  // afresh.
  finish_plan(plan);
  EXPECT_TRUE(plan.reversible);
}

TEST(MigrationPlanJson, ReaderFormsAndRefusals) {
  const std::string head = R"({"dialect":"mysql","from_name":"a","to_name":"b","steps":[)";
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  // Cases 0 and 10 are looked up by index below, so new ones belong at the end. In the array forms
  // a plan may stop after seven of its eight values and a step after eight of its nine, but six is
  // too few for either.
  const Case cases[] = {
      {head + kStep + R"(],"destructive_count":5,"warnings":[],"extra":{"x":1}})", ""},
      {head + R"(],"destructive_count":0})", "missing field `warnings` at line 1 column "},
      {head + R"(],"warnings":[]})", "missing field `destructive_count` at line 1 column "},
      {head + R"(],"destructive_count":-1,"warnings":[]})", "invalid value: integer `-1`, expected u64"},
      {head + R"(],"destructive_count":1.5,"warnings":[]})", "invalid type: floating point `1.5`, expected u64"},
      {head + R"(],"destructive_count":0,"warnings":[],"warnings":[]})", "duplicate field `warnings`"},
      {head + R"({"id":"s","kind":"Drop_table","object":"","sql":"","destructive":false,"data_loss":"none","description":""}],"destructive_count":0,"warnings":[]})",
       "unknown variant `Drop_table`, expected one of"},
      {head + R"({"id":"s","kind":"drop-table","object":"","sql":"","destructive":false,"data_loss":"none","description":""}],"destructive_count":0,"warnings":[]})",
       "unknown variant `drop-table`"},
      {head + R"({"id":"s","kind":{"raw":null},"object":"","sql":"","destructive":false,"data_loss":"possible","description":""}],"destructive_count":0,"warnings":[]})",
       ""},
      {head + R"({"id":"s","kind":"raw","object":"","sql":"","destructive":false,"data_loss":"some","description":""}],"destructive_count":0,"warnings":[]})",
       "unknown variant `some`"},
      {R"(["pg","a","b",[],[["s","raw","o","q",null,false,"none","d"]],0,[]])", ""},
      {R"(["pg","a","b",[],[],0])", "invalid length 6, expected struct MigrationPlan with 8 elements"},
      {R"(["pg","a","b",[],[["s","raw","o","q",null,false]],0,[]])",
       "invalid length 6, expected struct MigrationStep with 9 elements"},
      {head + R"(],"destructive_count":0,"warnings":[],"reversible":null})", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    const auto plan = read_migration_plan_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << c.text << "\n" << (plan ? "" : plan.error());
    } else {
      ASSERT_FALSE(plan) << c.text;
      EXPECT_NE(plan.error().find(c.error), std::string::npos) << plan.error();
    }
  }
  const auto kept = read_migration_plan_json(cases[0].text);
  // The reader keeps the stored 5 although there is one step; it does not recount.
  EXPECT_EQ(kept->destructive_count, 5u);
  // An absent flag reads as false, unlike the true that finish_plan gives an empty plan.
  EXPECT_FALSE(kept->reversible);
  EXPECT_TRUE(kept->pre_session.empty());
  EXPECT_EQ(kept->steps[0].group, std::nullopt);
  const auto positional = read_migration_plan_json(cases[10].text);
  EXPECT_EQ(positional->steps[0].group, std::nullopt);
  EXPECT_FALSE(positional->reversible);
}

}  // namespace
}  // namespace dv::schema_core
