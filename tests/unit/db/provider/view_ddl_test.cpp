// View forms (as the page sends them) to CREATE VIEW and DROP VIEW texts.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "db/provider/view_ddl.h"

namespace {

using F = dv::db::ServerFlavour;

// Two prefixes keep the stages apart: "READ " for JSON that does not fit the form, "ERR " for a
// form that was read but refused by the builder.
std::string built(F family, const std::string& json) {
  auto spec = dv::json::read_text<dv::db::ViewSpec>(json);
  if (!spec) return "READ " + spec.error();
  auto r = dv::db::build_view_ddl(family, *spec);
  return r ? *r : "ERR " + r.error();
}

// Name and body are trimmed, but a closing semicolon in the body stays. The refusals depend on the
// order of checks: a form with a blank name, an empty body and a bad definer reports the name.
TEST(BuildViewDdl, TextsAndRefusalsInCheckOrder) {
  // Shared by two rows: MariaDB writes each of these clauses, while PostgreSQL drops all but OR
  // REPLACE without an error.
  const std::string every_clause =
      R"({"name":"v","orReplace":true,"algorithm":"merge","definer":"dv@%","sqlSecurity":"invoker",)"
      R"("body":"SELECT 1","checkOption":"local"})";
  struct Case {
    F family;
    std::string spec;
    std::string want;
  } cases[] = {
      {F::Mysql, R"({"name":" v1 ","body":"\n SELECT a FROM t; \n"})",
       "CREATE SQL SECURITY DEFINER VIEW `v1` AS\nSELECT a FROM t;"},
      {F::Mariadb, every_clause,
       "CREATE OR REPLACE ALGORITHM = MERGE DEFINER = 'dv'@'%' SQL SECURITY INVOKER VIEW `v` AS\nSELECT 1\n"
       "WITH LOCAL CHECK OPTION"},
      // Split at the last "@"; a word without one stays unquoted.
      {F::Mysql, R"({"name":"v","definer":"a@b@my-host.x","algorithm":"temptable","checkOption":"cascaded","body":"SELECT 1"})",
       "CREATE ALGORITHM = TEMPTABLE DEFINER = 'a@b'@'my-host.x' SQL SECURITY DEFINER VIEW `v` AS\nSELECT 1\n"
       "WITH CASCADED CHECK OPTION"},
      {F::Mysql, R"({"name":"v","definer":" CURRENT_USER ","body":"SELECT 1"})",
       "CREATE DEFINER = CURRENT_USER SQL SECURITY DEFINER VIEW `v` AS\nSELECT 1"},
      {F::Postgresql, every_clause, "CREATE OR REPLACE VIEW \"v\" AS\nSELECT 1"},
      {F::Sqlite, R"({"name":"v","orReplace":true,"definer":"has blank","body":"SELECT 1"})",
       "CREATE OR REPLACE VIEW \"v\" AS\nSELECT 1"},
      {F::Mssql, R"({"name":"s.v","orReplace":true,"body":"SELECT 1"})", "CREATE OR ALTER VIEW [s.v] AS\nSELECT 1"},
      {F::Firebird, R"({"name":"V","orReplace":true,"body":"SELECT 1 FROM RDB$DATABASE"})",
       "CREATE OR ALTER VIEW \"V\" AS\nSELECT 1 FROM RDB$DATABASE"},
      {F::Mssql, R"({"name":"v","newName":"w","body":"SELECT 1"})", "CREATE VIEW [v] AS\nSELECT 1"},
      // Name (blank, characters), body, definer, in this order.
      {F::Mysql, R"({"name":"  ","body":"","definer":"x;"})", "ERR Görünüm adı boş olamaz"},
      {F::Mysql, R"({"name":" ad\u0131 ","body":""})", "ERR Geçersiz görünüm adı: adı"},
      {F::Mysql, R"({"name":"a b","body":"SELECT 1"})", "ERR Geçersiz görünüm adı: a b"},
      {F::Mysql, R"({"name":"v","body":" \n ","definer":"x;"})", "ERR SELECT ifadesi boş olamaz"},
      {F::Mysql, R"({"name":"v","body":"SELECT 1","definer":" a'b@c "})", "ERR Geçersiz DEFINER: a'b@c"},
      {F::Mariadb, R"({"name":"v","body":"SELECT 1","definer":"a b"})", "ERR Geçersiz DEFINER: a b"},
  };
  // The spec is printed on failure because the rows have no name of their own.
  for (const auto& c : cases) EXPECT_EQ(built(c.family, c.spec), c.want) << c.spec;
}

// Array entries are taken by position. Six are enough, since the check option and the replace flag
// at the end have defaults; eight are the full form and a ninth is refused.
TEST(BuildViewDdl, ReadsTheArrayFormAndRefusesBadMembers) {
  EXPECT_EQ(built(F::Mysql, R"(["v","","merge","","invoker","SELECT 1"])"),
            "CREATE ALGORITHM = MERGE SQL SECURITY INVOKER VIEW `v` AS\nSELECT 1");
  // "undefined" and "none" are accepted values that write no clause, while the security clause is
  // written even for the default.
  EXPECT_EQ(built(F::Mysql, R"(["v","","undefined","","definer","SELECT 1","none",false])"),
            "CREATE SQL SECURITY DEFINER VIEW `v` AS\nSELECT 1");
  // Besides the ninth entry these are null for a name, an algorithm in capitals, a string for a
  // bool and a repeated key. The error text is left open; only the prefix shows that reading
  // failed.
  for (const char* bad : {R"(["v","","undefined","","definer","SELECT 1","none",false,1])", R"({"name":null})",
                          R"({"algorithm":"MERGE"})", R"({"orReplace":"yes"})", R"({"name":"a","name":"b"})"})
    EXPECT_EQ(built(F::Mysql, bad).rfind("READ ", 0), 0u) << bad;
}

// A dot does not split the name: "dbo.v" becomes the single identifier [dbo.v], not a view in a
// schema.
TEST(BuildDropView, OneNameQuotedWholeOnEveryFamily) {
  struct Case {
    F family;
    const char* name;
    std::string want;
  } cases[] = {
      {F::Mysql, " a.b ", "DROP VIEW IF EXISTS `a.b`"},
      {F::Postgresql, "v_1", "DROP VIEW IF EXISTS \"v_1\""},
      {F::Mssql, "dbo.v", "DROP VIEW IF EXISTS [dbo.v]"},
      {F::Firebird, "V", "DROP VIEW IF EXISTS \"V\""},
      {F::Sqlite, "\t", "ERR Görünüm adı boş olamaz"},
      {F::Mysql, "v`x", "ERR Geçersiz görünüm adı: v`x"},
  };
  // Outer blanks are trimmed before the check, so a lone tab counts as an empty name. A backquote
  // is refused and not doubled.
  for (const auto& c : cases) {
    auto r = dv::db::build_drop_view(c.family, c.name);
    EXPECT_EQ(r ? *r : "ERR " + r.error(), c.want) << c.name;
  }
}

}  // namespace
