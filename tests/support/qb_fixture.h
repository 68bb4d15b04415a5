// The query builder's real-server fixture: two tables whose names hold a
// quote, a backquote and brackets, their rows, the models run against them
// and the rows each must give, whatever the engine.
#pragma once

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/reader.h"
#include "query_builder/generate.h"
#include "query_builder/params.h"
#include "query_builder/qb_catalog.h"
#include "query_builder/query_model.h"

namespace dv::test::qb {

using dv::query_builder::QbDialect;
using dv::query_builder::QueryModel;

// Quoted by hand, so that the fixture does not lean on the code under test.
inline std::string q(QbDialect d, const std::string& name) {
  const char open = (d == QbDialect::Mysql || d == QbDialect::Mariadb) ? '`' : '"';
  std::string out(1, open);
  for (char c : name) {
    out += c;
    if (c == open) out += c;
  }
  return out + open;
}

inline const std::string kCustomers = "cust'omers";
inline const std::string kOrders = "ord`ers[1]";

// The two tables and their rows, in the engine's SQL.
inline std::string fixture_sql(QbDialect d) {
  const std::string text = d == QbDialect::Sqlite ? "TEXT" : d == QbDialect::Postgres ? "text" : "VARCHAR(40)";
  const std::string c = q(d, kCustomers), o = q(d, kOrders);
  const std::string backslash = d == QbDialect::Postgres || d == QbDialect::Sqlite ? "\\" : "\\\\";
  return "CREATE TABLE " + c + " (id INTEGER PRIMARY KEY, " + q(d, "full`name") + " " + text + ", " +
         q(d, "[region]") + " " + text + ");\n" + "CREATE TABLE " + o + " (id INTEGER PRIMARY KEY, " +
         q(d, "customer id") + " INTEGER, " + q(d, "amo'unt") + " INTEGER);\n" + "INSERT INTO " + c +
         " VALUES (1, 'Ayşe', 'north'), (2, 'O''Brien', 'south'), (3, 'back" + backslash +
         "slash', 'north'), (4, 'Nobody', NULL);\n" + "INSERT INTO " + o +
         " VALUES (10, 1, 50), (11, 1, 75), (12, 2, 200), (13, 3, 5), (14, 99, 1);\n";
}

inline QueryModel model(const std::string& json) {
  auto m = dv::json::read_text<QueryModel>(json);
  if (!m) throw std::runtime_error(m.error());
  return *m;
}

inline const std::string kTables =
    R"("tables": [{"id": "c", "name": "cust'omers", "alias": "C'1"}, {"id": "o", "name": "ord`ers[1]"}])";

// Per customer with orders totalling at least 60: name, order count and
// total, the largest total first. MIN_TOTAL stands in the filter.
inline std::string totals_json(const std::string& mode, const std::string& min_total = "60") {
  return "{" + kTables + R"(, "outputMode": ")" + mode + R"(",
    "joins": [{"id": "j", "joinType": "left", "leftTableId": "c", "leftColumn": "id",
               "rightTableId": "o", "rightColumn": "customer id", "op": "eq"}],
    "columns": [{"tableId": "c", "column": "full`name", "dataType": "text"},
                {"tableId": "o", "column": "id", "aggregate": "count"},
                {"tableId": "o", "column": "amo'unt", "aggregate": "sum", "alias": "tot'al",
                 "filter": ">= )" + min_total + R"(", "sort": "desc"}]})";
}
inline const std::string kTotalsRows = "O'Brien\t1\t200\nAyşe\t2\t125\n";
inline const nlohmann::json kTotalsJson = nlohmann::json::parse(
    R"([{"full`name": "O'Brien", "count_id": 1, "tot'al": 200}, {"full`name": "Ayşe", "count_id": 2, "tot'al": 125}])");

// Orders by amount, the largest first: not their key order, which MariaDB
// gives a derived table's rows in when it drops the table's ORDER BY.
inline std::string by_amount_json(const std::string& mode) {
  return R"({"tables": [{"id": "o", "name": "ord`ers[1]"}], "outputMode": ")" + mode + R"(",
    "columns": [{"tableId": "o", "column": "id"}, {"tableId": "o", "column": "amo'unt", "sort": "desc"}]})";
}
inline const nlohmann::json kByAmountJson = nlohmann::json::parse(
    R"([{"id": 12, "amo'unt": 200}, {"id": 11, "amo'unt": 75}, {"id": 10, "amo'unt": 50},
        {"id": 13, "amo'unt": 5}, {"id": 14, "amo'unt": 1}])");

// Customer ids whose orders total over 100, the aggregate standing only in
// HAVING: without GROUP BY MariaDB answers one arbitrary row.
inline const std::string kBigSpenders = "{" + kTables + R"(,
    "joins": [["j", "inner", "c", "id", "o", "customer id", "eq"]],
    "columns": [{"tableId": "c", "column": "id", "sort": "asc"},
                {"tableId": "o", "column": "amo'unt", "output": false, "aggregate": "sum", "filter": "> 100"}]})";
inline const std::string kBigSpendersRows = "1\n2\n";

// Every order with its customer's name: the line is drawn from orders as a
// LEFT join, so orders come in by RIGHT JOIN.
inline const std::string kEveryOrder = "{" + kTables + R"(,
    "joins": [["j", "left", "o", "customer id", "c", "id", "eq"]],
    "columns": [{"tableId": "o", "column": "id", "sort": "asc"}, {"tableId": "c", "column": "full`name"}]})";
inline const std::string kEveryOrderRows = "10\tAyşe\n11\tAyşe\n12\tO'Brien\n13\tback\\slash\n14\tNULL\n";

// Customers and orders matched or not; compared as sorted lines.
inline const std::string kFullJoin = "{" + kTables + R"(,
    "joins": [["j", "full", "c", "id", "o", "customer id", "eq"]],
    "columns": [{"tableId": "c", "column": "id"}, {"tableId": "o", "column": "id", "alias": "order"}]})";
