// Every report's SQL, filled with fixed arguments, against the golden file
// (one line per run: command, family, text). Run with DV_UPDATE_GOLDEN=1 to
// rewrite it after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "reports/report_runner.h"
#include "reports/report_table.h"
#include "support/files.h"
#include "support/report_golden.h"

namespace dv::reports {
namespace {

TEST(ReportGolden, EveryRowsSqlForBothFamilies) {
  const std::filesystem::path file = dv::test::report_golden_path();
  std::string text;
  for (const ReportRow& row : kReports) {
    for (auto family : {dv::db::ServerFlavour::Mysql, dv::db::ServerFlavour::Mariadb}) {
      const ReportArguments args = dv::test::golden_arguments(row);
      for (std::size_t r = 0; r < row.run_count(); ++r) {
        const std::string sql = fill_report_sql(row, r, family, args);
        EXPECT_EQ(sql.find('\n'), std::string::npos) << row.command;
        text += std::string(row.command) + "\t" + std::string(dv::db::flavour_display_name(family)) + "\t" + sql + "\n";
      }
    }
  }
  if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
  EXPECT_EQ(text, dv::test::read_file(file)) << file;
}

}  // namespace
}  // namespace dv::reports
