// Event forms to CREATE EVENT and DROP EVENT texts, the schedule's tagged
// reading and the value check of its times.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "db/provider/event_ddl.h"

namespace {

using F = dv::db::ServerFlavour;

// Drives the event builder from JSON and compares full statement texts. Input can stop at two
// stages, and the prefix tells them apart: "READ " when the JSON does not fit the form, "ERR "
// when the builder refuses a form that was read. Most schedule rows come from a small wrapper that
// supplies a valid name and body. The value check and the drop statement are called directly,
// without JSON.
std::string built(F family, const std::string& json) {
  auto spec = dv::json::read_text<dv::db::EventSpec>(json);
  if (!spec) return "READ " + spec.error();
  auto r = dv::db::build_event_ddl(family, *spec);
  return r ? *r : "ERR " + r.error();
}

// The members are spliced in after the mode, so they must be a comma-separated list without
// braces. They land in the schedule, not in the event: a "status" passed here leaves the event's
// own status at its default, ENABLE.
std::string every(const std::string& members) {
  return R"({"name":"e","body":"DO_IT","schedule":{"mode":"every",)" + members + "}}";
}

// Left-out members fall back to EVERY 1 DAY, NOT PRESERVE and ENABLE. The comment is trimmed
// before the single-line check, so newlines around it pass while one inside is refused; a carriage
// return inside is kept. A count may be a pair such as 1-2, but not 1.5, -1 or "1-". Refusals of
// the count and the unit quote the untrimmed input, hence the doubled spaces in some expected
// texts. With both times bad, STARTS is reported before ENDS.
TEST(BuildEventDdl, TextsAndRefusalsInCheckOrder) {
  struct Case {
    F family;
    std::string spec;
    std::string want;
  } cases[] = {
      {F::Mysql, R"({"name":" e.1 ","body":"\n  INSERT INTO t VALUES (1);\n  \n"})",
       "CREATE EVENT `e.1`\n  ON SCHEDULE\n    EVERY 1 DAY\n  ON COMPLETION NOT PRESERVE\n  ENABLE\n"
       "  DO INSERT INTO t VALUES (1);"},
      {F::Mariadb,
       R"({"name":"e","schedule":{"mode":"at","at":" '2030-01-01 00:00:00' + INTERVAL 1 HOUR "},"onCompletion":"preserve",)"
       R"("status":"disable_on_slave","comment":"\n O'Brien\\x \n","body":"BEGIN\n  DO 1;\nEND","orReplace":true})",
       "CREATE EVENT `e`\n  ON SCHEDULE\n    AT '''2030-01-01 00:00:00'' + INTERVAL 1 HOUR'\n  ON COMPLETION PRESERVE\n"
       "  DISABLE ON SLAVE\n  COMMENT 'O''Brien\\\\x'\n  DO BEGIN\n  DO 1;\nEND"},
      {F::Mysql, every(R"("every":" 1-2 ","interval":" hour_minute ","starts":"2030-01-01","ends":"2031-01-01","status":"x")"),
       "CREATE EVENT `e`\n  ON SCHEDULE\n    EVERY 1-2 HOUR_MINUTE STARTS '2030-01-01' ENDS '2031-01-01'\n"
       "  ON COMPLETION NOT PRESERVE\n  ENABLE\n  DO DO_IT"},
      {F::Mysql, R"({"name":"e","body":"x","status":"disable","schedule":{"mode":"every","every":"5","interval":"day","starts":" ","ends":null}})",
       "CREATE EVENT `e`\n  ON SCHEDULE\n    EVERY 5 DAY\n  ON COMPLETION NOT PRESERVE\n  DISABLE\n  DO x"},
      // Name, body, family, schedule, comment.
      {F::Postgresql, R"({"name":" ","body":""})", "ERR Event adı boş olamaz"},
      {F::Mysql, R"({"name":"e-1","body":""})", "ERR Geçersiz event adı: e-1"},
      {F::Postgresql, R"({"name":"e","body":" "})", "ERR Event gövdesi boş olamaz"},
      {F::Postgresql, R"({"name":"e","body":"x"})",
       "ERR PostgreSQL yerleşik zamanlanmış olay desteklemez (pg_cron/pgAgent gerekir)"},
      {F::Sqlite, R"({"name":"e","body":"x"})", "ERR SQLite zamanlanmış olay desteklemez"},
      {F::Mssql, R"({"name":"e","body":"x"})", "ERR MSSQL yerleşik CREATE EVENT desteklemez (SQL Server Agent gerekir)"},
      {F::Firebird, R"({"name":"e","body":"x"})", "ERR Firebird event DDL'i henüz desteklenmiyor"},
      {F::Mysql, R"({"name":"e","body":"x","schedule":{"mode":"at","at":"  "}})", "ERR AT zamanı boş olamaz"},
      {F::Mysql, R"({"name":"e","body":"x","schedule":{"mode":"at","at":" NOW(); DROP "}})", "ERR Geçersiz AT zamanı: NOW(); DROP"},
      {F::Mysql, every(R"("every":" 1.5","interval":"DAY")"), "ERR Geçersiz EVERY adedi:  1.5"},
      {F::Mysql, every(R"("every":"-1","interval":"DAY")"), "ERR Geçersiz EVERY adedi: -1"},
      {F::Mysql, every(R"("every":"1-","interval":"DAY")"), "ERR Geçersiz EVERY adedi: 1-"},
      {F::Mysql, every(R"("every":"","interval":"DAY")"), "ERR Geçersiz EVERY adedi: "},
      {F::Mysql, every(R"("every":"2","interval":" days ")"), "ERR Geçersiz EVERY birimi:  days "},
      {F::Mysql, every(R"("every":"2","interval":"DAY","starts":"now()--","ends":"x;")"), "ERR Geçersiz STARTS zamanı: now()--"},
      {F::Mysql, every(R"("every":"2","interval":"DAY","ends":"1/2")"), "ERR Geçersiz ENDS zamanı: 1/2"},
      {F::Mysql, R"({"name":"e","body":"x","comment":"a\nb"})", "ERR Açıklama tek satır olmalı"},
      {F::Mysql, R"({"name":"e","body":"x","comment":"a\rb"})",
       "CREATE EVENT `e`\n  ON SCHEDULE\n    EVERY 1 DAY\n  ON COMPLETION NOT PRESERVE\n  ENABLE\n  COMMENT 'a\rb'\n  DO x"},
  };
  for (const auto& c : cases) EXPECT_EQ(built(c.family, c.spec), c.want) << c.spec;
}

TEST(BuildEventDdl, TheScheduleIsReadByItsMode) {
  // A form may also be a positional array: name, schedule, completion, status, comment, body. The
  // mode stands second in this schedule object, so the reader must find it wherever it is before
  // it can tell which members to require.
  EXPECT_EQ(built(F::Mysql, R"(["e",{"every":"3","mode":"every","interval":"week"},"preserve","enable","","x"])"),
            "CREATE EVENT `e`\n  ON SCHEDULE\n    EVERY 3 WEEK\n  ON COMPLETION PRESERVE\n  ENABLE\n  DO x");
  for (const char* bad : {
           R"({"schedule":{"every":"1","interval":"DAY"}})",              // no mode
           R"({"schedule":{"mode":"cron","at":"x"}})",                     // unknown mode
           R"({"schedule":{"mode":"at"}})",                                // required member
           R"({"schedule":{"mode":"every","every":"1"}})",                 // required member
           R"({"schedule":{"mode":"at","at":null}})", R"({"schedule":null})",
           R"({"status":"enabled"})", R"({"comment":null})", R"(["e",null])",
           R"(["e",{"mode":"at","at":"x"},"preserve","enable","","x",false,1])"}) {
    // Only the start of the text is compared, so the reader's wording may change. The forms here
    // lack a name or a body, so one that slipped through the reader would come back as "ERR " from
    // the builder and fail the row.
    EXPECT_EQ(built(F::Mysql, bad).rfind("READ ", 0), 0u) << bad;
  }
}

// The check goes by characters, not by meaning: a lone "-" passes although it is no date. One
// hyphen is needed for dates, but two in a row would start an SQL comment and are refused. Single
// quotes pass, double quotes do not.
TEST(IsSafeSqlValue, AcceptsDatesAndArithmeticOnly) {
  for (const char* ok : {"2030-01-01 10:00:00", "CURRENT_TIMESTAMP + INTERVAL 1 DAY", "'x'", "a_b.c(1)", "-"})
    EXPECT_TRUE(dv::db::is_safe_sql_value(ok)) << ok;
  for (const char* bad : {"a;b", "1--2", "a/*", "a\nb", "a\tb", "a*b", "a/b", "a,b", "\xC4\xB1", "a\\b", "a\"b"})
    EXPECT_FALSE(dv::db::is_safe_sql_value(bad)) << bad;
}

// PostgreSQL shows the order: an empty name gets the name's refusal, a good one the family's. The
// name is trimmed first, so outer spaces pass while an inner one is refused. A dot stays inside
// the one quoted identifier.
TEST(BuildDropEvent, NameFirstThenTheFamily) {
  struct Case {
    F family;
    const char* name;
    std::string want;
  } cases[] = {
      {F::Mysql, " nightly.run ", "DROP EVENT IF EXISTS `nightly.run`"},
      {F::Mariadb, "e_1", "DROP EVENT IF EXISTS `e_1`"},
      {F::Postgresql, "", "ERR Event adı boş olamaz"},
      {F::Postgresql, "e", "ERR Event silme yalnızca MySQL/MariaDB'de desteklenir"},
      {F::Mysql, "a b", "ERR Geçersiz event adı: a b"},
  };
  for (const auto& c : cases) {
    auto r = dv::db::build_drop_event(c.family, c.name);
    EXPECT_EQ(r ? *r : "ERR " + r.error(), c.want) << c.name;
  }
}

}  // namespace
