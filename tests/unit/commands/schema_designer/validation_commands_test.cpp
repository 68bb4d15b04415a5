// The validation and classification commands as the page calls them.
#include "commands/schema_designer/validation_commands.h"

#include <gtest/gtest.h>

#include "platform/shell/invoke.h"
#include "support/reply_capture.h"

namespace dv::commands {
namespace {

using dv::shell::Json;
using Handler = void (*)(dv::shell::InvokeRequest&&);
using dv::test::call_sync;

// The one table sets up two findings at once: its primary key column id is nullable, which gives
// C006, and the mysql dialect gives Y010. The replies expected below rest on both, so changing
// either value changes what the first test must compare.
const char* kSchema =
    R"({"id":"s","name":"d","dialect":"mysql","tables":[{"id":"t","name":"t","columns":[)"
    R"({"id":"c","name":"id","data_type":"int32","nullable":true}],"indexes":[],)"
    R"("primary_key":{"name":null,"columns":["id"],"clustered":null}}]})";

// Both commands report the same two findings in the same order. The first joins code and message
// as "C006: ...", the second keeps them apart and adds severity, place and fix; Y010 concerns no
// single table, so its table, column and fix are null rather than left out.
TEST(ValidationCommands, FindingsAsTextsAndAsRecords) {
  auto texts = call_sync(handle_validate_schema_json, "validate_schema_json", {{"schemaJson", kSchema}});
  ASSERT_TRUE(texts.ok) << texts.body;
  EXPECT_EQ(texts.body,
            R"(["C006: PK kolonu nullable: t.id","Y010: MySQL/MariaDB DDL transaction'a sığmaz; apply compensation modunda çalışır."])");
  auto records = call_sync(handle_validate_schema_diagnostics, "validate_schema_diagnostics", {{"schemaJson", kSchema}});
  ASSERT_TRUE(records.ok) << records.body;
  EXPECT_EQ(records.body,
            R"([{"code":"C006","severity":"error","message":"PK kolonu nullable: t.id","table":"t","column":"id",)"
            R"("fix":{"label":"NOT NULL yap","action":"set_pk_not_null","target":"t.id"}},)"
            R"({"code":"Y010","severity":"info","message":"MySQL/MariaDB DDL transaction'a sığmaz; )"
            R"(apply compensation modunda çalışır.","table":null,"column":null,"fix":null}])");
  // A schema with nothing to report answers an empty list, not null, so the page can loop over the
  // reply without a check.
  auto empty = call_sync(handle_validate_schema_diagnostics, "validate_schema_diagnostics",
                    {{"schemaJson", R"({"id":"s","name":"d","dialect":"postgres","tables":[]})"}});
  EXPECT_EQ(empty.body, "[]");
}

TEST(ValidationCommands, UnreadableSchemaIsRefusedWithItsLabel) {
  // Both handlers run under one command name, which does no harm here because the schema label is
  // compared and not the command.
  for (Handler h : {handle_validate_schema_json, handle_validate_schema_diagnostics}) {
    auto r = call_sync(h, "validate_schema_json", {{"schemaJson", "{"}});
    EXPECT_FALSE(r.ok);
    // rfind with start 0 matches at the very beginning or not at all, so this is a prefix test;
    // the parser's own wording after the label stays free to change.
    EXPECT_EQ(r.error().rfind("Şema JSON hatası: ", 0), 0u) << r.error();
  }
}

TEST(ValidationCommands, ClassifyAnswersThePair) {
  auto known = call_sync(handle_classify_ddl_error, "classify_ddl_error",
                    {{"dialect", "mysql"}, {"code", "1062"}, {"message", "Duplicate entry"}});
  EXPECT_EQ(known.body, R"(["C013","Benzersizlik kısıtı ihlal edildi."])");
  // An unknown dialect and code is still a successful reply: the code becomes null and a general
  // text takes the place of the specific one. Only the missing arguments below make the command
  // fail.
  auto unknown = call_sync(handle_classify_ddl_error, "classify_ddl_error",
                      {{"dialect", "oracle"}, {"code", "1"}, {"message", "nope"}});
  EXPECT_EQ(unknown.body, R"([null,"Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."])");
  auto missing = call_sync(handle_classify_ddl_error, "classify_ddl_error", {{"dialect", "mysql"}});
  EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace dv::commands
