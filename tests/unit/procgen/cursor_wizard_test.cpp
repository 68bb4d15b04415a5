/*
 * Drives the cursor procedure generator from small JSON specs and checks its refusals, the SQL it
 * writes, its warnings and its reply. Most tests start from one valid spec and override single
 * members through spec(), so a failure points to the member that was changed. The alternatives are
 * tested in two ways: set-based bodies mainly by calling the parser functions directly, chunked
 * ones through build_cursor_preview, where the warning matters too. Expected SQL is matched by
 * fragments here, apart from one complete DELETE join.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/reader.h"
#include "procgen/cursor/cursor_alternatives.h"
#include "procgen/cursor/cursor_text.h"
#include "procgen/cursor/cursor_wizard.h"

namespace dv::procgen::cursor {
namespace {

// The four required keys, then the members of EXTRA (", key: value..."),
// a repeated key taking the later value as the shell delivers it.
CursorProcedureSpec spec(const std::string& extra = "") {
  // This base spec builds without error: it has two variables for two selected columns, and its
  // body can be turned into a set-based statement. Tests rely on both facts when they change only
  // one member.
  auto json = nlohmann::ordered_json::parse(R"x({"name": "job", "selectSql": "SELECT id, v FROM t",
    "variables": [["id", "INT"], ["v", "INT"]], "bodySql": "UPDATE t SET v = v_v WHERE id = v_id;"})x");
  // EXTRA starts with a comma, which substr(1) drops so that the braces make it an object of its
  // own. update() then overwrites the members it names and keeps the rest.
  if (!extra.empty()) json.update(nlohmann::ordered_json::parse("{" + extra.substr(1) + "}"));
  auto s = dv::json::read_json<CursorProcedureSpec>(json);
  EXPECT_TRUE(s) << json.dump() << ": " << (s ? "" : s.error());
  return s ? *s : CursorProcedureSpec{};
}

// An unexpected success gives an empty string, so the comparison with the expected text fails too.
std::string refusal(const std::string& extra) {
  auto p = build_cursor_preview(spec(extra));
  EXPECT_FALSE(p) << extra;
  return p ? std::string() : p.error();
}

TEST(CursorWizard, RefusalsInTheirOrder) {
  struct Case {
    std::string extra;
    const char* text;
  };
  // The longest name accepted has 48 bytes. One more "x" makes 49, and so does 47 letters plus the
  // two-byte "ş", though that is only 48 letters: the limit counts bytes.
  const std::string n48(48, 'n');
  // Several cases hold two faults to fix the order of the checks: a blank name is reported before
  // the parameterized cursor, and the prepared statement form before the parameterized one.
  // Variable names are compared without letter case, so "Id" and "iD" collide and the second is
  // the one quoted. In the last case "id" finds the variable "ID" in the same way, which leaves
  // nothing to update beside the key.
  const Case cases[] = {
      {R"x(, "name": "  ", "parameterizedCursor": true)x", "Procedure adı boş olamaz."},
      {R"x(, "name": ")x" + n48 + "x\"", "Procedure adı 48 bayttan uzun olamaz."},
      {R"x(, "name": ")x" + std::string(47, 'n') + "ş\"", "Procedure adı 48 bayttan uzun olamaz."},
      {R"x(, "preparedStatementCursor": true, "parameterizedCursor": true)x",
       "Hazırlanmış ifade cursor'ı yalnızca MariaDB 12.3+ sürümlerinde desteklenir; bu sürümde üretim kapalıdır."},
      {R"x(, "parameterizedCursor": true)x",
       "Parametreli cursor için prosedür parametreleri henüz tanımlanmadı; parametre listesi eklenmeden üretim yapılamaz."},
      {R"x(, "selectSql": "SELECT 1; SELECT 2")x", "Cursor sorgusu tek bir SELECT veya WITH sorgusu olmalıdır."},
      {R"x(, "selectSql": "SELECT\nid FROM t")x", "Cursor sorgusu tek bir SELECT veya WITH sorgusu olmalıdır."},
      {R"x(, "selectSql": "(SELECT id FROM t)")x", "Cursor sorgusu tek bir SELECT veya WITH sorgusu olmalıdır."},
      {R"x(, "selectSql": " ;; ")x", "Cursor sorgusu tek bir SELECT veya WITH sorgusu olmalıdır."},
      {R"x(, "variables": [])x", "SELECT sonuç sütunlarını karşılayan en az bir cursor değişkeni ekleyin."},
      {R"x(, "bodySql": " \n ")x", "Cursor döngüsünün gövdesi boş olamaz."},
      {R"x(, "variables": [[" ", "INT"]])x", "Değişken adı boş olamaz."},
      {R"x(, "variables": [["a b", "INT"]])x", "Değişken adı yalnızca ASCII harf, rakam ve alt çizgi içerebilir: a b"},
      {R"x(, "variables": [["Id", "INT"], ["iD", "INT"]])x", "Yinelenen değişken adı: iD"},
      {R"x(, "variables": [["id", " INT; DROP "]])x", "Güvensiz veya desteklenmeyen değişken türü: INT; DROP"},
      {R"x(, "variables": [["id", "  "]])x", "Güvensiz veya desteklenmeyen değişken türü: "},
      {R"x(, "typeOfBinding": "x */ DROP TABLE t; /*", "commitEvery": 5)x", "TYPE OF bağlaması '*/' içeremez."},
      {R"x(, "autoUpdatePk": true)x", "Otomatik güncelleme için hedef tablo zorunludur."},
      {R"x(, "autoUpdatePk": true, "updateTable": "t")x", "Otomatik güncelleme için PK sütunu zorunludur."},
      {R"x(, "autoUpdatePk": true, "updateTable": "t;", "updatePkColumn": "id")x",
       "Güncelleme tablosu güvenli olmayan karakter içeriyor."},
      {R"x(, "autoUpdatePk": true, "updateTable": "t", "updatePkColumn": " ")x", "PK sütunu boş olamaz."},
      {R"x(, "autoUpdatePk": true, "updateTable": "db..t", "updatePkColumn": "id")x", "Geçersiz nesne adı: db..t"},
      {R"x(, "autoUpdatePk": true, "updateTable": "t", "updatePkColumn": "``")x", "PK sütunu boş olamaz."},
      {R"x(, "autoUpdatePk": true, "updateTable": "t", "updatePkColumn": "x")x",
       "PK sütunu için FETCH değişkeni bulunamadı: x"},
      {R"x(, "autoUpdatePk": true, "updateTable": "t", "updatePkColumn": "id", "variables": [["ID", "INT"]])x",
       "Otomatik güncelleme için PK dışında en az bir FETCH değişkeni gerekir."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.extra), c.text) << c.extra;
  // The counterpart of the 49-byte refusals: exactly 48 bytes still builds.
  EXPECT_TRUE(build_cursor_preview(spec(R"x(, "name": ")x" + n48 + "\"")));
}

