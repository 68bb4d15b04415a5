/*
 * Exercises the query builder commands through their handlers: generating a SELECT, binding
 * literal values, and producing view and procedure DDL. call_sync passes a JSON argument object to
 * a handler and returns its reply, which is a JSON string for one text and a JSON array for DDL
 * statements. The tests cover successful replies, builder errors that come through as they are,
 * and the order in which arguments are decoded. The DDL rules themselves are covered by calling
 * the builders directly elsewhere, so one or two dialects per command are enough here.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/query_builder/query_builder_commands.h"
#include "support/reply_capture.h"

namespace dv::commands {
namespace {

using dv::shell::Json;
using dv::test::call_sync;

// One column x with a filter that holds the placeholder v. The same model therefore serves the
// plain SELECT, the procedure with a parameter, and the refusal when v is not declared.
const Json kModel = Json::parse(
    R"({"tables": [{"id": "t", "name": "t"}], "columns": [{"tableId": "t", "column": "x", "filter": "= {{v}}", "dataType": "int"}]})");

TEST(QbCommands, RepliesATextOrStatements) {
  auto select = call_sync(handle_qb_generate_select, "qb_generate_select", {{"model", kModel}, {"dialect", "sqlite"}});
  ASSERT_TRUE(select.ok) << select.body;
  // The SELECT keeps the placeholder as written; filling it in is a separate step.
  EXPECT_EQ(Json::parse(select.body), "SELECT\n    \"t\".\"x\"\nFROM \"t\"\nWHERE \"t\".\"x\" = {{v}}");

  // Doubling the quote turns it's into 'it''s'. A value of kind null needs no value key and
  // becomes the bare word NULL.
  auto bound = call_sync(handle_qb_bind_literals, "qb_bind_literals",
                         {{"sql", "a = {{v}} AND b = {{w}}"}, {"dialect", "mysql"},
                          {"values", {{"v", {{"value", "it's"}, {"kind", "text"}}}, {"w", {{"kind", "null"}}}}}});
  ASSERT_TRUE(bound.ok) << bound.body;
  EXPECT_EQ(Json::parse(bound.body), "a = 'it''s' AND b = NULL");

  // The view needs a model without a filter, because a query with placeholders cannot become a
  // view.
  const Json plain = Json::parse(R"({"tables": [{"id": "t", "name": "t"}], "columns": [{"tableId": "t", "column": "x"}]})");
  auto view = call_sync(handle_qb_generate_view_ddl, "qb_generate_view_ddl",
                        {{"model", plain}, {"dialect", "sqlite"}, {"name", "v"}, {"orReplace", true}});
  ASSERT_TRUE(view.ok) << view.body;
  // SQLite has no CREATE OR REPLACE VIEW, so orReplace gives two statements, to be run in this
  // order.
  EXPECT_EQ(Json::parse(view.body), Json::parse(R"(["DROP VIEW IF EXISTS \"v\"", "CREATE VIEW \"v\" AS\nSELECT\n    \"t\".\"x\"\nFROM \"t\""])"));
  auto with_null_schema = call_sync(handle_qb_generate_view_ddl, "qb_generate_view_ddl",
                                    {{"model", plain}, {"dialect", "sqlite"}, {"schema", nullptr}, {"name", "v"}, {"orReplace", true}});
  // A null schema and an absent one give the same reply.
  EXPECT_EQ(with_null_schema.body, view.body);

  // Parameters may be given as arrays of name and type, with the default left out. They are parsed
  // from text because a brace list of string pairs would build an object.
  auto proc = call_sync(handle_qb_generate_procedure_ddl, "qb_generate_procedure_ddl",
                        {{"model", kModel}, {"dialect", "mariadb"}, {"schema", "s"}, {"name", "p"},
                         {"params", Json::parse(R"([["v", "INT"]])")}, {"orReplace", false}});
  ASSERT_TRUE(proc.ok) << proc.body;
  EXPECT_EQ(Json::parse(proc.body),
            Json::array({"CREATE PROCEDURE `s`.`p`(IN p_v INT)\nBEGIN\n    SELECT\n        `t`.`x`\n    FROM `t`\n"
                         "    WHERE `t`.`x` = p_v;\nEND"}));
}

// The error text arrives without the "invalid args" prefix, so a caller can tell a refusal by the
// builder from a malformed request. In the second call the number 1,5 is refused for its decimal
// comma.
TEST(QbCommands, BuilderRefusalsPassUnchanged) {
  auto r = call_sync(handle_qb_generate_procedure_ddl, "qb_generate_procedure_ddl",
                     {{"model", kModel}, {"dialect", "postgres"}, {"name", "p"}, {"params", Json::array()}, {"orReplace", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "'{{v}}' yer tutucusu için parametre tanımı yok.");
  auto n = call_sync(handle_qb_bind_literals, "qb_bind_literals",
                     {{"sql", "{{v}}"}, {"dialect", "mysql"}, {"values", {{"v", {{"kind", "number"}, {"value", "1,5"}}}}}});
  EXPECT_EQ(n.error(), "'v' için geçerli bir sayı gir.");
}

TEST(QbCommands, ArgumentsAreDecodedInOrder) {
  // args may break several rules at once; error_start then tells which argument was looked at
  // first.
  struct Case {
    void (*handler)(dv::shell::InvokeRequest&&);
    const char* name;
    Json args;
    const char* error_start;
  };
  // Without a model the bad dialect goes unnoticed, so model comes first. Dialect names are
  // case-sensitive, which is why Oracle fails. The view case with schema 1 also lacks a name, yet
  // the error is about schema. Numbers to bind must arrive as strings, so 5 is refused for its
  // JSON type.
  const Case cases[] = {
      {handle_qb_generate_select, "qb_generate_select", {{"dialect", "Oracle"}},
       "invalid args `model` for command `qb_generate_select`"},
      {handle_qb_generate_select, "qb_generate_select", {{"model", kModel}, {"dialect", "Oracle"}},
       "invalid args `dialect` for command `qb_generate_select`: unknown variant `Oracle`"},
      {handle_qb_generate_view_ddl, "qb_generate_view_ddl", {{"model", kModel}, {"dialect", "mysql"}, {"name", "v"}},
       "invalid args `orReplace` for command `qb_generate_view_ddl`"},
      {handle_qb_generate_view_ddl, "qb_generate_view_ddl",
       {{"model", kModel}, {"dialect", "mysql"}, {"schema", 1}, {"orReplace", true}},
       "invalid args `schema` for command `qb_generate_view_ddl`"},
      {handle_qb_generate_procedure_ddl, "qb_generate_procedure_ddl",
       {{"model", kModel}, {"dialect", "mysql"}, {"name", "p"}, {"params", Json::parse(R"([{"name": "v"}])")}, {"orReplace", true}},
       "invalid args `params` for command `qb_generate_procedure_ddl`: missing field `sqlType`"},
      {handle_qb_generate_procedure_ddl, "qb_generate_procedure_ddl",
       {{"model", kModel}, {"dialect", "mysql"}, {"name", "p"}, {"orReplace", true}},
       "invalid args `params` for command `qb_generate_procedure_ddl`"},
      {handle_qb_bind_literals, "qb_bind_literals",
       {{"sql", "{{v}}"}, {"dialect", "mysql"}, {"values", {{"v", {{"kind", "number"}, {"value", 5}}}}}},
       "invalid args `values` for command `qb_bind_literals`: invalid type: integer `5`, expected a string"},
      {handle_qb_bind_literals, "qb_bind_literals", {{"sql", 1}, {"dialect", "x"}}, "invalid args `sql`"},
  };
  for (const auto& c : cases) {
    // Matching the start alone leaves the decoder free to word the rest of the message.
    auto r = call_sync(c.handler, c.name, c.args);
    ASSERT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  }
}

}  // namespace
}  // namespace dv::commands
