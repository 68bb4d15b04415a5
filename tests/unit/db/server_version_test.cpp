/*
 * Checks how a server's family and version numbers are read out of the text it reports. A table of
 * engine kinds and texts goes through detect_server_flavour, which returns a family and an
 * optional version; the family is compared in each case, the numbers only where a version is
 * expected. Two smaller tests cover the letter folding behind the "maria" search in
 * parse_server_version and the names from flavour_display_name.
 */
#include <gtest/gtest.h>

#include "db/server_version.h"

namespace dv::db {
namespace {

// One input pair, then the expected result. Where has_version is false the loop stops before the
// numbers, so the zeros in such rows are never compared.
struct VersionCase {
  EngineKind kind;
  const char* text;  // nullptr: no text at all
  ServerFlavour family;
  bool has_version;
  std::uint32_t major, minor, patch;
  bool is_mariadb;
};

// A version needs at least major.minor, so "10", "10." and "10..5" give none, while a missing
// patch is 0. An overflowing patch also becomes 0 (1.2.0), but an overflowing minor refuses the
// candidate.
TEST(ServerVersion, FamilyAndNumbersFromVersionTexts) {
  const VersionCase cases[] = {
      {EngineKind::Mysql, "10.6.12-MariaDB-log", ServerFlavour::Mariadb, true, 10, 6, 12, true},
      {EngineKind::Mysql, "8.0.35", ServerFlavour::Mysql, true, 8, 0, 35, false},
      {EngineKind::Mysql, "5.5.5-10.6.12-MariaDB", ServerFlavour::Mariadb, true, 5, 5, 5, true},
      {EngineKind::Mysql, "MARIADB 11.4.2", ServerFlavour::Mariadb, true, 11, 4, 2, true},
      {EngineKind::Postgres, "PostgreSQL 16.2 on x86_64-pc-linux-gnu, compiled by gcc (GCC) 13.2.0, 64-bit",
       ServerFlavour::Postgresql, true, 16, 2, 0, false},
      {EngineKind::Mssql, "SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", ServerFlavour::Mssql, true, 15, 0, 2000, false},
      {EngineKind::Interbase, "WI-V3.0.10.33601 Firebird 3.0", ServerFlavour::Firebird, true, 3, 0, 10, false},
      {EngineKind::Sqlite, "3.40.1", ServerFlavour::Sqlite, true, 3, 40, 1, false},
      {EngineKind::Mysql, "1234.5", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, "10", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, "10.", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, "10..5", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, "1.2.99999999999", ServerFlavour::Mysql, true, 1, 2, 0, false},
      {EngineKind::Mysql, "1.99999999999", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, "", ServerFlavour::Mysql, false, 0, 0, 0, false},
      {EngineKind::Mysql, nullptr, ServerFlavour::Mysql, false, 0, 0, 0, false},
      // A later candidate is taken when an earlier one is refused.
      {EngineKind::Mysql, "build 12345 v2.7", ServerFlavour::Mysql, true, 2, 7, 0, false},
      // "maria" without a version still names the family.
      {EngineKind::Mysql, "mariadb", ServerFlavour::Mariadb, false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no text)");
    std::optional<std::string> text;
    // Stays unset for nullptr, which std::string can't be built from; "" is a separate case.
    if (c.text) text = c.text;
    auto [family, version] = detect_server_flavour(c.kind, text);
    EXPECT_EQ(family, c.family);
    ASSERT_EQ(version.has_value(), c.has_version);
    if (!version) continue;
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->is_mariadb, c.is_mariadb);
    // The version keeps the whole input, not just the matched digits.
    EXPECT_EQ(version->text, c.text);
  }
}

TEST(ServerVersion, LoweringTouchesAsciiLettersOnly) {
  // Non-ASCII bytes are compared unchanged; "MARİA" (dotted capital I) is
  // not "maria".
  EXPECT_FALSE(parse_server_version("MAR\xC4\xB0" "A 1.2")->is_mariadb);
  // Mixed case and letters on both sides: the word is found anywhere in the text.
  EXPECT_TRUE(parse_server_version("xMaRiAx 1.2")->is_mariadb);
}

TEST(ServerVersion, DisplayNames) {
  EXPECT_EQ(flavour_display_name(ServerFlavour::Mysql), "MySQL");
  EXPECT_EQ(flavour_display_name(ServerFlavour::Mariadb), "MariaDB");
  EXPECT_EQ(flavour_display_name(ServerFlavour::Postgresql), "PostgreSQL");
  EXPECT_EQ(flavour_display_name(ServerFlavour::Sqlite), "SQLite");
  EXPECT_EQ(flavour_display_name(ServerFlavour::Mssql), "MSSQL");
  EXPECT_EQ(flavour_display_name(ServerFlavour::Firebird), "Firebird");
}

}  // namespace
}  // namespace dv::db
