// The apply commands as the page calls them, up to the first database call:
// which refusal wins, and a preflight that needs no session at all.
#include "commands/schema_designer/apply_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/manager/manager.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

// Calls the apply and preflight handlers with a session that does not exist, so the error that
// comes back shows how far each one got. Bad JSON texts are refused while the arguments are read,
// and readable ones lead to the first catalogue query, where the session lookup fails. A
// successful reply therefore means that no session was needed.
const Json kNobody = {{"session_id", "nobody"}, {"connected_at_ms", 0}};
// The second piece uses the delimiter j because its SQL contains a closing parenthesis followed by
// a quote, which would end a plain raw string early.
const std::string kPlan =
    R"({"dialect":"postgres","pre_session":[],"statements":[{"seq":1,"kind":"create_table","object":"t",)"
    R"j("sql":"CREATE TABLE t (id INT)"}],"transactional":true,"warnings":[]})j";

class ApplyCommands : public ::testing::Test {
 protected:
  // The manager is given no engine and no session, which is enough because no test here gets past
  // the session lookup.
  void SetUp() override { app_.manage(std::make_shared<dv::db::DbManager>()); }
  std::string error(void (*handler)(dv::shell::InvokeRequest&&), const char* name, Json args) {
    auto r = dv::test::call_with_app(app_, handler, name, std::move(args));
    EXPECT_FALSE(r.ok) << r.body;
    // An unexpected success returns an empty string, so the comparison in the caller fails too
    // instead of reading an error from a good reply.
    return r.ok ? std::string() : r.error();
  }
  dv::test::TestApp app_;
};

TEST_F(ApplyCommands, TheFirstRefusalIsReportedInArgumentOrder) {
  using Handler = void (*)(dv::shell::InvokeRequest&&);
  // Both commands take the same three arguments and have to refuse them in the same order, so they
  // share the checks.
  const std::pair<Handler, const char*> commands[] = {{handle_apply_ddl_plan, "apply_ddl_plan"},
                                                      {handle_preflight_ddl_plan, "preflight_ddl_plan"}};
  for (auto [handler, name] : commands) {
    // The plan and the options are both unreadable here, and the plan is the one reported.
    EXPECT_TRUE(error(handler, name, {{"handle", kNobody}, {"planJson", " "}, {"optionsJson", "["}})
                    .starts_with("DDL planı JSON hatası: "));
    // Mode names are case-sensitive: the capital C is refused, while the reply in the next test
    // spells it compensation.
    EXPECT_TRUE(error(handler, name, {{"handle", kNobody}, {"planJson", kPlan}, {"optionsJson", R"({"mode":"Compensation"})"}})
                    .starts_with("Apply seçenekleri JSON hatası: "));
    // Blank options are accepted, so the call goes on to the first catalogue query, whose message
    // wraps the lookup error.
    EXPECT_EQ(error(handler, name, {{"handle", kNobody}, {"planJson", kPlan}, {"optionsJson", "  "}}),
              "Preflight katalog sorgusu 'tables' başarısız: Oturum bulunamadı: nobody");
  }
  const std::string schema = R"({"id":"s","name":"d","dialect":"sqlite","tables":[]})";
  // The schema and the generation options are both unreadable, and the schema wins.
  EXPECT_TRUE(error(handle_apply_schema, "apply_schema", {{"handle", kNobody}, {"schemaJson", "{"}, {"genOptionsJson", "x"}})
                  .starts_with("Şema JSON hatası: "));
  // With a readable schema the generation options come next, ahead of the equally unreadable apply
  // options.
  EXPECT_TRUE(error(handle_apply_schema, "apply_schema",
                    {{"handle", kNobody}, {"schemaJson", schema}, {"genOptionsJson", "[1]"}, {"applyOptionsJson", "x"}})
                  .starts_with("Üretim seçenekleri JSON hatası: "));
  // The generation options may be left out, which leaves the apply options as the first text to
  // fail.
  EXPECT_TRUE(error(handle_apply_schema, "apply_schema",
                    {{"handle", kNobody}, {"schemaJson", schema}, {"applyOptionsJson", "x"}})
                  .starts_with("Apply seçenekleri JSON hatası: "));
}

TEST_F(ApplyCommands, APreflightOfAnUnknownDialectLooksNoSessionUp) {
  const std::string plan =
      R"({"dialect":"oracle","pre_session":[],"statements":[{"seq":1,"kind":"drop_table","object":"[dbo].[Old]",)"
      R"("sql":"DROP TABLE old","destructive":true}],"transactional":false,"warnings":["w"]})";
  auto r = dv::test::call_with_app(app_, handle_preflight_ddl_plan, "preflight_ddl_plan",
                                   {{"handle", kNobody}, {"planJson", plan}, {"optionsJson", R"({"confirm_drop_name":" dbo.old "})"}});
  // The same handle fails in the test above, so success here shows that no lookup took place.
  ASSERT_TRUE(r.ok) << r.body;
  // The brackets are stripped from [dbo].[Old], giving dbo.Old. The confirmation " dbo.old "
  // differs from it in case and outer blanks, and no further confirmation is asked for. The plan's
  // warning w comes back as an info entry, and neither entry stops can_apply from being true.
  EXPECT_EQ(r.body,
            R"({"dialect":"oracle","mode":"compensation","transactional":false,"conflicts":[],)"
            R"("destructive_objects":["dbo.Old"],"requires_drop_confirmation":false,"issues":[)"
            R"({"severity":"warning","code":"Y010","message":"MySQL/MariaDB DDL işlemleri geri alınamaz; hata )"
            R"(durumunda oluşturulan nesneler best-effort temizlenecek."},{"severity":"info","code":"PLAN",)"
            R"("message":"w"}],"statement_count":1,"can_apply":true})");
}

}  // namespace
}  // namespace dv::commands
