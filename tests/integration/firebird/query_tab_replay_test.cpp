// Scripts nobody here wrote, the examples Firebird's package installs,
// replayed through a query tab beside isql-fb on the same text: where isql
// does a line of its own the tab stops there and says so, and on the script
// without those lines both sides leave the same objects and rows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query_tab_fixture.h"
#include "support/package_scripts.h"

namespace dv::test {
namespace {

const char* const kRefusal = " isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.";

// TEXT without its lines starting (any case) with one of PREFIXES.
std::string without_lines(const std::string& text, const std::vector<std::string>& prefixes) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    bool drop = false;
    for (const auto& p : prefixes) {
      drop = drop || (line.size() >= p.size() && std::equal(p.begin(), p.end(), line.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      }));
    }
    if (!drop) out += line + "\n";
  }
  return out;
}

std::size_t find_ci(const std::string& text, std::string what) {
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(what);
}

class FirebirdQueryTabReplay : public FirebirdQueryTab {
 protected:
  std::vector<std::string> lines(const std::string& name, const std::string& sql) {
    const auto r = isql(name, "SET HEADING OFF;\n" + sql);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      const auto from = line.find_first_not_of(' '), to = line.find_last_not_of(' ');
      if (from != std::string::npos) out.push_back(line.substr(from, to - from + 1));
    }
    return out;
  }
  // The user's objects with their source text, from the system tables, then
  // each generator's value and each table's rows (a blob as its text, an
  // array as whether it is set), as isql-fb reads them.
  std::string state(const std::string& name) {
    const std::string src = " AS VARCHAR(8000) CHARACTER SET NONE)";
    std::string sql =
        "SET LIST ON;\n"
        "SELECT RDB$RELATION_NAME, RDB$RELATION_TYPE, CAST(RDB$VIEW_SOURCE" + src +
        " AS V FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n"
        "SELECT f.RDB$RELATION_NAME, f.RDB$FIELD_NAME, f.RDB$FIELD_POSITION, f.RDB$NULL_FLAG, d.RDB$FIELD_TYPE, "
        "d.RDB$FIELD_LENGTH, d.RDB$FIELD_SCALE, d.RDB$DIMENSIONS, CAST(d.RDB$COMPUTED_SOURCE" + src +
        " AS C, CAST(f.RDB$DEFAULT_SOURCE" + src +
        " AS D FROM RDB$RELATION_FIELDS f JOIN RDB$FIELDS d ON d.RDB$FIELD_NAME = f.RDB$FIELD_SOURCE "
        "WHERE COALESCE(f.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 3;\n"
        "SELECT RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$FIELD_LENGTH, CAST(RDB$VALIDATION_SOURCE" + src +
        " AS V, CAST(RDB$DEFAULT_SOURCE" + src +
        " AS D FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$FIELD_NAME NOT STARTING 'RDB$' "
        "ORDER BY 1;\n"
        "SELECT RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS "
        "WHERE RDB$CONSTRAINT_NAME NOT STARTING 'INTEG_' AND RDB$RELATION_NAME NOT STARTING 'RDB$' ORDER BY 1;\n"
        "SELECT RDB$PROCEDURE_NAME, RDB$PACKAGE_NAME, CAST(RDB$PROCEDURE_SOURCE" + src +
        " AS S FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 2, 1;\n"
        "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_INACTIVE, CAST(RDB$TRIGGER_SOURCE" +
        src + " AS S FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n"
        "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n"
        "SELECT RDB$EXCEPTION_NAME, RDB$MESSAGE FROM RDB$EXCEPTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n"
        "SELECT RDB$PACKAGE_NAME, CAST(RDB$PACKAGE_HEADER_SOURCE" + src + " AS H, CAST(RDB$PACKAGE_BODY_SOURCE" + src +
        " AS B FROM RDB$PACKAGES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n"
        "SELECT RDB$USER, RDB$PRIVILEGE, RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES WHERE RDB$USER = 'PUBLIC' "
        "ORDER BY 1, 2, 3;\n";
    for (const auto& g : lines(name, "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n")) {
      sql += "SELECT '" + g + "' AS G, GEN_ID(\"" + g + "\", 0) AS V FROM RDB$DATABASE;\n";
    }
    // Each table's columns as "TABLE|COLUMN|b" (blob), "a" (array) or "-".
    const auto columns = lines(
        name,
        "SELECT TRIM(f.RDB$RELATION_NAME) || '|' || TRIM(f.RDB$FIELD_NAME) || '|' || "
        "CASE WHEN d.RDB$DIMENSIONS IS NOT NULL THEN 'a' WHEN d.RDB$FIELD_TYPE = 261 THEN 'b' ELSE '-' END "
        "FROM RDB$RELATION_FIELDS f JOIN RDB$FIELDS d ON d.RDB$FIELD_NAME = f.RDB$FIELD_SOURCE "
        "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = f.RDB$RELATION_NAME "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL ORDER BY f.RDB$RELATION_NAME, "
        "f.RDB$FIELD_POSITION;\n");
    std::string table, select, order;
    int at = 1;
    auto close = [&] {
      if (!table.empty()) sql += select + " FROM \"" + table + "\" x" + (order.empty() ? "" : " ORDER BY " + order) + ";\n";
    };
    for (const auto& c : columns) {
      const auto bar1 = c.find('|'), bar2 = c.rfind('|');
      const std::string t = c.substr(0, bar1), col = "x.\"" + c.substr(bar1 + 1, bar2 - bar1 - 1) + "\"";
      const char kind = c.back();
      if (t != table) {
        close();
        table = t, select = "SELECT '" + t + "' AS T", order.clear(), at = 1;
      }
      ++at;
      if (kind == 'a') select += ", IIF(" + col + " IS NULL, 0, 1)";
      else if (kind == 'b') select += ", CAST(" + col + src;
      else select += ", " + col, order += (order.empty() ? "" : ", ") + std::to_string(at);
    }
    close();
    const auto r = isql(name, sql);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // Runs TEXT through the tab and expects it to stop at the line starting
  // with LINE, refused as the isql command NAMED, with nothing run after it.
  void expect_stop(const std::string& text, const std::string& line, const std::string& named) {
    SCOPED_TRACE(named);
    const Json reply = tab_run(text);
    ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
    EXPECT_EQ(reply["failed"]["error"], "`" + named + "`" + kRefusal);
    EXPECT_EQ(reply["failed"]["from"], find_ci(text, line)) << reply.dump();
    EXPECT_EQ(reply["ran"], 0);
    EXPECT_EQ(lines("tab", "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;\n"),
              std::vector<std::string>{"0"});
  }
};