TEST(CursorWizard, NamesQueriesAndCounters) {
  // The query loses its outer spaces and its trailing semicolons, and lower-case "select" is
  // accepted. The procedure name is not trimmed, so its spaces end up inside the backticks.
  auto spaced = build_cursor_preview(spec(R"x(, "name": " job ", "selectSql": "  select id, v from t ;; ")x"));
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_TRUE(spaced->statement.starts_with("CREATE PROCEDURE `sp_cursor_ job `()\n")) << spaced->statement;
  EXPECT_NE(spaced->statement.find("    select id, v from t;\n"), std::string::npos);

  auto with = build_cursor_preview(spec(R"x(, "selectSql": "WITH x AS (SELECT 1 AS id, 2 AS v) SELECT * FROM x")x"));
  EXPECT_TRUE(with) << with.error();

  const auto plain = build_cursor_preview(spec()).value();
  EXPECT_EQ(plain.warnings.size(), 6u);  // the five defaults and the set-based one
  // The row counter is declared only when a commit interval asks for it.
  EXPECT_EQ(plain.statement.find("v_row_count"), std::string::npos);
  // An interval of 0 means no interval, so the statement is the same, character for character, as
  // without the option.
  auto zero = build_cursor_preview(spec(R"x(, "commitEvery": 0)x")).value();
  EXPECT_EQ(zero.statement, plain.statement);
  auto counted = build_cursor_preview(spec(R"x(, "commitEvery": 500)x")).value();
  EXPECT_NE(counted.statement.find("  DECLARE v_row_count BIGINT DEFAULT 0;\n"), std::string::npos);
  // With 500 the condition holds at rows 500, 1000 and so on.
  EXPECT_NE(counted.statement.find("    IF MOD(v_row_count, 500) = 0 THEN\n"), std::string::npos);

  auto both = build_cursor_preview(spec(R"x(, "autoTypeInference": true, "typeOfBinding": "TYPE OF t.v")x")).value();
  EXPECT_NE(both.statement.find("  DECLARE `v_v` INT /* inferred */ /* TYPE OF t.v */;"), std::string::npos);
  // Both options are on, yet only one warning may mention TYPE OF.
  EXPECT_EQ(std::count_if(both.warnings.begin(), both.warnings.end(),
                          [](const std::string& w) { return w.find("TYPE OF") != std::string::npos; }),
            1);

  auto for_loop = build_cursor_preview(spec(R"x(, "oracleForLoop": true)x")).value();
  // The search respects letter case, so the lower-case "sp_cursor_" in the procedure's name does
  // not count as "CURSOR".
  for (const char* absent : {"CURSOR", "OPEN", "FETCH", "LEAVE", "CLOSE", "v_cursor_open", "v_fetch_done"})
    EXPECT_EQ(for_loop.statement.find(absent), std::string::npos) << absent;
  EXPECT_EQ(for_loop.warnings.size(), 5u);  // no NOT FOUND, no LEAVE and CLOSE warning
}

