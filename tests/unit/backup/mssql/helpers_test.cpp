// The small pieces every SQL Server strategy shares: integers out of cells,
// required folder settings, the temporary-file guard and bracket names.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/mssql/backup_setting.h"
#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "backup/mssql/preflight_readings.h"
#include "backup/mssql/temp_file_guard.h"
#include "db/quoting/quoting.h"
#include "support/cell_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using namespace dv::test::cells;

// The whole text must be one optional sign and decimal digits that fit in 64 bits. Blanks,
// fractions, exponents and a lone sign give no value rather than a partial one. A floating cell is
// refused even when it holds a whole number such as 3.0, while a boolean reads as 1 or 0.
TEST(MssqlCellToI64, ReadsIntegersBooleansAndExactDecimalTexts) {
  struct Case {
    dv::db::CellValue cell;
    std::optional<std::int64_t> want;
  };
  const std::vector<Case> cases = {
      {I(42), 42},
      {B(true), 1},
      {B(false), 0},
      {T("+7"), 7},
      {T("-0"), 0},
      {T("0042"), 42},
      {T("9223372036854775807"), INT64_MAX},
      {T("-9223372036854775808"), INT64_MIN},
      {T("9223372036854775808"), std::nullopt},
      {T("-9223372036854775809"), std::nullopt},
      {T(" 7"), std::nullopt},
      {T("7 "), std::nullopt},
      {T("7.0"), std::nullopt},
      {T("1e3"), std::nullopt},
      {T(""), std::nullopt},
      {T("-"), std::nullopt},
      {T("+-5"), std::nullopt},
      {T("1_000"), std::nullopt},
      {F(3.0), std::nullopt},
      {N, std::nullopt},
      {dv::db::CellValue{dv::db::Bytes{1}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_to_i64(c.cell), c.want) << dv::test::show_cell(c.cell);
  // A flag is true for the value 1, also when it arrives as text; 2 and NULL both read as false,
  // so this is no test for nonzero.
  EXPECT_TRUE(cell_flag(T("1")));
  EXPECT_FALSE(cell_flag(I(2)));
  EXPECT_FALSE(cell_flag(N));
}

TEST(MssqlBackupSetting, TrimsOrNamesTheMissingSetting) {
  // The result is dereferenced without an assertion before it, so these inputs must be accepted;
  // only blanks at the ends go.
  EXPECT_EQ(*require_backup_setting(std::string("  /var/opt/mssql/backup \t"), kServerBackupDirLabel),
            "/var/opt/mssql/backup");
  // Unicode white space counts too (a no-break space around the name).
  EXPECT_EQ(*require_backup_setting(std::string("\xC2\xA0/mnt/share\xC2\xA0"), kShareMountDirLabel), "/mnt/share");
  // The explicit length 4 keeps the NUL byte inside the last string. Built from the bare literal
  // it would end at the NUL and become the ordinary path /a.
  const std::vector<std::optional<std::string>> refused = {std::nullopt, std::string(""), std::string(" \n "),
                                                           std::string("/a\0b", 4)};
  for (const auto& v : refused) {
    // The label chooses the setting named in the error, and absent, empty, blank and NUL-holding
    // values all get that same text.
    auto r = require_backup_setting(v, kSftpRemoteDirLabel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "SFTP sunucu dizini belirtilmelidir.");
  }
}

// The guard removes its file when it goes out of scope, unless disarm was called first.
TEST(MssqlTempFileGuard, RemovesOnlyWhileArmed) {
  dv::test::TempDir tmp;
  const fs::path kept = tmp.path() / "kept.bak.part";
  const fs::path dropped = tmp.path() / "dropped.bak.part";
  dv::test::write_file(kept, "x");
  dv::test::write_file(dropped, "x");
  {
    // Both guards end at the closing brace below, so the files must be looked at after the block,
    // not inside it.
    TempBackupFileGuard a(dropped.string());
    TempBackupFileGuard b(kept.string());
    b.disarm();
  }
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_TRUE(fs::exists(kept));

  // Nothing there: nothing said.
  testing::internal::CaptureStderr();
  { TempBackupFileGuard gone((tmp.path() / "never.part").string()); }
  // A file that is already gone counts as removed, so the guard's destructor stays silent.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MssqlTempFileGuard, AFailedRemovalIsReportedOnStandardErrorOnly) {
  dv::test::TempDir tmp;
  // A folder in the file's place cannot be unlinked, whoever runs the test.
  const fs::path taken = tmp.path() / "x.bak.part";
  // The inner folder lets the test see afterwards that nothing below the path was deleted either.
  fs::create_directories(taken / "inside");
  testing::internal::CaptureStderr();
  report_bak_cleanup_failure(taken.string());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(taken / "inside"));
  // The tail is the system's own text for the error Linux gives when a directory is unlinked, so
  // this expectation is tied to that platform's wording.
  EXPECT_EQ(said, "Geçici MSSQL yedek dosyası temizlenemedi (" + taken.string() + "): Is a directory\n");
}

TEST(MssqlNames, BracketsAndNationalLiterals) {
  // A closing bracket is doubled and an opening one stays single: a]b becomes [a]]b].
  EXPECT_EQ(db::quote_identifier_by_family(db::ServerFlavour::Mssql, "a]b"), "[a]]b]");
  EXPECT_EQ(quote_mssql_qualified("dbo", "O'Brien]"), "[dbo].[O'Brien]]]");
  EXPECT_EQ(quote_mssql_names({"x", "y]"}), (std::vector<std::string>{"[x]", "[y]]]"}));
  // Bracket quoting comes first and literal quoting second. The apostrophe is untouched by the
  // brackets and doubled only here, and the last argument adds the N prefix.
  EXPECT_EQ(db::quote_literal_doubled(db::ServerFlavour::Mssql, "[dbo].[O'Brien]", true), "N'[dbo].[O''Brien]'");
}

TEST(MssqlPreflightReadings, PermissionsFromTheFirstRow) {
  struct Case {
    std::vector<dv::db::Row> rows;
    bool view_definition;
    std::int64_t without_select;
  };
  // An unknown count of tables, from a missing row, a missing cell or a NULL, reads as INT64_MAX
  // and not 0. Preflight then cannot take an unanswered question for full permission.
  const std::vector<Case> cases = {
      {{{I(1), I(0)}}, true, 0},
      {{{B(true), T("3")}}, true, 3},
      {{{I(0), I(0)}}, false, 0},
      {{{N, I(0)}}, false, 0},
      {{{I(1)}}, true, INT64_MAX},
      {{{I(1), N}}, true, INT64_MAX},
      {{}, false, INT64_MAX},
  };
  for (const auto& c : cases) {
    dv::db::QueryResult r;
    r.rows = c.rows;
    const MssqlPermissions p = read_mssql_permissions(r);
    EXPECT_EQ(p.view_definition, c.view_definition);
    EXPECT_EQ(p.tables_without_select, c.without_select);
    // Both halves are needed: the view-definition right and a count of exactly zero tables without
    // SELECT.
    EXPECT_EQ(p.complete(), c.view_definition && c.without_select == 0);
  }
}

TEST(MssqlPreflightReadings, SizeSumsStopAtTheirLargestValue) {
  BackupPreflightReport r;
  // Negative amounts add nothing; converted to unsigned, -5 would become a huge size.
  add_estimated_bytes(r, -5);
  add_table_count(r, -5);
  EXPECT_EQ(r.estimated_bytes, 0u);
  EXPECT_EQ(r.table_count, 0u);
  // Two of these make 2^64 - 2, which still fits. The third would wrap, so the sum stays at
  // UINT64_MAX.
  add_estimated_bytes(r, INT64_MAX);
  add_estimated_bytes(r, INT64_MAX);
  add_estimated_bytes(r, INT64_MAX);
  EXPECT_EQ(r.estimated_bytes, UINT64_MAX);
  // A count adds its low 32 bits.
  add_table_count(r, (std::int64_t{1} << 32) + 7);
  // 2^32 + 7 has 7 in its low 32 bits, so only 7 is added.
  EXPECT_EQ(r.table_count, 7u);
  // 7 + 4294967295 goes past 32 bits, so the count stops at its maximum instead of wrapping to 6.
  add_table_count(r, 0xFFFFFFFF);
  EXPECT_EQ(r.table_count, UINT32_MAX);
}

}  // namespace
}  // namespace dv::backup
