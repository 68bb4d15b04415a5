// The golden file of every report's SQL: where it is, the arguments its
// texts are filled with, and a text read back by command and family (for
// canned engines that must be sent exactly that text).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "reports/report_runner.h"
#include "support/files.h"

namespace dv::test {

inline std::filesystem::path report_golden_path() {
  const char* source = std::getenv("DV_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/unit/reports/golden/reports.sql";
}

inline dv::reports::ReportArguments golden_arguments(const dv::reports::ReportRow& row) {
  dv::reports::ReportArguments args;
  for (std::size_t i = 0; i < row.key_count(); ++i) {
    const std::string_view key = row.keys[i].name;
    if (key == "database") args.texts[i] = "shop";
    if (key == "db1") args.texts[i] = "shop_old";
    if (key == "db2") args.texts[i] = "shop_new";
    if (key == "table" || key == "table1" || key == "table2") args.texts[i] = "orders";
    if (key == "column") args.texts[i] = "customer_id";
    if (key == "prefix") args.texts[i] = "ord";
    if (key == "sql") args.texts[i] = "SELECT * FROM orders WHERE note = 'it\\'s';";
    if (key == "limit") args.integers[i] = row.limit_default;
  }
  return args;
}

// The text of RUN (from 0) of COMMAND for FAMILY ("MySQL", "MariaDB"); empty
// when the file has none.
inline std::string golden_sql(std::string_view command, std::string_view family, std::size_t run = 0) {
  std::istringstream lines(read_file(report_golden_path()));
  std::string line;
  const std::string head = std::string(command) + "\t" + std::string(family) + "\t";
  while (std::getline(lines, line)) {
    if (line.rfind(head, 0) != 0) continue;
    if (run-- == 0) return line.substr(head.size());
  }
  return {};
}

}  // namespace dv::test