TEST(CursorWizard, LongNamesAreShortenedWithTheirHash) {
  // The prefix "sp_cursor_" takes 10 bytes and "_chunk" 6, so the full name would need 76. Cut to
  // fit, it is 10 + 39 letters + a separator + 8 for the hash + 6 = 64. The helper is called
  // directly because build_cursor_preview refuses names over 48 bytes, and 48 comes to exactly 64
  // with this suffix.
  const std::string name(60, 'a');
  const std::string cut = cursor_procedure_name(name, "_chunk");
  EXPECT_EQ(cut.size(), 64u);
  EXPECT_EQ(cut.substr(0, 50), "sp_cursor_" + std::string(39, 'a') + "_");
  EXPECT_TRUE(cut.ends_with("_chunk"));
  EXPECT_EQ(cursor_procedure_name("job", "_chunk"), "sp_cursor_job_chunk");
}

TEST(CursorAlternatives, BodyShapes) {
  struct Case {
    const char* body;
    bool set_based;
  };
  // A body becomes a join only if it is one UPDATE or DELETE whose WHERE is a single key = cursor
  // variable. Assigned values may be a plain literal or a variable; a function call, arithmetic or
  // a dangling comma rules the body out. The operators >= and <=> contain "=" and must not be
  // taken for equality. Quoted names, qualifiers and trailing semicolons do no harm.
  const Case cases[] = {
      {"UPDATE t SET v = v_v WHERE id = v_id", true},
      {"update db.t set a = 1, b = `v_v` where `t`.`id` = `v_id`;; ", true},
      {"UPDATE t SET v = v_v WHERE id = v_id AND v > 0", false},
      {"UPDATE t SET v = UPPER(v_v) WHERE id = v_id", false},
      {"UPDATE t SET v = v_v + 1 WHERE id = v_id", false},
      {"UPDATE t SET v = v_v WHERE id >= v_id", false},
      {"UPDATE t SET v = v_v WHERE id <=> v_id", false},
      {"UPDATE t SET v = v_v, WHERE id = v_id", false},
      {"UPDATE  SET v = 1 WHERE id = v_id", false},
      {"UPDATE t SET  WHERE id = v_id", false},
      {"UPDATE t SET v = 1 WHERE id = v_id; DELETE FROM t", false},
      {"DELETE FROM db.t WHERE id = v_id", true},
      {"DELETE FROM t WHERE id = 5", false},
      {"INSERT INTO t SELECT * FROM u WHERE id = v_id", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(set_based_alternative_from_body("SELECT id, v FROM t", c.body).has_value(), c.set_based) << c.body;
  // The cursor's query becomes the joined source, and v_id becomes its column `id`. The target
  // db.t is aliased to its bare name, so the rest of the statement can refer to it as `t`.
  EXPECT_EQ(set_based_alternative_from_body("SELECT id FROM s", "DELETE FROM db.t WHERE id = v_id").value(),
            "-- Set tabanlı eşdeğer: satır satır DELETE yerine tek JOIN\nDELETE `t` FROM `db`.`t` AS `t`\nJOIN (\n"
            "  SELECT id FROM s\n) AS `src` ON `t`.`id` = `src`.`id`;");
  // The qualifier and backticks are dropped and the column keeps its letter case. The prefix
  // matches in either case, so "V_k" gives "k".
  EXPECT_EQ(parse_key_equality("`x`.`Key` = `V_k`"), std::make_pair(std::string("Key"), std::string("k")));
  // The prefix alone names no column.
  EXPECT_EQ(parse_cursor_variable_reference("v_"), std::nullopt);
  // These two bytes are one letter, "ü". It is as long as "v_", so cutting two bytes without
  // comparing them would wrongly leave "_x".
  EXPECT_EQ(parse_cursor_variable_reference("\xC3\xBC_x"), std::nullopt);
}

// Only a DELETE shrinks what it is repeated over; an UPDATE or INSERT ...
// SELECT body gets the warning that no chunked form was made.
TEST(CursorAlternatives, ChunkedFormOnlyForDeleteBodies) {
  struct Case {
    const char* body;
    // Held as text because it is spliced into the JSON as a number.
    const char* chunk;
    bool chunked;
  };
  // The variations on the plain DELETE each switch the chunked form off: a chunk size of 0, a
  // cursor variable in the WHERE, which would have no value outside the loop, and a LIMIT that the
  // body already has.
  const Case cases[] = {
      {"DELETE FROM t WHERE done = 1;", "250000", true},
      {"delete from t where done = 1", "10", true},
      {"DELETE FROM t WHERE done = 1", "0", false},
      {"DELETE FROM t WHERE id = v_id", "10", false},
      {"DELETE FROM t WHERE done = 1 LIMIT 5", "10", false},
      {"UPDATE t SET done = 1 WHERE done = 0", "10", false},
      {"UPDATE t SET n = n + 1", "10", false},
      {"INSERT INTO u SELECT * FROM t", "10", false},
      {"INSERT INTO u VALUES (1)", "10", false},
  };
  const std::string produced = "Chunk'lı alternatif yalnızca tek UPDATE/DELETE/INSERT...SELECT gövdesi için üretilir; "
                               "PK sırası ve FK etkilerini doğrulayın.";
  const std::string missing = "Chunk'lı alternatif üretilmedi; gövde tek set tabanlı UPDATE/DELETE/INSERT...SELECT "
                              "olmalı ve cursor değişkeni içermemelidir.";
  for (const auto& c : cases) {
    auto p = build_cursor_preview(spec(std::string(R"x(, "bodySql": ")x") + c.body + R"x(", "chunkSize": )x" + c.chunk));
    ASSERT_TRUE(p) << c.body << ": " << p.error();
    EXPECT_EQ(p->chunked_alternative.has_value(), c.chunked) << c.body;
    // The chunk message has to be the last warning. A size of 0 gets the "missing" text too, since
    // the option was given.
    EXPECT_EQ(p->warnings.back(), c.chunked ? produced : missing) << c.body;
  }
  auto big = build_cursor_preview(spec(R"x(, "bodySql": "DELETE FROM t WHERE done = 1", "chunkSize": 250000)x"));
  // Sizes above 100000 are capped, so 250000 is written as 100000.
  EXPECT_NE(big->chunked_alternative->find("DECLARE v_chunk INT DEFAULT 100000;"), std::string::npos);
}

TEST(CursorWizard, ReplyLeavesOutAbsentAlternatives) {
  const auto none = json_write(build_cursor_preview(spec(R"x(, "bodySql": "CALL p(v_id);")x")).value());
  // The two members are the statement and the warnings. A CALL body has no set-based form, and an
  // absent alternative is left out instead of being written as null.
  EXPECT_EQ(none.size(), 2u);
  const auto set = json_write(build_cursor_preview(spec()).value());
  EXPECT_TRUE(set.contains("setBasedAlternative"));
  EXPECT_FALSE(set.contains("chunkedAlternative"));
  // The protection switch may be left out but not set to null.
  auto bad = dv::json::read_text<CursorProcedureSpec>(R"x({"name": "j", "selectSql": "SELECT 1", "variables": [["a", "INT"]], "bodySql": "x", "notFoundHandlerProtection": null})x");
  EXPECT_FALSE(bad);
  // A spec may also be an array, its values taken in member order. Here it ends after the body, so
  // the later members take their defaults, which turn both protections on.
  auto array = dv::json::read_text<CursorProcedureSpec>(R"x(["j", "SELECT 1 AS a", [["a", "INT"]], "SET @x = v_a;"])x");
  ASSERT_TRUE(array) << array.error();
  EXPECT_TRUE(array->not_found_handler_protection && array->infinite_loop_protection);
}

}  // namespace
}  // namespace dv::procgen::cursor
