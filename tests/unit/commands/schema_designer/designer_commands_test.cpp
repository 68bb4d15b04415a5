// The designer's DDL commands as the page calls them.
#include "commands/schema_designer/designer_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/invoke.h"
#include "support/reply_capture.h"

namespace dv::commands {
namespace {

using dv::shell::Json;
using dv::test::call_sync;

// Feeds small JSON schemas to the preview, plan and preflight handlers and compares the reply or
// the first error. The two builders nest: table texts are joined with commas by the test and
// placed in a schema of a given dialect. Each table has one int32 column, id, as its unnamed
// primary key, and making that column nullable is how a test gets a design with an error finding.
// The handlers run synchronously and need neither an app nor a session.
std::string table_json(const std::string& name, bool nullable_pk = false) {
  return R"({"id":")" + name + R"(","name":")" + name + R"(","columns":[)" +
         R"({"id":"c","name":"id","data_type":"int32","nullable":)" + (nullable_pk ? "true" : "false") +
         R"(}],"indexes":[],"primary_key":{"name":null,"columns":["id"],"clustered":null}})";
}

// TABLES is inserted as it stands, so several tables need their commas already, and an empty text
// gives a schema without tables.
std::string schema_json(const std::string& dialect, const std::string& tables) {
  return R"({"id":"s","name":"d","dialect":")" + dialect + R"(","tables":[)" + tables + "]}";
}

TEST(DesignerCommands, PreviewShowsTheCreateTablesOfExactDialects) {
  // A MySQL design carries the info Y010, which does not stop the preview.
  auto mysql = call_sync(handle_preview_schema_ddl, "preview_schema_ddl",
                    {{"schemaJson", schema_json("mysql", table_json("a") + "," + table_json("b"))},
                     {"dialect", "mysql"}});
  ASSERT_TRUE(mysql.ok) << mysql.error();
  // The key has no name in the design, so one is built from PK_ and the table name in capitals: a
  // gives PK_A. The body is a JSON string, which is why the line breaks appear as \n.
  EXPECT_EQ(mysql.body,
            R"("CREATE TABLE `a` (\n    `id` INT NOT NULL,\n    CONSTRAINT `PK_A` PRIMARY KEY (`id`)\n) )"
            R"(ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n\nCREATE TABLE `b` (\n    `id` INT NOT NULL,\n    )"
            R"(CONSTRAINT `PK_B` PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;")");

  // A schema without tables is no error: the reply is an empty JSON string.
  auto empty = call_sync(handle_preview_schema_ddl, "preview_schema_ddl",
                    {{"schemaJson", schema_json("postgres", "")}, {"dialect", "postgres"}});
  EXPECT_EQ(empty.body, R"("")");

