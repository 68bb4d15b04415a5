// Process list and kill texts, and the status, counter and variable readings.
#include <gtest/gtest.h>

#include <limits>

#include "db/provider/server_admin.h"

namespace {

using dv::db::CellValue;
using dv::db::Row;
using F = dv::db::ServerFlavour;

// Builds the std::string explicitly, so that a bare pointer cannot end up as the bool alternative
// of the cell.
CellValue t(const char* s) { return CellValue{std::string(s)}; }
CellValue i(std::int64_t v) { return CellValue{v}; }

// The result stays an optional because processlist_sql takes the version in that form, with
// std::nullopt for a server whose version is unknown.
std::optional<dv::db::ServerVersion> v(const char* text) { return dv::db::parse_server_version(text); }

// The texts for MySQL and MariaDB are compared whole. For SQL Server only the join that depends on
// the version is searched for, so other parts of that query can change without touching this test.
TEST(ProcesslistSql, ByFamilyAndVersion) {
  const std::string info =
      "SELECT ID, USER, HOST, DB, COMMAND, TIME, STATE, LEFT(INFO, 51200) AS Info FROM information_schema.PROCESSLIST";
  // The switch lies between 5.5.62 and 5.6.0: older servers get the SHOW form, and from 5.6.0 on
  // INFO is cut to 51200 characters by LEFT.
  EXPECT_EQ(*dv::db::processlist_sql(F::Mysql, v("5.5.62")), "SHOW FULL PROCESSLIST");
  EXPECT_EQ(*dv::db::processlist_sql(F::Mysql, v("4.1.22")), "SHOW FULL PROCESSLIST");
  EXPECT_EQ(*dv::db::processlist_sql(F::Mysql, v("5.6.0")), info);
  EXPECT_EQ(*dv::db::processlist_sql(F::Mysql, v("8.0.36")), info);
  EXPECT_EQ(*dv::db::processlist_sql(F::Mariadb, v("10.11.6-MariaDB")), info);
  // An unknown version is treated like a recent server, not like an old one.
  EXPECT_EQ(*dv::db::processlist_sql(F::Mysql, std::nullopt), info);
  const auto old = *dv::db::processlist_sql(F::Mssql, v("Microsoft SQL Server 2000 - 8.00.2039"));
  EXPECT_NE(old.find("master..sysdatabases AS d WHERE p.dbid = d.dbid"), std::string::npos) << old;
  // The empty optional is spelled out with its type because the braced list needs one common
  // element type; std::nullopt beside v(...) would not deduce.
  for (const auto& version : {v("Microsoft SQL Server 2005 - 9.00.1399"), std::optional<dv::db::ServerVersion>()}) {
    const auto current = *dv::db::processlist_sql(F::Mssql, version);
    EXPECT_NE(current.find("sys.databases AS d WHERE p.dbid = d.database_id"), std::string::npos) << current;
  }
  EXPECT_EQ(dv::db::processlist_sql(F::Sqlite, std::nullopt).error(), "İşlem listesi bu ailede desteklenmiyor (SQLite)");
  EXPECT_EQ(dv::db::processlist_sql(F::Firebird, std::nullopt).error(),
            "İşlem listesi bu ailede desteklenmiyor (Firebird)");
}

// The last argument asks to stop only the running statement. MySQL and PostgreSQL have a separate
// command for that, while KILL on SQL Server ends the whole session, so the flag leaves no trace
// in its text.
TEST(KillStatement, OneStatementForTheIdGiven) {
  EXPECT_EQ(dv::db::kill_statement(F::Mysql, 42, true), "KILL QUERY 42");
  EXPECT_EQ(dv::db::kill_statement(F::Mariadb, -7, false), "KILL -7");
  EXPECT_EQ(dv::db::kill_statement(F::Postgresql, 42, true), "SELECT pg_cancel_backend(42)");
  EXPECT_EQ(dv::db::kill_statement(F::Postgresql, 42, false), "SELECT pg_terminate_backend(42)");
  EXPECT_EQ(dv::db::kill_statement(F::Mssql, 42, true), "KILL 42");
  // The smallest id has no positive counterpart in 64 bits, so formatting it by negating first
  // would overflow.
  EXPECT_EQ(dv::db::kill_statement(F::Mysql, std::numeric_limits<std::int64_t>::min(), false),
            "KILL -9223372036854775808");
}

// Text reading turns null into an empty string and a bool into 1 or 0. Integer reading falls back
// to 0 for whatever is not a whole number.
TEST(StatusCells, TextAndIntegerReadings) {
  EXPECT_EQ(dv::db::status_cell_text(CellValue{}), "");
  EXPECT_EQ(dv::db::status_cell_text(CellValue{true}), "1");
  EXPECT_EQ(dv::db::status_cell_text(CellValue{false}), "0");
  EXPECT_EQ(dv::db::status_cell_text(CellValue{2.5}), "2.5");
  EXPECT_EQ(dv::db::status_cell_text(CellValue{dv::db::Bytes{'O', 'N'}}), "ON");
  struct Case {
    CellValue cell;
    std::int64_t want;
  };
  // Blanks around the number and one leading sign are accepted, and the rest must be digits to the
  // end: "12.5" gives 0 and not 12. One above the largest 64-bit value also gives 0 and is not
  // clamped.
  const Case cases[] = {{t(" 1200 "), 1200}, {t("+5"), 5},  {t("-5"), -5},   {t("12.5"), 0},
                        {t("word"), 0},      {t(""), 0},    {t("-"), 0},     {t("+-1"), 0},
                        {t("++1"), 0},       {t("1 2"), 0}, {i(-3), -3},     {CellValue{true}, 1},
                        {t("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
                        {t("9223372036854775808"), 0},      {CellValue{}, 0}};
  for (const auto& c : cases) EXPECT_EQ(dv::db::status_cell_integer(c.cell), c.want) << dv::db::status_cell_text(c.cell);
}

TEST(CommandCounters, NamesValuesAndRates) {
  // The name is matched whole, ignoring case and outer blanks. The first row only starts with the
  // wanted name, so a prefix match would answer 5 instead of 600.
  const std::vector<Row> uptime = {{t("Uptime_since_flush_status"), t("5")}, {t(" uptime "), t("600")}};
  EXPECT_EQ(dv::db::uptime_seconds(uptime), 600.0);
  EXPECT_EQ(dv::db::uptime_seconds({{t("Uptime")}}), 0.0);
  EXPECT_EQ(dv::db::uptime_seconds({{t("Uptime"), t("soon")}}), 0.0);

  // Seven rows go in and five counters come out: the blank name and the row without a value cell
  // are dropped. "Com_" alone is kept with an empty name, and "12.5" is kept with the value 0.
  const std::vector<Row> rows = {{t("Com_select"), t("1200")}, {t("com_insert"), t("3")}, {t("Com_"), t("7")},
                                 {t("Com_x"), t("12.5")},      {t("  "), t("9")},       {t("Com_y")},
                                 {t("Com_z"), i(0)}};
  const auto counters = dv::db::command_counters(rows, 600);
  ASSERT_EQ(counters.size(), 5u);
  EXPECT_EQ(counters[0].name, "select");
  EXPECT_EQ(counters[0].value, 1200);
  // 1200 executions over 600 seconds of uptime make 2.0 per second.
  EXPECT_EQ(counters[0].per_second, 2.0);
  // The prefix is cut only in its exact case, so "com_insert" keeps it.
  EXPECT_EQ(counters[1].name, "com_insert");
  EXPECT_EQ(counters[2].name, "");
  EXPECT_EQ(counters[3].value, 0);
  EXPECT_EQ(counters[4].name, "z");
  // An uptime of 0, which uptime_seconds also returns when it finds no usable value, gives a rate
  // of 0 and not a division by zero.
  for (const auto& c : dv::db::command_counters(rows, 0)) EXPECT_EQ(c.per_second, 0.0);
}

TEST(VariableMap, SessionAndGlobalMergedByName) {
  dv::db::VariableMap map;
  // For a repeated name the last value wins, and "A" and "a" are different names. An empty value
  // is stored as no value, while a blank name or a missing value cell drops the row.
  map.merge_session({{t("wait_timeout"), t("28800")},
                     {t("b"), t("")},
                     {t("A"), t("x")},
                     {t("a"), t("first")},
                     {t("a"), t("last")},
                     {t(" "), t("no name")},
                     {t("c")}});
  map.merge_global({{t("wait_timeout"), i(100)}, {t("only_global"), t(" v ")}, {t("a"), t("")}});
  // rows() is called on the moved map, so the map must not be read after this line.
  const auto rows = std::move(map).rows();
  std::vector<std::string> shown;
  for (const auto& r : rows)
    shown.push_back(r.name + "=" + r.session.value_or("null") + "/" + r.global.value_or("null"));
  // Names come out in byte order, capitals first. A name known to one side only has no value on
  // the other, and " v " keeps its blanks.
  EXPECT_EQ(shown, (std::vector<std::string>{"A=x/null", "a=last/null", "b=null/null", "only_global=null/ v ",
                                             "wait_timeout=28800/100"}));
}

TEST(PerformanceSchema, TheAnswerCell) {
  struct Case {
    std::vector<Row> rows;
    bool want;
  };
  // The integer 1, the text "1" and "on" in any case count as on. A bool does not, nor does text
  // with a leading blank. The last two entries are a result without rows and a row without cells.
  const Case cases[] = {{{{i(1)}}, true},          {{{t("ON")}}, true},          {{{t("1")}}, true},
                        {{{t("On")}}, true},       {{{t("OFF")}}, false},        {{{i(0)}}, false},
                        {{{CellValue{true}}}, false}, {{{CellValue{}}}, false},  {{{t(" on")}}, false},
                        {{}, false},               {{{}}, false}};
  for (const auto& c : cases) EXPECT_EQ(dv::db::performance_schema_on(c.rows), c.want);
}

// pg_cancel_backend and pg_terminate_backend answer with a boolean, so the integer 1, which
// performance_schema_on accepts, is refused here.
TEST(ProcessSignalled, OnlyATrueFirstCell) {
  struct Case {
    std::vector<Row> rows;
    bool want;
  };
  // A pid the server did not signal answers false; only a boolean counts.
  const Case cases[] = {{{{CellValue{true}}}, true}, {{{CellValue{false}}}, false}, {{{i(1)}}, false},
                        {{{t("t")}}, false},         {{{CellValue{}}}, false},       {{}, false},
                        {{{}}, false}};
  for (const auto& c : cases) EXPECT_EQ(dv::db::process_signalled(c.rows), c.want);
}

// The schema name goes into the literal untrimmed. Backslashes are doubled for MariaDB, where they
// escape by default, and left single for PostgreSQL.
TEST(ObjectNames, QueryEscapingAndRows) {
  EXPECT_EQ(dv::db::object_names_sql(dv::db::NamedObjects::Views, F::Mariadb, "O'B\\x"),
            "SELECT table_name FROM information_schema.views WHERE table_schema='O''B\\\\x'");
  EXPECT_EQ(dv::db::object_names_sql(dv::db::NamedObjects::Events, F::Postgresql, " O'B\\x "),
            "SELECT event_name FROM information_schema.events WHERE event_schema=' O''B\\x '");
  // Only text in the first cell is a name: null, the integer and the empty row are skipped, while
  // an empty string is kept.
  EXPECT_EQ(dv::db::object_names({{t("v2")}, {CellValue{}}, {}, {t("")}, {i(3)}, {t("v1"), t("more")}}),
            (std::vector<std::string>{"v2", "", "v1"}));
}

}  // namespace
