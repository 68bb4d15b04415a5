// The report commands on a SQLite file: every row is refused before any SQL.
#include <gtest/gtest.h>

#include "support/report_refusals.h"
#include "support/temp_dir.h"

namespace {

TEST(SqliteReports, EveryRowIsRefusedAndNothingIsSent) {
  dv::test::TempDir dir;
  dv::profiles::SessionConfig p;
  p.id = "sqlite-reports";
  p.name = "test";
  p.db_type = dv::profiles::EngineKind::Sqlite;
  p.database = (dir.path() / "reports.db").string();
  dv::test::expect_refused_on(p, "SQLite");
}

}  // namespace
