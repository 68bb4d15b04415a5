// A migration plan turned into the DDL plan and options the apply engine gets.
#include "schema_core/migration/apply_input.h"

#include <gtest/gtest.h>

namespace dv::schema_core {
namespace {

// Builds three steps that differ in what the conversion has to carry over: a quoted and an
// unquoted object, an undo that is present, absent or empty, and no, certain or possible data
// loss.
MigrationPlan plan_of(std::string dialect) {
  MigrationPlan p;
  p.dialect = std::move(dialect);
  p.pre_session = {"PRAGMA foreign_keys = OFF;"};
  p.warnings = {"w"};
  p.steps.push_back(new_step(StepKind::CreateTable, "\"a\"", "CREATE TABLE a (x INT);", std::string("DROP TABLE a;"),
                             DataLoss::None, "", std::string("g")));
  p.steps.push_back(new_step(StepKind::DropTable, "orders", "DROP TABLE orders;", std::nullopt, DataLoss::Certain, "",
                             std::nullopt, true));
  // An empty undo text is not the same as none. It must arrive as an empty string, while the step
  // before it arrives with no value. Possible data loss does not make the statement destructive
  // either.
  p.steps.push_back(new_step(StepKind::AddForeignKey, "\"a\".fk", "ALTER TABLE a ADD ...;", std::string(),
                             DataLoss::Possible, "", std::nullopt));
  p.destructive_count = 0;  // disagrees with the steps: the steps count
  return p;
}

TEST(MigrationApplyInput, StepsBecomeNumberedStatementsAsGiven) {
  // Numbers start at 1 and follow the step order, and the SQL is passed on without being parsed,
  // which is why the unfinished ALTER text is good enough here.
  const DdlPlan d = migration_ddl_plan(plan_of("postgres"));
  EXPECT_EQ(d.dialect, "postgres");
  EXPECT_EQ(d.pre_session, std::vector<std::string>{"PRAGMA foreign_keys = OFF;"});
  EXPECT_EQ(d.warnings, std::vector<std::string>{"w"});
  EXPECT_EQ(d.statements,
            (std::vector<DdlStatement>{
                {1, "create_table", "\"a\"", "CREATE TABLE a (x INT);", std::string("DROP TABLE a;"), false},
                {2, "drop_table", "orders", "DROP TABLE orders;", std::nullopt, true},
                {3, "add_foreign_key", "\"a\".fk", "ALTER TABLE a ADD ...;", std::string(), false}}));
  EXPECT_TRUE(migration_ddl_plan(MigrationPlan{}).statements.empty());

  // The dialect is compared exactly, so Postgres with a capital or the longer postgresql counts as
  // not transactional. MySQL and MariaDB commit implicitly around DDL, so a surrounding
  // transaction could not undo it.
  for (const auto& [dialect, transactional] : std::vector<std::pair<std::string, bool>>{
           {"postgres", true}, {"sqlite", true}, {"mssql", true}, {"mysql", false}, {"mariadb", false},
           {"Postgres", false}, {"postgresql", false}, {"sqlite3", false}}) {
    EXPECT_EQ(migration_ddl_plan(plan_of(dialect)).transactional, transactional) << dialect;
  }
}

TEST(MigrationApplyInput, TextsRefusedUnderTheirLabelsAndTheConfirmationLeftToTheCaller) {
  // The plan is written to JSON and read back, so these cases also depend on the two formats
  // agreeing.
  const std::string plan = *migration_plan_to_json(plan_of("mysql"));
  struct Case {
    const char* what;
    std::string plan;
    std::optional<std::string> options;
    std::string error_start;  // empty: read
    // No value means the options named nothing, while an empty string means the caller sent an
    // empty name. The two must stay apart, and ORDERS must keep its case although the step's
    // object is orders.
    std::optional<std::string> confirm;
  };
  const Case cases[] = {
      // One destructive step on an unquoted object: no name is made up
      // for it, so the preflight still asks the user.
      {"no options", plan, std::nullopt, "", std::nullopt},
      {"blank options", plan, std::string("  "), "", std::nullopt},
      {"an empty name is the caller's", plan, std::string(R"({"confirm_drop_name":""})"), "", std::string()},
      {"a name is the caller's", plan, std::string(R"({"confirm_drop_name":"ORDERS"})"), "", std::string("ORDERS")},
      {"blank plan", "   ", std::nullopt, "Migration planı JSON hatası: EOF while parsing a value at line 1 column 3",
       std::nullopt},
      {"not a plan", "[]", std::nullopt, "Migration planı JSON hatası: invalid length 0, expected struct MigrationPlan with 8 elements",
       std::nullopt},
      {"options not options", plan, std::string(R"({"mode":"Transaction"})"), "Apply seçenekleri JSON hatası: ",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Failing cases are settled first and left with continue, because the value may be read only
    // after a successful result. The start of the message is compared, as the options error
    // continues with parser detail the test leaves open.
    auto got = read_migration_apply_input(c.plan, c.options);
    if (!c.error_start.empty()) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_TRUE(got.error().starts_with(c.error_start)) << c.what << ": " << got.error();
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->options.confirm_drop_name, c.confirm) << c.what;
    EXPECT_EQ(got->plan.statements.size(), 3u) << c.what;
    // The plan was made for mysql, so the flag has to be false after reading.
    EXPECT_FALSE(got->plan.transactional) << c.what;
  }
}

}  // namespace
}  // namespace dv::schema_core
