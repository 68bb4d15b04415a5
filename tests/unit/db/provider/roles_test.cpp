// Role list rows, and the role statements per family.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "db/provider/roles.h"

namespace {

using dv::db::CellValue;
using dv::db::Row;
using F = dv::db::ServerFlavour;

// Checks how role rows become entries and how a role form becomes statements. A statement list is
// flattened with " | " between its items, so one expected string pins both their number and their
// order, and a refusal turns into "ERR " plus its text. Forms for the save table are read from
// JSON that must be readable, so its refusals come from the statement builder. Forms the reader
// itself must reject are checked separately at the end.
std::string joined(const dv::Expected<std::vector<std::string>>& r) {
  if (!r) return "ERR " + r.error();
  std::string out;
  for (const auto& s : *r) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// An unreadable form fails the test here but does not end it. The default spec then lets the
// remaining rows run instead of dereferencing a result that holds no value.
dv::db::RoleSpec role(const std::string& json) {
  auto r = dv::json::read_text<dv::db::RoleSpec>(json);
  EXPECT_TRUE(r) << json;
  return r ? *r : dv::db::RoleSpec{};
}

// Whole doubles print without a fraction and large ones without an exponent. The byte 0xFF is not
// valid UTF-8, so it comes out as U+FFFD, the three bytes EF BF BD.
TEST(CellText, EveryKind) {
  EXPECT_EQ(dv::db::cell_text(CellValue{}), "");
  EXPECT_EQ(dv::db::cell_text(CellValue{true}), "true");
  EXPECT_EQ(dv::db::cell_text(CellValue{std::int64_t{-12}}), "-12");
  EXPECT_EQ(dv::db::cell_text(CellValue{1.0}), "1");
  EXPECT_EQ(dv::db::cell_text(CellValue{0.25}), "0.25");
  EXPECT_EQ(dv::db::cell_text(CellValue{1e21}), "1000000000000000000000");
  EXPECT_EQ(dv::db::cell_text(CellValue{std::string("GRANT USAGE")}), "GRANT USAGE");
  EXPECT_EQ(dv::db::cell_text(CellValue{dv::db::Bytes{'o', 0xFF, 'k'}}), "o\xEF\xBF\xBDk");
}

// A row without a usable name, whether null, blank or missing, is dropped, so 15 rows give 12
// entries. A missing flag reads as false. Text counts as true for "true", "t" and "1" after
// trimming and in upper case too, but not for "yes". A number is true when it differs from zero,
// which holds for 2 and for NaN. Bytes are false even when they hold '1'.
TEST(RoleEntries, NamesTrimmedBlankRowsSkippedFlagsRead) {
  const std::vector<Row> rows = {
      {CellValue{std::string(" pg_monitor ")}, CellValue{true}},
      {CellValue{}, CellValue{true}},
      {CellValue{std::string("  ")}, CellValue{true}},
      {},
      {CellValue{std::string("a")}, CellValue{std::string(" TRUE ")}},
      {CellValue{std::string("b")}, CellValue{std::string("T")}},
      {CellValue{std::string("c")}, CellValue{std::string("1")}},
      {CellValue{std::string("d")}, CellValue{std::string("yes")}},
      {CellValue{std::string("e")}, CellValue{std::string("0")}},
      {CellValue{std::string("f")}, CellValue{std::string("")}},
      {CellValue{std::string("g")}},
      {CellValue{std::string("h")}, CellValue{std::int64_t{2}}},
      {CellValue{std::string("i")}, CellValue{std::numeric_limits<double>::quiet_NaN()}},
      {CellValue{std::string("j")}, CellValue{0.0}},
      {CellValue{std::string("k")}, CellValue{dv::db::Bytes{'1'}}},
  };
  const std::vector<dv::db::RoleEntry> want = {{"pg_monitor", true}, {"a", true}, {"b", true},  {"c", true},
                                               {"d", false},         {"e", false}, {"f", false}, {"g", false},
                                               {"h", true},          {"i", true},  {"j", false}, {"k", false}};
  EXPECT_EQ(dv::db::role_entries(rows), want);
}

TEST(RoleListSql, SystemRolesByTheirPrefixNotALikePattern) {
  // In LIKE 'pg_%' the underscore matches any character: pgadmin was a system role.
  EXPECT_EQ(*dv::db::role_list_sql(F::Postgresql),
            "SELECT rolname, (left(rolname, 3) = 'pg_') AS is_system FROM pg_roles ORDER BY rolname");
  // For SQL Server only the view it reads is pinned, so the rest of that query can change without
  // touching this test.
  EXPECT_NE(dv::db::role_list_sql(F::Mssql)->find("sys.server_principals"), std::string::npos);
  EXPECT_EQ(dv::db::role_list_sql(F::Mariadb).error(), "Rol yönetimi bu ailede desteklenmiyor (MariaDB)");
  EXPECT_EQ(dv::db::role_list_sql(F::Firebird).error(), "Rol yönetimi bu ailede desteklenmiyor (Firebird)");
}

// The name is checked before the family: a blank one on MySQL gets the name's refusal. A tab
// inside the name is refused for PostgreSQL but kept for SQL Server.
TEST(RoleStatements, DropAndSavePerFamily) {
  EXPECT_EQ(*dv::db::drop_role_statement(F::Postgresql, " a\"b "), "DROP ROLE \"a\"\"b\"");
  EXPECT_EQ(*dv::db::drop_role_statement(F::Mssql, "a]\tb"), "DROP SERVER ROLE [a]]\tb]");
  EXPECT_EQ(dv::db::drop_role_statement(F::Postgresql, "a\tb").error(), "Geçersiz rol adı: a\tb");
  EXPECT_EQ(dv::db::drop_role_statement(F::Mysql, "  ").error(), "Rol adı boş olamaz");
  EXPECT_EQ(dv::db::drop_role_statement(F::Sqlite, "r").error(), "Rol yönetimi bu ailede desteklenmiyor (SQLite)");

  struct Case {
    F family;
    std::string spec, want;
  };
  // When both change, the password statement must come before the rename: both address "r", and
  // after RENAME TO "s" that role would no longer be found. A new name is compared trimmed and
  // with its case, so " r " is no change but "R" is. A blank password means none. SQL Server roles
  // take no password, so one is left out on create and makes no change on its own. On create,
  // newName is ignored.
  const Case cases[] = {
      {F::Postgresql, R"({"name":" r ","isNew":true,"password":"  it's  "})", "CREATE ROLE \"r\" PASSWORD 'it''s'"},
      {F::Postgresql, R"({"name":"r","isNew":true,"password":"a\\b"})", "CREATE ROLE \"r\" PASSWORD E'a\\\\b'"},
      {F::Postgresql, R"({"name":"r","isNew":true,"password":"   "})", "CREATE ROLE \"r\""},
      {F::Mssql, R"({"name":"r","isNew":true,"password":"x","newName":"y"})", "CREATE SERVER ROLE [r]"},
      {F::Postgresql, R"(["r","s","pw",false])", "ALTER ROLE \"r\" WITH PASSWORD 'pw' | ALTER ROLE \"r\" RENAME TO \"s\""},
      {F::Postgresql, R"({"name":"r","newName":" r "})", "ERR Hiçbir değişiklik üretilmedi"},
      {F::Postgresql, R"({"name":"r","newName":"R"})", "ALTER ROLE \"r\" RENAME TO \"R\""},
      {F::Mssql, R"({"name":"r","password":"pw"})", "ERR Hiçbir değişiklik üretilmedi"},
      {F::Mssql, R"({"name":"r","newName":"s"})", "ALTER SERVER ROLE [r] WITH NAME = [s]"},
      {F::Mysql, R"({"name":"r","isNew":true})", "ERR Rol yönetimi bu ailede desteklenmiyor (MySQL)"},
      {F::Mysql, R"({"name":"r","newName":"s"})", "ERR Rol yeniden adlandırma bu ailede desteklenmiyor (MySQL)"},
      {F::Mysql, R"({"name":"r","password":"x"})", "ERR Hiçbir değişiklik üretilmedi"},
      {F::Sqlite, R"({"name":"a\u0007","isNew":true})", "ERR Geçersiz rol adı: a\a"},
      {F::Postgresql, R"({"name":"r","newName":"s\t1"})", "ERR Geçersiz yeni rol adı: s\t1"},
      {F::Postgresql, R"({})", "ERR Rol adı boş olamaz"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(dv::db::save_role_statements(c.family, role(c.spec))), c.want) << c.spec;

  EXPECT_FALSE(dv::json::read_text<dv::db::RoleSpec>(R"({"newName":null})"));
  EXPECT_FALSE(dv::json::read_text<dv::db::RoleSpec>(R"(["a","b",null,true,1])"));
  // An array may stop early; the fields it does not reach keep their defaults.
  EXPECT_TRUE(dv::json::read_text<dv::db::RoleSpec>(R"(["a"])"));
}

}  // namespace
