/*
 * Checks the statements that turn a query model into a view or a stored procedure for six database
 * dialects. Models are written as JSON and parsed by the model helper, mostly through orders,
 * which varies a filter and the output options. build_view_ddl and build_procedure_ddl return a
 * list of statements to run in order, or an error message meant for the user. The tests compare
 * complete texts for normal cases, then short pieces for special ones, and finally the refusals
 * together with the order in which the checks run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_builder/ddl.h"
#include "qb_test_model.h"

namespace dv::query_builder {
namespace {

using test::model;
using Statements = std::vector<std::string>;

// orders(id, total) with one filter; FILTER goes after total's reference.
std::string orders(const std::string& filter = "", const std::string& extra = "") {
  // The raw string needs the ~ delimiter because numeric(10,2) followed by a quote contains the
  // sequence that would end a plain one. filter is pasted in without escaping, so it must be valid
  // inside a JSON string, and extra has to begin with its own comma.
  return R"~({"tables": [{"id": "o", "name": "orders"}], "columns": [{"tableId": "o", "column": "id", "dataType": "integer"},
      {"tableId": "o", "column": "total", "dataType": "numeric(10,2)")~" +
         (filter.empty() ? std::string() : R"(, "filter": ")" + filter + "\"") + "}]" + extra + "}";
}

TEST(QbViewDdl, StatementsPerDialect) {
  const QueryModel m = model(orders("> 0"));
  // replace tells whether an existing view may be overwritten, which changes the keyword or adds a
  // statement, depending on the dialect.
  struct Case {
    QbDialect dialect;
    bool replace;
    Statements statements;
  };
  // The query text differs by identifier quoting: double quotes for PostgreSQL, Oracle and SQLite,
  // backticks for MySQL and MariaDB, square brackets for SQL Server.
  const std::string pg = "SELECT\n    \"orders\".\"id\",\n    \"orders\".\"total\"\nFROM \"orders\"\nWHERE \"orders\".\"total\" > 0";
  const std::string my = "SELECT\n    `orders`.`id`,\n    `orders`.`total`\nFROM `orders`\nWHERE `orders`.`total` > 0";
  const std::string ms = "SELECT\n    [orders].[id],\n    [orders].[total]\nFROM [orders]\nWHERE [orders].[total] > 0";
  // Replacing takes three forms: CREATE OR REPLACE, CREATE OR ALTER for SQL Server, and for SQLite
  // a DROP statement ahead of a plain CREATE.
  const Case cases[] = {
      {QbDialect::Postgres, false, {"CREATE VIEW \"sales\".\"v\" AS\n" + pg}},
      {QbDialect::Postgres, true, {"CREATE OR REPLACE VIEW \"sales\".\"v\" AS\n" + pg}},
      {QbDialect::Oracle, true, {"CREATE OR REPLACE VIEW \"sales\".\"v\" AS\n" + pg}},
      {QbDialect::Sqlite, false, {"CREATE VIEW \"sales\".\"v\" AS\n" + pg}},
      {QbDialect::Sqlite, true, {"DROP VIEW IF EXISTS \"sales\".\"v\"", "CREATE VIEW \"sales\".\"v\" AS\n" + pg}},
      {QbDialect::Mysql, true, {"CREATE OR REPLACE VIEW `sales`.`v` AS\n" + my}},
      {QbDialect::Mariadb, false, {"CREATE VIEW `sales`.`v` AS\n" + my}},
      {QbDialect::Mssql, true, {"CREATE OR ALTER VIEW [sales].[v] AS\n" + ms}},
      {QbDialect::Mssql, false, {"CREATE VIEW [sales].[v] AS\n" + ms}},
  };
  for (const auto& c : cases) {
    // The schema is passed with blanks around it and must come out trimmed.
    auto r = build_view_ddl(m, c.dialect, std::string(" sales "), "v", c.replace);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.statements);
  }
  // A blank schema counts as none, so no prefix is written. The view name is treated differently
  // and keeps its leading blanks inside the quotes.
  EXPECT_EQ(build_view_ddl(m, QbDialect::Postgres, std::string("  "), "  v", false).value(),
            Statements{"CREATE VIEW \"  v\" AS\n" + pg});
  // A closing bracket in a name is doubled, as SQL Server quoting requires: a]b becomes [a]]b].
  // Those 6 characters, 12 before them and 2 after make the 20 compared.
  EXPECT_EQ(build_view_ddl(m, QbDialect::Mssql, std::nullopt, "a]b", false).value().at(0).substr(0, 20),
            "CREATE VIEW [a]]b] A");
  // An ordered SQL Server view keeps its order with an OFFSET line.
  auto sorted = build_view_ddl(model(R"({"tables": [{"id": "o", "name": "o"}], "columns": [{"tableId": "o", "column": "x", "sort": "asc"}]})"),
                               QbDialect::Mssql, std::nullopt, "v", false);
  // SQL Server rejects ORDER BY in a view unless TOP, OFFSET or FOR XML goes with it; OFFSET 0
  // ROWS satisfies the rule without skipping a row.
  EXPECT_EQ(sorted.value().at(0), "CREATE VIEW [v] AS\nSELECT\n    [o].[x]\nFROM [o]\nORDER BY [o].[x] ASC\nOFFSET 0 ROWS");
}

TEST(QbViewDdl, Refusals) {
  const QueryModel m = model(orders());
  // Besides blank names, control characters are refused, including U+0085 and DEL, which lie
  // outside the usual range below the space.
  for (const char* bad : {"", "   ", "a\tb", "a\nb", "a\u0085b", "a\x7f"})
    EXPECT_EQ(build_view_ddl(m, QbDialect::Postgres, std::nullopt, bad, false).error(), "View adı geçersiz.") << bad;
  EXPECT_EQ(build_view_ddl(model(R"({"tables": [], "columns": []})"), QbDialect::Postgres, std::nullopt, "v", false).error(),
            "Sorguda en az bir tablo olmalı.");
  // The refusal depends on dialect and output mode together, and the message points to the two
  // ways out.
  EXPECT_EQ(build_view_ddl(model(orders("", R"(, "outputMode": "json_array")")), QbDialect::Mssql, std::nullopt, "v", true).error(),
            "SQL Server view içinde FOR JSON kullanılamaz. View için 'rows' modunu seç veya stored procedure kullan.");
  // A view takes no parameters, so a complete placeholder pair stops the build.
  EXPECT_EQ(build_view_ddl(model(orders("> {{customer}}")), QbDialect::Mysql, std::nullopt, "v", true).error(),
            "Parametre ({{...}}) içeren sorgu view olamaz. Stored procedure olarak kaydet.");
  // An opening pair with no closing pair is the user's text, taken as it is.
  auto unclosed = build_view_ddl(model(orders("> '{{x'")), QbDialect::Mysql, std::nullopt, "v", false);
  ASSERT_TRUE(unclosed) << unclosed.error();
  EXPECT_NE(unclosed->at(0).find("WHERE `orders`.`total` > '{{x'"), std::string::npos);
}

// The blanks around type and default are there on purpose: the statements below must show
// DECIMAL(10,2) and 0 without them.
const std::vector<ProcParam> kMinTotal = {{"minTotal", " DECIMAL(10,2) ", std::string(" 0 ")}};

TEST(QbProcedureDdl, StatementsPerDialect) {
  const QueryModel m = model(orders(">= {{minTotal}}"));
  // Same layout as for the views: a dialect, the replace flag and the exact statements in running
  // order.
  struct Case {
    QbDialect dialect;
    bool replace;
    Statements statements;
  };
  // MySQL and MariaDB have no parameter defaults, so the 0 is left out there. PostgreSQL drops the
  // function first, because CREATE OR REPLACE cannot change the result type, and names the
  // parameter types since functions can be overloaded. Its use_column line settles the clash
  // between result column names, which are variables in the body, and the table's columns. Oracle
  // hands rows back through a cursor parameter. A reference becomes p_minTotal, or @minTotal in
  // SQL Server.
  const Case cases[] = {
      {QbDialect::Mysql, true,
       {"DROP PROCEDURE IF EXISTS `app`.`p`",
        "CREATE PROCEDURE `app`.`p`(IN p_minTotal DECIMAL(10,2))\nBEGIN\n    SELECT\n        `orders`.`id`,\n"
        "        `orders`.`total`\n    FROM `orders`\n    WHERE `orders`.`total` >= p_minTotal;\nEND"}},
      {QbDialect::Mariadb, false,
       {"CREATE PROCEDURE `app`.`p`(IN p_minTotal DECIMAL(10,2))\nBEGIN\n    SELECT\n        `orders`.`id`,\n"
        "        `orders`.`total`\n    FROM `orders`\n    WHERE `orders`.`total` >= p_minTotal;\nEND"}},
      {QbDialect::Mssql, true,
       {"CREATE OR ALTER PROCEDURE [app].[p]\n    @minTotal DECIMAL(10,2) = 0\nAS\nBEGIN\n    SET NOCOUNT ON;\n"
        "    SELECT\n        [orders].[id],\n        [orders].[total]\n    FROM [orders]\n"
        "    WHERE [orders].[total] >= @minTotal;\nEND"}},
      {QbDialect::Postgres, true,
       {"DROP FUNCTION IF EXISTS \"app\".\"p\"(DECIMAL(10,2))",
        "CREATE OR REPLACE FUNCTION \"app\".\"p\"(p_minTotal DECIMAL(10,2) DEFAULT 0)\n"
        "RETURNS TABLE (\"id\" integer, \"total\" numeric(10,2))\nLANGUAGE plpgsql\nAS $fn$\n"
        "#variable_conflict use_column\nBEGIN\n    RETURN QUERY\n    SELECT\n        \"orders\".\"id\",\n"
        "        \"orders\".\"total\"\n    FROM \"orders\"\n    WHERE \"orders\".\"total\" >= p_minTotal;\nEND;\n$fn$"}},
      {QbDialect::Oracle, false,
       {"CREATE PROCEDURE \"app\".\"p\" (\n    p_minTotal IN DECIMAL(10,2) DEFAULT 0,\n    p_cursor OUT SYS_REFCURSOR\n)\n"
        "AS\nBEGIN\n    OPEN p_cursor FOR\n        SELECT\n            \"orders\".\"id\",\n            \"orders\".\"total\"\n"
        "        FROM \"orders\"\n        WHERE \"orders\".\"total\" >= p_minTotal;\nEND;"}},
  };
  for (const auto& c : cases) {
    // Parameter names keep their upper and lower case in the generated text.
    auto r = build_procedure_ddl(m, c.dialect, std::string("app"), "p", kMinTotal, c.replace);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.statements);
  }
}

TEST(QbProcedureDdl, NoParametersAndOutputModes) {
  const QueryModel plain = model(orders());
  // Without parameters SQL Server gets no list and no parentheses, MySQL gets an empty pair, and
  // Oracle still needs the list for its cursor.
  EXPECT_EQ(build_procedure_ddl(plain, QbDialect::Mssql, std::nullopt, "p", {}, false).value(),
            Statements{"CREATE PROCEDURE [p]\nAS\nBEGIN\n    SET NOCOUNT ON;\n    SELECT\n        [orders].[id],\n"
                       "        [orders].[total]\n    FROM [orders];\nEND"});
  const std::string oracle = build_procedure_ddl(plain, QbDialect::Oracle, std::nullopt, "p", {}, true).value().at(0);
  EXPECT_EQ(oracle.substr(0, oracle.find("\nAS\n")), "CREATE OR REPLACE PROCEDURE \"p\" (\n    p_cursor OUT SYS_REFCURSOR\n)");
  EXPECT_EQ(build_procedure_ddl(plain, QbDialect::Mysql, std::nullopt, "p", {}, false).value().at(0).substr(0, 26),
            "CREATE PROCEDURE `p`()\nBEG");
  // An unused parameter is declared all the same; a blank default is none.
  auto unused = build_procedure_ddl(plain, QbDialect::Postgres, std::nullopt, "f",
                                    {{"c", "integer", std::string("  ")}, {"d", "text", std::nullopt}}, true);
  ASSERT_TRUE(unused) << unused.error();
  // The types stand in declaration order, because PostgreSQL finds the function to drop by that
  // signature.
  EXPECT_EQ(unused->at(0), "DROP FUNCTION IF EXISTS \"f\"(integer, text)");
  EXPECT_EQ(unused->at(1).substr(0, 56), "CREATE OR REPLACE FUNCTION \"f\"(p_c integer, p_d text)\nRE");

  // In json mode the function gives one JSON value per row, hence SETOF json and RETURN QUERY
  // around the row_to_json select.
  const std::string pg_json = build_procedure_ddl(model(orders("", R"(, "outputMode": "json")")), QbDialect::Postgres,
                                                  std::nullopt, "f", {}, false).value().at(0);
  EXPECT_EQ(pg_json.substr(0, pg_json.find("\nLANGUAGE")), "CREATE FUNCTION \"f\"()\nRETURNS SETOF json");
  EXPECT_NE(pg_json.find("BEGIN\n    RETURN QUERY\n    SELECT row_to_json(t) AS \"json\"\n    FROM (\n"), std::string::npos);
  const std::string pg_array = build_procedure_ddl(model(orders("", R"(, "outputMode": "json_array")")),
                                                   QbDialect::Postgres, std::nullopt, "f", {}, false).value().at(0);
  // json_array gives a single value, so the body returns one scalar subquery. json_agg over no
  // rows is NULL, and the COALESCE turns that into an empty array.
  EXPECT_NE(pg_array.find("RETURNS json\nLANGUAGE plpgsql"), std::string::npos);
  EXPECT_NE(pg_array.find("BEGIN\n    RETURN (\n        SELECT COALESCE(json_agg(row_to_json(t)), '[]'::json) AS \"json\"\n"
                          "        FROM (\n            SELECT\n"),
            std::string::npos);
  EXPECT_NE(pg_array.find("        ) AS t\n    );\nEND;\n$fn$"), std::string::npos);

  // Result types: counts are bigint, sums numeric, hidden columns not listed.
  const std::string grouped = build_procedure_ddl(model(R"({"tables": [{"id": "o", "name": "o"}], "columns": [
      {"tableId": "o", "column": "c", "dataType": "text"}, {"tableId": "o", "column": "id", "aggregate": "count"},
      {"tableId": "o", "column": "v", "aggregate": "avg", "alias": "mean"}, {"tableId": "o", "column": "h", "output": false},
      {"tableId": "o", "column": "m", "aggregate": "max", "dataType": " date "}]})"),
                                                  QbDialect::Postgres, std::nullopt, "f", {}, false).value().at(0);
  // Without an alias the result name joins aggregate and column, as in count_id and max_m. avg
  // becomes numeric even though v has no data type, while max takes the type of its column, here
  // date with its blanks trimmed.
  EXPECT_NE(grouped.find("RETURNS TABLE (\"c\" text, \"count_id\" bigint, \"mean\" numeric, \"max_m\" date)\n"),
            std::string::npos);
}

TEST(QbProcedureDdl, RefusalsInTheirOrder) {
  const QueryModel m = model(orders("> {{a}}"));
  // One character over the longest default that is accepted.
  const std::string long_default(129, '1');
  // model_json is text and not a model, so each row can bring its own query.
  struct Case {
    QbDialect dialect;
    std::string model_json;
    std::string name;
    std::vector<ProcParam> params;
    const char* message;
  };
  // Some rows break several rules, and the message shows which check runs first. The SQLite row
  // also has a blank name, a bad parameter and no table, yet the dialect is refused. 1x comes with
  // the bad type int; but is reported for its name. Comment marks and semicolons are refused in
  // defaults. Unlike in a view, an unclosed pair is an error here. The text $fn$ is refused for
  // PostgreSQL because it would end the quoted function body early.
  const Case cases[] = {
      {QbDialect::Sqlite, R"({"tables": [], "columns": []})", " ", {{"1", "x;", std::nullopt}},
       "SQLite stored procedure desteklemez. Bunun yerine view olarak kaydet."},
      {QbDialect::Mysql, orders(), "a\x01", {{"1", "int", std::nullopt}}, "Procedure adı geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "int", std::nullopt}, {"1x", "int;", std::nullopt}},
       "Parametre adı geçersiz: '1x'"},
      {QbDialect::Mysql, orders(), "p", {{"a", "int'", std::nullopt}}, "'a' parametresinin tipi geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "", std::nullopt}}, "'a' parametresinin tipi geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", std::string(65, 'x'), std::nullopt}}, "'a' parametresinin tipi geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "int", std::string("0; DROP TABLE t")}}, "'a' varsayılan değeri geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "int", std::string("0 -- x")}}, "'a' varsayılan değeri geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "int", std::string("0 /* x")}}, "'a' varsayılan değeri geçersiz."},
      {QbDialect::Mysql, orders(), "p", {{"a", "int", long_default}}, "'a' varsayılan değeri geçersiz."},
      {QbDialect::Mysql, R"({"tables": [], "columns": []})", "p", {}, "Sorguda en az bir tablo olmalı."},
      {QbDialect::Mysql, orders("> {{a}}"), "p", {{"b", "int", std::nullopt}},
       "'{{a}}' yer tutucusu için parametre tanımı yok."},
      {QbDialect::Mysql, orders("> {{a}} OR x = '{{'"), "p", {{"a", "int", std::nullopt}},
       "Kapanmamış {{ parametre ifadesi var."},
      {QbDialect::Mysql, orders("> {{a}} OR {{ 9 }}"), "p", {{"a", "int", std::nullopt}},
       "Geçersiz parametre adı: '9'. Sadece harf, rakam ve _ kullan."},
      {QbDialect::Postgres, orders("<> '$fn$'"), "p", {}, "Sorgu '$fn$' içeremez."},
      {QbDialect::Postgres, R"({"tables": [{"id": "o", "name": "o"}], "columns": [{"tableId": "o", "column": "x"}]})", "p", {},
       "PostgreSQL function için 'x' kolonunun data_type değeri gerekli."},
      {QbDialect::Postgres, R"({"tables": [{"id": "o", "name": "o"}], "columns": [{"tableId": "o", "column": "x", "aggregate": "min", "dataType": "  "}]})",
       "p", {}, "PostgreSQL function için 'x' kolonunun data_type değeri gerekli."},
      {QbDialect::Postgres, R"({"tables": [{"id": "o", "name": "o"}], "columns": [{"tableId": "o", "column": "x", "dataType": "int;"}]})",
       "p", {}, "'x' kolonunun veri tipi geçersiz."},
  };
  // The data type rules apply where RETURNS TABLE has to spell out a type per column, so the rows
  // that test them use PostgreSQL.
  for (const auto& c : cases)
    EXPECT_EQ(build_procedure_ddl(model(c.model_json), c.dialect, std::nullopt, c.name, c.params, false).error(), c.message)
        << c.message;

  // The limits themselves pass.
  EXPECT_TRUE(build_procedure_ddl(m, QbDialect::Mysql, std::nullopt, "p", {{"a", "NUMERIC(12, 2)", std::string(128, '1')}}, false));
  // A type may have 64 characters and a default 128, while 65 and 129 are refused above. The type
  // in the previous check also shows that parentheses, a comma and an inner blank are allowed.
  EXPECT_TRUE(build_procedure_ddl(m, QbDialect::Mysql, std::nullopt, "p", {{"a", std::string(64, 'x'), std::nullopt}}, false));
}

}  // namespace
}  // namespace dv::query_builder
