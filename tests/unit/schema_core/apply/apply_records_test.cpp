// Apply options, plans and generation options read from argument texts, and
// the apply report as the page receives it.
#include "schema_core/apply/apply_records.h"

#include <gtest/gtest.h>

#include <string>

#include "schema_core/apply/existing_tables.h"

namespace dv::schema_core {
namespace {

// Holds just the keys that a statement must have. The undo text and the destructive flag are left
// out so that their defaults can be tested.
const char* kStatement = R"({"seq":1,"kind":"create_table","object":"t","sql":"CREATE TABLE t (a int);"})";

// The statements text is pasted into the array as it is, so several statements need their own
// commas. The tail holds the last field with its leading comma; passing an empty tail gives a plan
// without warnings, which must be refused.
std::string plan_with(const std::string& statements, const std::string& tail = R"(,"warnings":[])") {
  return R"({"dialect":"postgres","pre_session":[],"statements":[)" + statements + R"(],"transactional":true)" +
         tail + "}";
}

TEST(ApplyRecords, AbsentOrBlankOptionsAreTheDefaults) {
  // No argument, an empty text and mere white space all mean the same: nothing was chosen.
  for (const auto& text : {std::optional<std::string>{}, std::optional<std::string>{""},
                           std::optional<std::string>{" \n\t "}}) {
    auto options = read_apply_options_arg(text);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(*options, ApplyOptions{});
  }
}

TEST(ApplyRecords, OptionsInObjectAndShortArrayForm) {
  // The key "other" is unknown and is skipped with its whole value. The mode is not given and
  // keeps its default, transaction.
  auto object = read_apply_options_arg(
      R"({"conflict_resolution":"droprecreate","confirm_drop_name":"orders","other":[1],"force_mode":true})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->conflict_resolution, ConflictResolution::droprecreate);
  EXPECT_EQ(object->confirm_drop_name, "orders");
  EXPECT_TRUE(object->force_mode);
  EXPECT_EQ(object->mode, ApplyMode::transaction);

  // The array form goes by position: mode first, then force_mode. It may stop early, and the
  // fields it does not reach keep their defaults.
  auto array = read_apply_options(R"(["compensation", true])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->mode, ApplyMode::compensation);
  EXPECT_TRUE(array->force_mode);
  EXPECT_EQ(array->conflict_resolution, ConflictResolution::cancel);
}

// Each text must fail in the right reader. The error starts with that reader's Turkish label, so
// the page can tell a bad plan from bad options.
TEST(ApplyRecords, MalformedTextsAreRefusedUnderTheirLabels) {
  struct Case {
    const char* what;
    std::string text;
    bool plan;  // else the options
    const char* message_part;
  };
  // Where message_part is empty, the search for it succeeds in any text, so those cases check only
  // the refusal and the label. 4294967296 is one more than the largest u32, 4294967295. A blank
  // plan is an error, unlike blank options, since a plan has no default.
  const Case cases[] = {
      {"duplicate key", R"({"mode":"transaction","mode":"compensation"})", false, "duplicate field `mode`"},
      {"capital mode", R"({"mode":"Transaction"})", false, "unknown variant `Transaction`"},
      {"trailing text", R"({"force_mode":true} x)", false, ""},
      {"too long array", R"(["transaction",false,"cancel",null,false,1])", false, ""},
      {"no warnings", plan_with(kStatement, ""), true, "missing field `warnings`"},
      {"seq 2^32", plan_with(R"({"seq":4294967296,"kind":"k","object":"o","sql":"s"})"), true, "u32"},
      {"negative seq", plan_with(R"({"seq":-1,"kind":"k","object":"o","sql":"s"})"), true, "u32"},
      {"statement without sql", plan_with(R"({"seq":1,"kind":"k","object":"o"})"), true, "missing field `sql`"},
      {"blank plan", "  ", true, ""},
      {"plan without dialect", R"({"pre_session":[],"statements":[],"transactional":true,"warnings":[]})", true,
       "missing field `dialect`"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The two readers return different result types, so each branch takes out its error text and
    // the common check follows.
    if (c.plan) {
      auto r = read_ddl_plan_arg(c.text);
      ASSERT_FALSE(r) << c.what;
      error = r.error();
      EXPECT_EQ(error.rfind("DDL planı JSON hatası: ", 0), 0u) << c.what << ": " << error;
    } else {
      auto r = read_apply_options_arg(c.text);
      ASSERT_FALSE(r) << c.what;
      error = r.error();
      EXPECT_EQ(error.rfind("Apply seçenekleri JSON hatası: ", 0), 0u) << c.what << ": " << error;
    }
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ApplyRecords, PlanStatementsTakeTheirDefaults) {
  // The first statement is an object and the second an array in the order seq, kind, object, sql,
  // undo, destructive. Both forms may stand in one list, and a null undo is read as absent.
  auto plan = read_ddl_plan_arg(plan_with(std::string(kStatement) +
                                          R"(,[2,"drop_table","o","DROP TABLE o;",null,true])"));
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->statements.size(), 2u);
  EXPECT_FALSE(plan->statements[0].destructive);
  EXPECT_FALSE(plan->statements[0].undo_sql);
  EXPECT_EQ(plan->statements[1].seq, 2u);
  EXPECT_TRUE(plan->statements[1].destructive);
}

TEST(ApplyRecords, GenOptionsUnderTheCallersLabel) {
  // The label is the caller's, since the same options are read under different names. It appears
  // only in errors, so blank text gives the defaults here as well.
  auto blank = read_gen_options(std::string(" "), "Seçenek");
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, GenOptions{});
  // The two entries set if_not_exists and include_indexes. The comments flag is not reached and
  // keeps its default, true.
  auto array = read_gen_options(std::string("[true,false]"), "Seçenek");
  ASSERT_TRUE(array) << array.error();
  EXPECT_TRUE(array->if_not_exists);
  EXPECT_FALSE(array->include_indexes);
  EXPECT_TRUE(array->include_comments);
  // A key given twice is refused; neither the first nor the last value wins.
  auto twice = read_gen_options(std::string(R"({"drop_existing":true,"drop_existing":false})"), "Üretim seçenekleri");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().rfind("Üretim seçenekleri JSON hatası: duplicate field `drop_existing`", 0), 0u)
      << twice.error();
}

TEST(ApplyRecords, ReportIsWrittenByteForByte) {
  // An untouched report still writes all its keys: the lists as empty arrays and the missing error
  // as null.
  ApplyReport empty;
  EXPECT_EQ(write_apply_report(empty).value(),
            R"({"success":false,"mode":"transaction","duration_ms":0,"applied":[],"error":null,)"
            R"("undo_errors":[],"verification":[]})");

  ApplyReport failed;
  failed.mode = ApplyMode::compensation;
  failed.duration_ms = 12;
  // An undo step is recorded in the same list as the steps that were applied, told apart only by
  // its kind, and it has a seq of its own.
  failed.applied = {{1, "create_table", "`a`", 0}, {2, "undo_create_table", "`a`", 0}};
  failed.error = ApplyFailure{3, "`b`", "CREATE TABLE `b` (x int);", "1050", "Table 'b' already exists", "C002",
                              "Tablo zaten var.", false, {"u1"}};
  // Undo errors are written twice, inside the failure and at the top level of the report. The
  // writer takes each from its own field, so the test fills both.
  failed.undo_errors = {"u1"};
  EXPECT_EQ(write_apply_report(failed).value(),
            R"({"success":false,"mode":"compensation","duration_ms":12,"applied":[)"
            R"({"seq":1,"kind":"create_table","object":"`a`","duration_ms":0},)"
            R"({"seq":2,"kind":"undo_create_table","object":"`a`","duration_ms":0}],)"
            R"("error":{"failed_seq":3,"object":"`b`","sql":"CREATE TABLE `b` (x int);","driver_code":"1050",)"
            R"("raw_message":"Table 'b' already exists","diagnostic_code":"C002","friendly_message":"Tablo zaten var.",)"
            R"("rolled_back":false,"undo_errors":["u1"]},"undo_errors":["u1"],"verification":[]})");

  // Codes that are absent are written as null, while texts that are merely empty are written as
  // "". The page can tell the two apart.
  ApplyFailure bare;
  EXPECT_NE(write_apply_report({false, ApplyMode::transaction, 0, {}, bare, {}, {}})
                .value()
                .find(R"("failed_seq":0,"object":"","sql":"","driver_code":null,"raw_message":"","diagnostic_code":null)"),
            std::string::npos);
  EXPECT_EQ(write_apply_mode(ApplyMode::compensation), "compensation");
}

TEST(ExistingTables, NamesCompareWholeWithoutCase) {
  auto table = [](std::string name) {
    Table t;
    t.name = std::move(name);
    return t;
  };
  // The result holds the wanted tables in their own spelling, and a table wanted twice is listed
  // twice. The existing dbo.Items does not meet Items, because here the whole name counts and its
  // last part is not tried.
  EXPECT_EQ(existing_table_conflicts({"USERS", "orders", "dbo.Items"}, {table("users"), table("Items"), table("users")}),
            (std::vector<std::string>{"users", "users"}));
  // Lowering the dotted capital İ gives two code points, i and a combining dot above, which is how
  // the wanted name is written. A lowering limited to ASCII would miss this match.
  EXPECT_EQ(existing_table_conflicts({"İSTANBUL"}, {table("i̇stanbul")}), (std::vector<std::string>{"i̇stanbul"}));
}

}  // namespace
}  // namespace dv::schema_core
