// The compile-time check of report rows, and how values are placed into
// their SQL.
#include <gtest/gtest.h>

#include <string>

#include "reports/report_runner.h"
#include "reports/report_table.h"

namespace dv::reports {
namespace {

// Checks report rows at two points: row_errors judges whether a row's keys, placeholders, runs and
// shape fit together, and fill_report_sql turns a valid row and its arguments into SQL.
// Placeholders carry a placement letter: l inside single quotes, n inside backticks and i for the
// bare limit. The quotes belong to the row's text, so filling has to escape the value for the
// quotes around it. The SQL tests use real rows from kReports, with arguments_for storing each
// value at its key's index.
constexpr ReportKey H = keys::handle;
constexpr ReportKey D = keys::database;

TEST(ReportRowCheck, RefusesEachMismatchOfPlaceholdersAndKeys) {
  struct Case {
    const char* why;
    ReportRow row;
  };
  // Each row is meant to break one rule while the rest stays valid, so a case cannot pass because
  // of some other mistake. A run lists its SQL, the key naming its database and an optional
  // MariaDB text; the shape and the default limit come after the runs.
  const Case cases[] = {
      {"a placeholder naming no key", {"r", {{H, D}}, {{{"SELECT '{l:nope}'", "database"}}}}},
      {"a limit placed as a literal", {"r", {{H, D, keys::limit}}, {{{"SELECT '{l:limit}'", "database"}}}}},
      {"a text placed as the limit", {"r", {{H, D}}, {{{"SELECT 1 LIMIT {i:database}", "database"}}}}},
      {"an unknown placement", {"r", {{H, D}}, {{{"SELECT '{s:database}'", "database"}}}}},
      {"a placeholder left open", {"r", {{H, D}}, {{{"SELECT '{l:database", "database"}}}}},
      {"a key neither placed nor selected", {"r", {{H, D, keys::db2}}, {{{"SELECT '{l:database}'", "database"}}}}},
      {"a run database that is no key", {"r", {{H, D}}, {{{"SELECT '{l:database}'", "db1"}}}}},
      {"a run database that is the limit", {"r", {{H, keys::limit}}, {{{"SELECT {i:limit}", "limit"}}}}},
      {"the handle not first", {"r", {{D, H}}, {{{"SELECT '{l:database}'", "database"}}}}},
      {"two handles", {"r", {{H, D, H}}, {{{"SELECT '{l:database}'", "database"}}}}},
      {"a key given twice", {"r", {{H, D, D}}, {{{"SELECT '{l:database}'", "database"}}}}},
      {"a count pair of one run", {"r", {{H, D}}, {{{"SELECT '{l:database}'", "database"}}}, Shape::CountPair}},
      {"two runs of a list",
       {"r", {{H, D}}, {{{"SELECT '{l:database}'", "database"}, {"SELECT 2", "database"}}}, Shape::TextList}},
      {"a MariaDB text naming no key",
       {"r", {{H, D}}, {{{"SELECT '{l:database}'", "database", "SELECT '{l:db}'"}}}}},
      {"a limit default without a limit", {"r", {{H, D}}, {{{"SELECT '{l:database}'", "database"}}}, Shape::TextList, 5}},
      {"no text", {"r", {{H, D}}, {{{"", "database"}}}}},
  };
  // Checks for more than zero errors, not an exact number, since one mistake may break several
  // rules. For example, a misspelled placeholder can also leave a key unused.
  for (const Case& c : cases) EXPECT_GT(row_errors(c.row), 0) << c.why;
  // The counterpart to the refusals: it uses all three placements, a literal followed by a
  // wildcard and a default limit, and must give no error.
  const ReportRow fine{"r", {{H, D, keys::table, keys::limit}},
                       {{{"SELECT * FROM `{n:table}` WHERE x = '{l:database}%' LIMIT {i:limit}", "database"}}},
                       Shape::RowsOfStrings, 50};
  EXPECT_EQ(row_errors(fine), 0);
  // A key that is only the database a run selects counts as used.
  EXPECT_EQ(row_errors({"r", {{H, D}}, {{{"SHOW COLLATION", "database"}}}}), 0);
}

// Stores each text at its key's index in the row, so callers may list them in any order. The names
// must be keys of that row, as the index is used without a check.
ReportArguments arguments_for(const ReportRow& row, std::initializer_list<std::pair<const char*, std::string>> texts,
                              std::int64_t limit = 0) {
  ReportArguments args;
  for (const auto& [key, value] : texts) args.texts[row.key_index(key)] = value;
  // key_index returns kMaxReportKeys for a key the row does not have, so the limit is stored only
  // for rows that take one.
  if (row.key_index("limit") != kMaxReportKeys) args.integers[row.key_index("limit")] = limit;
  return args;
}

TEST(ReportSql, LiteralsDoubleBackslashesThenQuotesAndKeepWildcards) {
  const ReportRow& prefix = kReports[report_index("list_tables_by_prefix")];
  const auto args = arguments_for(prefix, {{"database", "o'k\\"}, {"prefix", "a_b%'\\"}});
  EXPECT_EQ(fill_report_sql(prefix, 0, dv::db::ServerFlavour::Mariadb, args),
            "SELECT table_name FROM information_schema.tables WHERE table_schema='o''k\\\\' AND table_name LIKE "
            "'a_b%''\\\\%'");

  const ReportRow& counts = kReports[report_index("compare_table_row_counts")];
  const auto pair = arguments_for(counts, {{"db1", "a`b"}, {"table1", "t'``"}, {"db2", "c\\"}, {"table2", ""}});
  EXPECT_EQ(fill_report_sql(counts, 0, dv::db::ServerFlavour::Mysql, pair), "SELECT COUNT(*) FROM `a``b`.`t'`````");
  EXPECT_EQ(fill_report_sql(counts, 1, dv::db::ServerFlavour::Mysql, pair), "SELECT COUNT(*) FROM `c\\`.``");

  const ReportRow& preview = kReports[report_index("get_table_preview")];
  // The smallest int64 is written as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal. The dot in x.y` stays inside one quoted name and does not split it into
  // database and table.
  EXPECT_EQ(fill_report_sql(preview, 0, dv::db::ServerFlavour::Mysql,
                            arguments_for(preview, {{"table", "x.y`"}}, -9223372036854775807 - 1)),
            "SELECT * FROM `x.y``` LIMIT -9223372036854775808");
}

TEST(ReportSql, AMariadbTextStandsOnlyOnMariadb) {
  const ReportRow& json = kReports[report_index("list_json_columns")];
  const auto args = arguments_for(json, {{"database", "d"}});
  const std::string mysql = fill_report_sql(json, 0, dv::db::ServerFlavour::Mysql, args);
  const std::string mariadb = fill_report_sql(json, 0, dv::db::ServerFlavour::Mariadb, args);
  EXPECT_EQ(mysql,
            "SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='d' AND "
            "data_type='json'");
  // Only a fragment of the MariaDB text is compared here. It shows that this family gets its own
  // query, one that looks for a json_valid check on the column instead of the json data type.
  EXPECT_NE(mariadb.find("json_valid(`', REPLACE(c.column_name, '`', '``'), '`)')"), std::string::npos) << mariadb;
  const ReportRow& tables = kReports[report_index("introspect_tables")];
  // A row without a MariaDB text falls back to the common one, so both families get the same SQL.
  // Both sides read the same args, though these were built for the other row.
  EXPECT_EQ(fill_report_sql(tables, 0, dv::db::ServerFlavour::Mysql, args),
            fill_report_sql(tables, 0, dv::db::ServerFlavour::Mariadb, args));
}

}  // namespace
}  // namespace dv::reports
