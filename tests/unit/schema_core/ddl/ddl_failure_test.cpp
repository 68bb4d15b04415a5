/*
 * Turns the error of a refused DDL statement into a rule code and a Turkish text for the user.
 * classify_ddl_failure first looks up the driver code in a table for the dialect, then searches
 * the message for known words. If neither finds anything, there is no rule code and a general text
 * points to the technical message. The rows are independent of each other, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_core/ddl/ddl_failure.h"

namespace dv::schema_core {
namespace {

TEST(ClassifyDdlFailure, CodeTablesThenMessageWords) {
  struct Case {
    const char* dialect;
    const char* code;
    const char* message;
    std::optional<std::string> rule;
    const char* text;
  };
  // Codes are trimmed but compared with case: "42P07" is found in the table, while "42p07" is only
  // caught by the words "already exists", which gives the same rule with another text. The dialect
  // is exact too, so "MySQL" finds no table, and neither does "postgresql", whose 23505 ends as
  // C002. When several words match, the first rule wins: "duplicate and too long" is C002, not
  // C012.
  const std::vector<Case> cases = {
      {"mssql", "2627", "anything", "C013", "Benzersizlik kısıtı ihlal edildi."},
      {"mssql", " 2627\n", "", "C013", "Benzersizlik kısıtı ihlal edildi."},
      {"mssql", "1785", "", "M001", "Yabancı anahtar birden fazla cascade yolu oluşturuyor."},
      {"mysql", "1452", "", "C008", "Yabancı anahtar ihlali."},
      {"mariadb", "1452", "", "C008", "Yabancı anahtar ihlali."},
      {"mariadb", "1005", "", "Y013", "Tablo motoru yabancı anahtarı desteklemiyor."},
      {"mysql", "1062", "x", "C013", "Benzersizlik kısıtı ihlal edildi."},
      {"MySQL", "1062", "x", std::nullopt, "Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."},
      {"postgres", "42p07", "relation \"t\" already exists", "C002", "Nesne zaten mevcut."},
      {"postgres", "42P07", "", "C002", "Aynı ada sahip nesne zaten var."},
      {"postgres", "99999", "Already Exists", "C002", "Nesne zaten mevcut."},
      {"postgresql", "23505", "duplicate key value", "C002", "Nesne zaten mevcut."},
      {"mssql", "", "FOREIGN KEY mismatch", "C008", "Yabancı anahtar hatası."},
      {"sqlite", "", "duplicate and too long", "C002", "Nesne zaten mevcut."},
      {"sqlite", "", "name too long", "C012", "Ad veya değer çok uzun."},
      {"sqlite", " 19 ", "", "S008", "SQLite kısıt ihlali (FK/UNIQUE)."},
      {"sqlite", "1555", "", "S008", "PRIMARY KEY/UNIQUE ihlali."},
      // SQLITE_ERROR is no constraint violation: the words decide.
      {"sqlite", "1", "table t already exists", "C002", "Nesne zaten mevcut."},
      {"sqlite", "1", "no such table: main.x", std::nullopt,
       "Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."},
      // Root-locale lowering: "I" gives "i", so only a written "ı" matches.
      {"sqlite", "", "Yabancı ANAHTAR", "C008", "Yabancı anahtar hatası."},
      {"sqlite", "", "YABANCI ANAHTAR", std::nullopt, "Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."},
      {"", "", "", std::nullopt, "Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."},
  };
  for (const auto& c : cases) {
    const DdlFailureClass got = classify_ddl_failure(c.dialect, c.code, c.message);
    // Rule and text are checked apart, since two entries may share a rule and differ in text, as
    // the two for C002 do.
    EXPECT_EQ(got.code, c.rule) << c.dialect << " " << c.code << " " << c.message;
    EXPECT_EQ(got.message, c.text) << c.dialect << " " << c.code << " " << c.message;
  }
}

}  // namespace
}  // namespace dv::schema_core