  // The preview refuses this spelling, while generate_ddl_plan accepts it in the last test.
  auto alias = call_sync(handle_preview_schema_ddl, "preview_schema_ddl",
                    {{"schemaJson", schema_json("postgres", table_json("a"))}, {"dialect", "PostgreSQL"}});
  EXPECT_EQ(alias.error(), "Bilinmeyen dialect: PostgreSQL");
}

TEST(DesignerCommands, ErrorFindingsAndUnreadableTextsRefuseInStepOrder) {
  const std::string bad = schema_json("postgres", table_json("a", true));
  // Two things are wrong, the nullable key and the dialect nope. The finding is reported, so the
  // design is checked before the dialect is resolved.
  auto preview = call_sync(handle_preview_schema_ddl, "preview_schema_ddl", {{"schemaJson", bad}, {"dialect", "nope"}});
  EXPECT_EQ(preview.error(), "C006: PK kolonu nullable: a.id");
  auto plan = call_sync(handle_generate_ddl_plan, "generate_ddl_plan", {{"schemaJson", bad}, {"dialect", "postgres"}});
  EXPECT_EQ(plan.error(), "C006: PK kolonu nullable: a.id");
  // The schema text is read before the dialect is looked at, so the unknown oracle goes
  // unmentioned.
  auto unreadable = call_sync(handle_generate_ddl_plan, "generate_ddl_plan", {{"schemaJson", "{"}, {"dialect", "oracle"}});
  EXPECT_EQ(unreadable.error().rfind("Şema JSON hatası: ", 0), 0u) << unreadable.error();
  // The list of existing tables has to be an array, so an object is refused. The design's nullable
  // key is not what gets reported.
  auto existing = call_sync(handle_preflight_schema, "preflight_schema",
                       {{"schemaJson", bad}, {"existingTablesJson", R"({"a":1})"}});
  EXPECT_EQ(existing.error().rfind("Mevcut tablolar JSON hatası: ", 0), 0u) << existing.error();
}

TEST(DesignerCommands, PreflightListsDesignedTablesThatExist) {
  auto r = call_sync(handle_preflight_schema, "preflight_schema",
                {{"schemaJson", schema_json("mysql", table_json("users") + "," + table_json("Items"))},
                 {"existingTablesJson", R"(["USERS","orders"])"}});
  ASSERT_TRUE(r.ok) << r.error();
  // Names are compared without regard to case, so USERS matches, and the reply uses the design's
  // spelling. Items does not exist yet, and orders is not part of the design, so both stay out.
  EXPECT_EQ(r.body, R"(["users"])");
}

TEST(DesignerCommands, GeneratePlanTakesAliasesAndOptions) {
  const std::string schema = schema_json("postgres", table_json("a"));
  // Blank options text counts as no options. The alias is resolved, and the plan carries the short
  // name postgres.
  auto plan = call_sync(handle_generate_ddl_plan, "generate_ddl_plan",
                   {{"schemaJson", schema}, {"dialect", "PostgreSQL"}, {"optionsJson", "  "}});
  ASSERT_TRUE(plan.ok) << plan.error();
  // The undo statement is the reverse of the create. Creating a table is marked as not
  // destructive, and the object name keeps its quotes.
  EXPECT_EQ(plan.body,
            R"({"dialect":"postgres","pre_session":[],"statements":[{"seq":1,"kind":"create_table",)"
            R"("object":"\"a\"","sql":"CREATE TABLE \"a\" (\n    \"id\" INTEGER NOT NULL,\n    )"
            R"(CONSTRAINT \"PK_A\" PRIMARY KEY (\"id\")\n);","undo_sql":"DROP TABLE IF EXISTS \"a\";",)"
            R"("destructive":false}],"transactional":true,"warnings":[]})");

  auto dropping = call_sync(handle_generate_ddl_plan, "generate_ddl_plan",
                       {{"schemaJson", schema}, {"dialect", "postgres"}, {"optionsJson", R"({"drop_existing":true})"}});
  ASSERT_TRUE(dropping.ok) << dropping.error();
  // Just the presence of a drop is checked here, not its place in the plan or its SQL.
  EXPECT_NE(dropping.body.find(R"("kind":"drop_table")"), std::string::npos) << dropping.body;

  // The schema itself says postgres, so it is the dialect argument that decides and gets refused.
  auto oracle = call_sync(handle_generate_ddl_plan, "generate_ddl_plan", {{"schemaJson", schema}, {"dialect", "oracle"}});
  EXPECT_EQ(oracle.error(), "Bilinmeyen dialect: oracle");
  // Both values are the same, yet the repeated key is refused rather than letting the last one
  // win.
  auto twice = call_sync(handle_generate_ddl_plan, "generate_ddl_plan",
                    {{"schemaJson", schema},
                     {"dialect", "postgres"},
                     {"optionsJson", R"({"if_not_exists":true,"if_not_exists":true})"}});
  EXPECT_EQ(twice.error().rfind("Seçenek JSON hatası: duplicate field `if_not_exists`", 0), 0u) << twice.error();
}

}  // namespace
}  // namespace dv::commands