inline const std::string kFullJoinLines = "1\t10\n1\t11\n2\t12\n3\t13\n4\tNULL\nNULL\t14\n";

// One customer by name, the name bound to a placeholder.
inline const std::string kByName = R"({"tables": [{"id": "c", "name": "cust'omers"}],
    "columns": [{"tableId": "c", "column": "id"}, {"tableId": "c", "column": "full`name", "filter": "= {{who}}"}]})";

inline std::string sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// One JSON value per line of OUTPUT, as an array.
inline nlohmann::json json_lines(const std::string& output) {
  nlohmann::json all = nlohmann::json::array();
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) all.push_back(nlohmann::json::parse(l));
  return all;
}

// Runs one SQL text on the engine and gives its rows, tab-separated, NULL
// written NULL.
using RunSql = std::function<std::string(const std::string&)>;

inline std::string select_rows(QbDialect d, const RunSql& run, const std::string& json) {
  auto sql = dv::query_builder::generate_select(model(json), d, false);
  EXPECT_TRUE(sql) << sql.error();
  return sql ? run(*sql) : std::string();
}

// Every SELECT of the fixture in its modes; FULL JOIN where the dialect has it.
inline void expect_selects(QbDialect d, const RunSql& run, bool full_join) {
  const auto rows = [&](const std::string& json) { return select_rows(d, run, json); };
  EXPECT_EQ(rows(totals_json("rows")), kTotalsRows);
  EXPECT_EQ(json_lines(rows(totals_json("json"))), kTotalsJson);
  EXPECT_EQ(json_lines(rows(totals_json("json_array"))), nlohmann::json::array({kTotalsJson}));
  EXPECT_EQ(json_lines(rows(by_amount_json("json"))), kByAmountJson);
  EXPECT_EQ(json_lines(rows(by_amount_json("json_array"))), nlohmann::json::array({kByAmountJson}));
  EXPECT_EQ(rows(kBigSpenders), kBigSpendersRows);
  EXPECT_EQ(rows(kEveryOrder), kEveryOrderRows);
  if (full_join) {
    EXPECT_EQ(sorted_lines(rows(kFullJoin)), kFullJoinLines);
  }
}

// A quote and a backslash, bound into the name filter, select their row.
inline void expect_bound_texts(QbDialect d, const RunSql& run) {
  const std::string sql = dv::query_builder::generate_select(model(kByName), d, false).value();
  for (const auto& [who, row] : {std::pair{"O'Brien", "2\tO'Brien\n"}, std::pair{"back\\slash", "3\tback\\slash\n"}}) {
    using dv::query_builder::ParamKind;
    auto bound = dv::query_builder::bind_literals(sql, d, {{"who", dv::query_builder::ParamValue{ParamKind::Text, who}}});
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_EQ(run(*bound), row) << who;
  }
}

// The catalog queries on the fixture and a table referring to its orders:
// the columns the page reads (the schema and type columns vary by engine).
inline void expect_catalog(QbDialect d, const RunSql& run) {
  run("CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, order_ref INTEGER, note " +
      std::string(d == QbDialect::Postgres ? "text" : "VARCHAR(10)") + " NOT NULL, FOREIGN KEY (order_ref) REFERENCES " +
      q(d, kOrders) + " (id))");
  auto cells = [&](const char* kind, std::vector<std::size_t> keep, const std::string& table) {
    std::istringstream in(run(dv::query_builder::catalog_sql(d, kind).value()));
    std::string out, line;
    while (std::getline(in, line)) {
      std::vector<std::string> cell;
      std::istringstream fields(line);
      for (std::string f; std::getline(fields, f, '\t');) cell.push_back(f);
      if (cell.size() < 2 || (!table.empty() && cell[1] != table)) continue;
      for (std::size_t i : keep) out += (i < cell.size() ? cell[i] : "?") + (i == keep.back() ? "\n" : "|");
    }
    return out;
  };
  EXPECT_EQ(cells("tables", {1}, ""), "cust'omers\nitems\nord`ers[1]\n") << static_cast<int>(d);
  EXPECT_EQ(cells("columns", {2, 4, 5}, "items"), "id|0|1\norder_ref|1|0\nnote|0|0\n") << static_cast<int>(d);
  EXPECT_EQ(cells("foreign_keys", {1, 2, 4, 5}, ""), "items|order_ref|ord`ers[1]|id\n") << static_cast<int>(d);
}

}  // namespace dv::test::qb