// employee.sql opens with "create database 'employee.fdb'", which isql does
// by making that file itself and moving there; without it the rest runs.
TEST_F(FirebirdQueryTabReplay, EmployeeScriptLeavesWhatIsqlLeaves) {
  DV_PACKAGE_SCRIPT(script, firebird_examples_dir() / "employee.sql.gz");
  expect_stop(script, "create database", "CREATE DATABASE");
  const std::string rest = without_lines(script, {"create database "});
  ASSERT_LT(rest.size(), script.size());
  const Json reply = tab_run(rest);
  EXPECT_TRUE(reply["failed"].is_null()) << reply["failed"].dump();
  EXPECT_TRUE(reply["offset"].is_null());
  // The script ends on an UPDATE without COMMIT: isql commits what is left
  // at the end of its input, the tab leaves it to the user.
  EXPECT_EQ(reply["in_transaction"], true);
  EXPECT_TRUE(tab_run("COMMIT;")["failed"].is_null());
  const auto theirs = isql("client", rest);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  const auto ours = state("tab");
  EXPECT_NE(ours.find("SHIP_ORDER"), std::string::npos) << ours;  // a procedure inside SET TERM
  EXPECT_NE(ours.find("Kevin"), std::string::npos) << ours;       // and the rows
  EXPECT_EQ(ours, state("client"));
}

// The package example's test script makes its database and reads the
// header and body scripts with INPUT; in the tab each is run in turn.
TEST_F(FirebirdQueryTabReplay, PackageExampleLeavesWhatIsqlLeaves) {
  const auto dir = firebird_examples_dir() / "package";
  DV_PACKAGE_SCRIPT(header, dir / "fbout-header.sql");
  DV_PACKAGE_SCRIPT(body, dir / "fbout-body.sql");
  DV_PACKAGE_SCRIPT(test, dir / "fbout-test.sql");
  expect_stop(test, "create database", "CREATE DATABASE");
  const std::string no_create = without_lines(test, {"create database "});
  expect_stop(no_create, "input ", "INPUT");
  const std::string rest = without_lines(no_create, {"input "});

  Json last;
  for (const std::string* text : std::initializer_list<const std::string*>{&header, &body, &rest}) {
    last = tab_run(*text);
    EXPECT_TRUE(last["failed"].is_null()) << last["failed"].dump();
  }
  EXPECT_TRUE(tab_run("COMMIT;")["failed"].is_null());
  const auto theirs = isql("client", header + body + rest);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  const auto ours = state("tab");
  EXPECT_NE(ours.find("FB$OUT"), std::string::npos) << ours;
  EXPECT_EQ(ours, state("client"));
  // The lines put while enabled, as isql shows them; then none.
  const auto& results = last["results"];
  ASSERT_GE(results.size(), 2u) << last.dump();
  const auto first = results[results.size() - 2]["result"]["rows"];
  EXPECT_EQ(first, Json::parse(R"([["três\r\nquatro\r\nseis"]])")) << first.dump();
  EXPECT_NE(theirs.out.find("três\r\nquatro\r\nseis"), std::string::npos) << theirs.out;
  EXPECT_EQ(results.back()["result"]["rows"], Json::parse(R"([[""]])")) << results.back().dump();
}

}  // namespace
}  // namespace dv::test
