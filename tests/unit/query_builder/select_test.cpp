/*
 * Checks the SELECT text generated from a query model in six dialects, together with the messages
 * for models that are refused. Models are written as JSON, decoded by test::model and passed to
 * generate_select through select_text or refusal. Most comparisons cover the whole statement, so
 * clause order, line breaks and four-space indents are part of what is fixed here. The tests go
 * from one worked example through validation, join order, filters and limits to grouping and the
 * JSON output modes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_builder/generate.h"
#include "qb_test_model.h"

namespace dv::query_builder {
namespace {

using test::model;

// On a refusal it records a failure and returns empty text, so the caller's own comparison still
// runs and reports which statement was expected.
std::string select_text(std::string_view json, QbDialect d, bool for_view = false) {
  auto r = generate_select(model(json), d, for_view);
  // The message after the check is built only when the check fails, so error() is read only when
  // there is an error.
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::string();
}

// Mirror of select_text: a statement where a refusal was expected is recorded as a failure and
// printed.
std::string refusal(std::string_view json, QbDialect d, bool for_view = false) {
  auto r = generate_select(model(json), d, for_view);
  EXPECT_FALSE(r) << *r;
  return r ? std::string() : r.error();
}

TEST(QbSelect, WorkedExampleInEveryDialect) {
  struct Case {
    QbDialect dialect;
    const char* text;
  };
  // A filter on a plain column goes to WHERE and one on an aggregate to HAVING. The hidden status
  // column appears in WHERE alone, so it is neither selected nor grouped. HAVING and ORDER BY
  // repeat the SUM expression instead of its alias, including the ::numeric cast for PostgreSQL.
  // The limit of 50 becomes TOP, LIMIT or FETCH FIRST, and Oracle takes table aliases without AS.
  const Case cases[] = {
      {QbDialect::Mssql,
       "SELECT TOP (50)\n    [o].[id],\n    SUM([l].[amount]) AS [total]\nFROM [sales].[orders] AS [o]\n"
       "    LEFT JOIN [sales].[lines] AS [l] ON [o].[id] = [l].[order_id]\n    CROSS JOIN [notes]\n"
       "WHERE [o].[status] = 'open'\nGROUP BY [o].[id]\nHAVING SUM([l].[amount]) > 100\n"
       "ORDER BY SUM([l].[amount]) DESC"},
      {QbDialect::Mysql,
       "SELECT\n    `o`.`id`,\n    SUM(`l`.`amount`) AS `total`\nFROM `sales`.`orders` AS `o`\n"
       "    LEFT JOIN `sales`.`lines` AS `l` ON `o`.`id` = `l`.`order_id`\n    CROSS JOIN `notes`\n"
       "WHERE `o`.`status` = 'open'\nGROUP BY `o`.`id`\nHAVING SUM(`l`.`amount`) > 100\n"
       "ORDER BY SUM(`l`.`amount`) DESC\nLIMIT 50"},
      {QbDialect::Mariadb,
       "SELECT\n    `o`.`id`,\n    SUM(`l`.`amount`) AS `total`\nFROM `sales`.`orders` AS `o`\n"
       "    LEFT JOIN `sales`.`lines` AS `l` ON `o`.`id` = `l`.`order_id`\n    CROSS JOIN `notes`\n"
       "WHERE `o`.`status` = 'open'\nGROUP BY `o`.`id`\nHAVING SUM(`l`.`amount`) > 100\n"
       "ORDER BY SUM(`l`.`amount`) DESC\nLIMIT 50"},
      {QbDialect::Postgres,
       "SELECT\n    \"o\".\"id\",\n    SUM(\"l\".\"amount\")::numeric AS \"total\"\nFROM \"sales\".\"orders\" AS \"o\"\n"
       "    LEFT JOIN \"sales\".\"lines\" AS \"l\" ON \"o\".\"id\" = \"l\".\"order_id\"\n    CROSS JOIN \"notes\"\n"
       "WHERE \"o\".\"status\" = 'open'\nGROUP BY \"o\".\"id\"\nHAVING SUM(\"l\".\"amount\")::numeric > 100\n"
       "ORDER BY SUM(\"l\".\"amount\")::numeric DESC\nLIMIT 50"},
      {QbDialect::Sqlite,
       "SELECT\n    \"o\".\"id\",\n    SUM(\"l\".\"amount\") AS \"total\"\nFROM \"sales\".\"orders\" AS \"o\"\n"
       "    LEFT JOIN \"sales\".\"lines\" AS \"l\" ON \"o\".\"id\" = \"l\".\"order_id\"\n    CROSS JOIN \"notes\"\n"
       "WHERE \"o\".\"status\" = 'open'\nGROUP BY \"o\".\"id\"\nHAVING SUM(\"l\".\"amount\") > 100\n"
       "ORDER BY SUM(\"l\".\"amount\") DESC\nLIMIT 50"},
      {QbDialect::Oracle,
       "SELECT\n    \"o\".\"id\",\n    SUM(\"l\".\"amount\") AS \"total\"\nFROM \"sales\".\"orders\" \"o\"\n"
       "    LEFT JOIN \"sales\".\"lines\" \"l\" ON \"o\".\"id\" = \"l\".\"order_id\"\n    CROSS JOIN \"notes\"\n"
       "WHERE \"o\".\"status\" = 'open'\nGROUP BY \"o\".\"id\"\nHAVING SUM(\"l\".\"amount\") > 100\n"
       "ORDER BY SUM(\"l\".\"amount\") DESC\nFETCH FIRST 50 ROWS ONLY"},
  };
  for (const auto& c : cases) EXPECT_EQ(select_text(test::kWorkedExample, c.dialect), c.text);
}

// Tables a (orders) and b (lines), one column each unless the case says more.
constexpr const char* kTwoTables = R"("tables": [{"id": "a", "name": "orders"}, {"id": "b", "name": "lines"}])";

// Some models break several rules at once, and the expected message shows which check comes first.
// The second case has a blank table name, a repeated id and a column on an unknown table, and the
// blank name is what gets reported.
TEST(QbSelect, ValidationMessagesInTheirOrder) {
  struct Case {
    std::string json;
    QbDialect dialect;
    const char* message;
  };
  // Held as a std::string so that + can join it with the raw literals; two character pointers
  // cannot be added.
  const std::string two = kTwoTables;
  // Table aliases and output names are compared without regard to case, and the message quotes the
  // later of the two. The folding reaches beyond ASCII: ÇİZELGE in lower case has an i followed by
  // a combining dot and so clashes with the trimmed alias. A column on an unknown table is refused
  // even when it is hidden, and its name is quoted with its blanks.
  const Case cases[] = {
      {R"({"tables": [], "columns": []})", QbDialect::Mysql, "Sorguda en az bir tablo olmalı."},
      {R"({"tables": [{"id": "a", "name": "  "}, {"id": "a", "name": "t"}], "columns": [{"tableId": "zz", "column": ""}]})",
       QbDialect::Mysql, "Tablo adı boş olamaz."},
      {R"({"tables": [{"id": "a", "name": "t"}, {"id": "a", "name": "u"}], "columns": []})", QbDialect::Mysql,
       "Tablo kimliği tekrar ediyor: a"},
      {R"({"tables": [{"id": "a", "name": "orders"}, {"id": "b", "name": "orders"}], "columns": []})", QbDialect::Mysql,
       "'orders' takma adı birden fazla tabloda kullanılıyor. Aynı tabloyu iki kez eklediysen birine alias ver."},
      {R"({"tables": [{"id": "a", "name": "orders", "alias": "ORDERS"}, {"id": "b", "name": "orders"}], "columns": []})",
       QbDialect::Mysql,
       "'orders' takma adı birden fazla tabloda kullanılıyor. Aynı tabloyu iki kez eklediysen birine alias ver."},
      {R"({"tables": [{"id": "a", "name": "ÇİZELGE"}, {"id": "b", "name": "t", "alias": " çi̇zelge "}], "columns": []})",
       QbDialect::Mysql,
       "'çi̇zelge' takma adı birden fazla tabloda kullanılıyor. Aynı tabloyu iki kez eklediysen birine alias ver."},
      {R"({)" + two + R"(, "columns": [{"tableId": "x", "column": " amount ", "output": false}]})", QbDialect::Mysql,
       "Kolon bilinmeyen bir tabloya bağlı:  amount "},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": " * "}]})", QbDialect::Mysql,
       "Kolon adı boş veya '*' olamaz; (All Columns) için kolonları tek tek seç."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id", "output": false}]})", QbDialect::Mysql,
       "En az bir çıktı kolonu seçmelisin."},
      {R"({)" + two + R"(, "columns": []})", QbDialect::Mysql, "En az bir çıktı kolonu seçmelisin."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}, {"tableId": "b", "column": "ID"}]})",
       QbDialect::Mysql, "Çıktıda 'ID' adı tekrar ediyor. Kolonlardan birine alias ver."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}], "joins": [["j", "inner", "a", "id", "q", "x", "eq"]]})",
       QbDialect::Mysql, "Join çizgisi bilinmeyen bir tabloya bağlı."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}], "joins": [["j", "inner", "a", "id", "a", "x", "eq"]]})",
       QbDialect::Mysql, "Bir tablo kendi kendine bağlanamaz; self join için tabloyu ikinci kez ekle."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}], "joins": [["j", "full", "a", " ", "b", "x", "eq"]]})",
       QbDialect::Mysql, "Join kolonu boş olamaz."},
      {R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}], "joins": [["j", "full", "a", "id", "b", "x", "eq"]]})",
       QbDialect::Mariadb, "MySQL/MariaDB FULL JOIN desteklemez. LEFT veya RIGHT seç."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.json, c.dialect), c.message) << c.json;

  const std::string view_json = R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}], "outputMode": "json"})";
  EXPECT_EQ(refusal(view_json, QbDialect::Mssql, true),
            "SQL Server view içinde FOR JSON kullanılamaz. View için 'rows' modunu seç veya stored procedure kullan.");
  // The same model generates outside a view, so the refusal above hangs on the view flag and not
  // on the mode or dialect alone.
  EXPECT_FALSE(select_text(view_json, QbDialect::Mssql, false).empty());
  // Output names differ once an aggregate names one; a blank alias is none.
  EXPECT_EQ(select_text(R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"},
      {"tableId": "b", "column": "id", "aggregate": "count"}, {"tableId": "b", "column": "x", "alias": " "}]})",
                        QbDialect::Postgres),
            "SELECT\n    \"orders\".\"id\",\n    COUNT(\"lines\".\"id\") AS \"count_id\",\n    \"lines\".\"x\"\n"
            "FROM \"orders\"\n    CROSS JOIN \"lines\"\nGROUP BY \"orders\".\"id\", \"lines\".\"x\"");
  // The full join that MariaDB refuses above is accepted here. The ge operator becomes >=, and
  // since a line reaches the second table, no CROSS JOIN is added.
  EXPECT_EQ(select_text(R"({)" + two + R"(, "columns": [{"tableId": "a", "column": "id"}],
      "joins": [["j", "full", "a", "id", "b", "oid", "ge"]]})", QbDialect::Postgres),
            "SELECT\n    \"orders\".\"id\"\nFROM \"orders\"\n    FULL JOIN \"lines\" ON \"orders\".\"id\" >= \"lines\".\"oid\"");
}

// The one output column belongs to table id A, so the tables passed in must include that id or
// validation refuses the model.
std::string joined(const std::string& tables, const std::string& joins) {
  return R"({"tables": )" + tables + R"(, "columns": [{"tableId": "A", "column": "k"}], "joins": )" + joins + "}";
}
// Ids are capitals and names small letters, so an id written into the SQL by mistake would differ
// from the expected text.
constexpr const char* kABC = R"([{"id": "A", "name": "a"}, {"id": "B", "name": "b"}, {"id": "C", "name": "c"}])";

// The first table opens FROM. A line can add a table once its other end is already placed, and a
// table that no line can bring in enters as a CROSS JOIN, after which lines waiting on it become
// usable. In the first case A stands alone, b is crossed in, and only then can the B-C line add c.
TEST(QbSelect, JoinOrdering) {
  struct Case {
    const char* what;
    std::string tables, joins;
    const char* from;  // the text from FROM on
  };
  // A left line keeps the rows of the table it starts from. When it runs from C to A and A is
  // already placed, c is written after the JOIN keyword, so the keyword must turn to RIGHT to keep
  // the same rows; the ON condition is not reversed. In the last case the ids Ab and Abc share a
  // prefix, so matching has to use the whole id.
  const Case cases[] = {
      {"a table no line reaches comes in as CROSS JOIN first", kABC, R"([["j", "inner", "B", "x", "C", "y", "eq"]])",
       "FROM \"a\"\n    CROSS JOIN \"b\"\n    INNER JOIN \"c\" ON \"b\".\"x\" = \"c\".\"y\""},
      {"a line met before its tables are placed waits for a later pass", kABC,
       R"([["j", "inner", "B", "x", "C", "y", "eq"], ["k", "left", "A", "k", "B", "x", "lt"]])",
       "FROM \"a\"\n    LEFT JOIN \"b\" ON \"a\".\"k\" < \"b\".\"x\"\n    INNER JOIN \"c\" ON \"b\".\"x\" = \"c\".\"y\""},
      {"a left join drawn from the new table becomes RIGHT and keeps its sides", kABC,
       R"([["j", "left", "C", "x", "A", "k", "eq"]])",
       "FROM \"a\"\n    RIGHT JOIN \"c\" ON \"c\".\"x\" = \"a\".\"k\"\n    CROSS JOIN \"b\""},
      {"a right join drawn from the new table becomes LEFT", kABC, R"([["j", "right", "B", "x", "A", "k", "eq"]])",
       "FROM \"a\"\n    LEFT JOIN \"b\" ON \"b\".\"x\" = \"a\".\"k\"\n    CROSS JOIN \"c\""},
      {"A-B, B-C, A-C: the A-C condition joins C's ON part", kABC,
       R"([["1", "inner", "A", "k", "B", "x", "eq"], ["2", "inner", "B", "x", "C", "y", "eq"], ["3", "inner", "A", "k", "C", "z", "ne"]])",
       "FROM \"a\"\n    INNER JOIN \"b\" ON \"a\".\"k\" = \"b\".\"x\"\n"
       "    INNER JOIN \"c\" ON \"b\".\"x\" = \"c\".\"y\" AND \"a\".\"k\" <> \"c\".\"z\""},
      {"two lines between one pair: one clause, the first line's type", kABC,
       R"([["1", "inner", "A", "k", "B", "x", "eq"], ["2", "left", "B", "y", "A", "m", "le"]])",
       "FROM \"a\"\n    INNER JOIN \"b\" ON \"a\".\"k\" = \"b\".\"x\" AND \"b\".\"y\" <= \"a\".\"m\"\n    CROSS JOIN \"c\""},
      {"a full join stays full from either side",
       R"([{"id": "A", "name": "a"}, {"id": "Abc", "name": "b"}, {"id": "Ab", "name": "c"}])",
       R"([["1", "full", "Ab", "x", "Abc", "y", "gt"], ["2", "full", "Abc", "y", "A", "k", "eq"]])",
       "FROM \"a\"\n    FULL JOIN \"b\" ON \"b\".\"y\" = \"a\".\"k\"\n    FULL JOIN \"c\" ON \"c\".\"x\" > \"b\".\"y\""},
  };
  for (const auto& c : cases) {
    // The select list is the same column in each case, so only the part from FROM onward is
    // compared.
    const std::string text = select_text(joined(c.tables, c.joins), QbDialect::Sqlite);
    EXPECT_EQ(text.substr(text.find("FROM")), c.from) << c.what;
  }
}

TEST(QbSelect, PredicatesSortingAndLimits) {
  // Filters OR-ed per column, blanks dropped; the sort keys with ties in order.
  const std::string m = R"({"tables": [{"id": "t", "name": "t"}], "columns": [
      {"tableId": "t", "column": "x", "filter": " > 5 ", "orFilters": ["< 0", "   "], "sort": "asc", "sortOrder": 2},
      {"tableId": "t", "column": "y", "filter": "  ", "sort": "desc", "sortOrder": 1},
      {"tableId": "t", "column": "z", "orFilters": ["IS NULL"], "sort": "asc"},
      {"tableId": "t", "column": "w", "output": false, "sort": "desc", "sortOrder": 2}]})";
  // Sort orders are y 1, x 2, w 2 and z none, which gives y, x, w, z: equal orders keep column
  // order and a column without one comes last. The hidden w still sorts. Only x has two conditions
  // left after blanks are dropped, so only x gets parentheses; z has a single one from its
  // orFilters.
  EXPECT_EQ(select_text(m, QbDialect::Mssql),
            "SELECT\n    [t].[x],\n    [t].[y],\n    [t].[z]\nFROM [t]\nWHERE ([t].[x] > 5 OR [t].[x] < 0)\n"
            "  AND [t].[z] IS NULL\nORDER BY [t].[y] DESC, [t].[x] ASC, [t].[w] DESC, [t].[z] ASC");

  const std::string limited = R"({"tables": [{"id": "t", "name": "t"}], "distinct": true, "limit": 10,
      "columns": [{"tableId": "t", "column": "x", "sort": "asc"}]})";
  // TOP must follow DISTINCT in SQL Server, and it also makes ORDER BY legal inside a view, so the
  // view text on the next line is the same.
  EXPECT_EQ(select_text(limited, QbDialect::Mssql), "SELECT DISTINCT TOP (10)\n    [t].[x]\nFROM [t]\nORDER BY [t].[x] ASC");
  EXPECT_EQ(select_text(limited, QbDialect::Mssql, true), "SELECT DISTINCT TOP (10)\n    [t].[x]\nFROM [t]\nORDER BY [t].[x] ASC");
  // Oracle's row limit closes the statement after ORDER BY, where SQL Server's stands in the
  // select clause.
  EXPECT_EQ(select_text(limited, QbDialect::Oracle),
            "SELECT DISTINCT\n    \"t\".\"x\"\nFROM \"t\"\nORDER BY \"t\".\"x\" ASC\nFETCH FIRST 10 ROWS ONLY");

  const std::string unlimited = R"({"tables": [{"id": "t", "name": "t"}], "limit": null,
      "columns": [{"tableId": "t", "column": "x", "sort": "asc"}]})";
  // A null limit reads as no limit, so an ordinary statement gets neither TOP nor OFFSET.
  EXPECT_EQ(select_text(unlimited, QbDialect::Mssql), "SELECT\n    [t].[x]\nFROM [t]\nORDER BY [t].[x] ASC");
  // SQL Server rejects ORDER BY in a view that has no TOP or OFFSET; skipping zero rows satisfies
  // it without dropping any.
  EXPECT_EQ(select_text(unlimited, QbDialect::Mssql, true),
            "SELECT\n    [t].[x]\nFROM [t]\nORDER BY [t].[x] ASC\nOFFSET 0 ROWS");
  // Zero is written out as a real limit, so a test for a set limit must not treat 0 as none.
  EXPECT_EQ(select_text(R"({"tables": [{"id": "t", "name": "t"}], "limit": 0, "columns": [{"tableId": "t", "column": "x"}]})",
                        QbDialect::Mysql),
            "SELECT\n    `t`.`x`\nFROM `t`\nLIMIT 0");
}

// A grouped query wherever an aggregate stands: an aggregate used only in
// HAVING or ORDER BY groups the plain output columns as one in the list does.
TEST(QbSelect, GroupByWheneverTheStatementAggregates) {
  // The text is inserted right after the aggregate member of the hidden column, so it has to begin
  // with a comma.
  const auto with = [](const std::string& amount) {
    return R"({"tables": [{"id": "t", "name": "t"}], "columns": [{"tableId": "t", "column": "id"},
        {"tableId": "t", "column": "amount", "output": false, "aggregate": "sum")" + amount + "}]}";
  };
  // The sum is not selected, yet its filter puts it into HAVING, and id must then be grouped for
  // the statement to be valid.
  EXPECT_EQ(select_text(with(R"(, "filter": "> 100")"), QbDialect::Mariadb),
            "SELECT\n    `t`.`id`\nFROM `t`\nGROUP BY `t`.`id`\nHAVING SUM(`t`.`amount`) > 100");
  // Here the sum stands only in ORDER BY, which makes the statement an aggregate one just the
  // same.
  EXPECT_EQ(select_text(with(R"(, "sort": "desc")"), QbDialect::Postgres),
            "SELECT\n    \"t\".\"id\"\nFROM \"t\"\nGROUP BY \"t\".\"id\"\nORDER BY SUM(\"t\".\"amount\")::numeric DESC");
  // With blank filters and no sort the hidden sum is written nowhere, so nothing is grouped; a
  // GROUP BY here would merge rows that share an id.
  EXPECT_EQ(select_text(with(R"(, "filter": "  ", "orFilters": [""])"), QbDialect::Postgres),
            "SELECT\n    \"t\".\"id\"\nFROM \"t\"");
  // Every output column aggregated: HAVING without GROUP BY.
  EXPECT_EQ(select_text(R"({"tables": [{"id": "t", "name": "t"}], "columns": [
      {"tableId": "t", "column": "id", "aggregate": "count_distinct", "filter": "> 1"}]})", QbDialect::Sqlite),
            "SELECT\n    COUNT(DISTINCT \"t\".\"id\") AS \"count_distinct_id\"\nFROM \"t\"\n"
            "HAVING COUNT(DISTINCT \"t\".\"id\") > 1");
}

// A printf format with three slots in this order: the output mode, further members of the name
// column, and further members of the model.
constexpr const char* kOrdersJson = R"({"tables": [{"id": "a", "name": "orders"}], "outputMode": "%s",
    "columns": [{"tableId": "a", "column": "id"}, {"tableId": "a", "column": "name"%s}]%s})";

// Both extras follow a finished member, so a non-empty one must bring its own leading comma.
std::string orders_as(const char* mode, const char* name_extra = "", const char* model_extra = "") {
  char buf[512];
  // snprintf cuts the text at 511 characters, and a cut model would no longer decode, so keep the
  // extras short or enlarge the buffer.
  std::snprintf(buf, sizeof buf, kOrdersJson, mode, name_extra, model_extra);
  return buf;
}

TEST(QbSelect, JsonWrappers) {
  struct Case {
    QbDialect dialect;
    const char* mode;
    const char* text;
  };
  // The rows query is indented into a derived table and the outer SELECT builds an object from its
  // output names. SQL Server's json_array is the exception: it appends FOR JSON PATH to the plain
  // query. JSON_ARRAYAGG and json_agg give NULL over no rows, hence the COALESCE to an empty
  // array, while SQLite's json_group_array returns an empty array by itself. Oracle's FORMAT JSON
  // keeps the objects from being embedded as quoted strings.
  const Case cases[] = {
      {QbDialect::Mssql, "json",
       "SELECT (SELECT s.[id] AS [id], s.[name] AS [name] FOR JSON PATH, WITHOUT_ARRAY_WRAPPER) AS [json]\nFROM (\n"
       "    SELECT\n        [orders].[id],\n        [orders].[name]\n    FROM [orders]\n) AS s"},
      {QbDialect::Mssql, "json_array", "SELECT\n    [orders].[id],\n    [orders].[name]\nFROM [orders]\nFOR JSON PATH"},
      {QbDialect::Mysql, "json",
       "SELECT JSON_OBJECT('id', t.`id`, 'name', t.`name`) AS `json`\nFROM (\n"
       "    SELECT\n        `orders`.`id`,\n        `orders`.`name`\n    FROM `orders`\n) AS t"},
      {QbDialect::Mariadb, "json_array",
       "SELECT COALESCE(JSON_ARRAYAGG(JSON_OBJECT('id', t.`id`, 'name', t.`name`)), JSON_ARRAY()) AS `json`\nFROM (\n"
       "    SELECT\n        `orders`.`id`,\n        `orders`.`name`\n    FROM `orders`\n) AS t"},
      {QbDialect::Postgres, "json",
       "SELECT row_to_json(t) AS \"json\"\nFROM (\n    SELECT\n        \"orders\".\"id\",\n        \"orders\".\"name\"\n"
       "    FROM \"orders\"\n) AS t"},
      {QbDialect::Postgres, "json_array",
       "SELECT COALESCE(json_agg(row_to_json(t)), '[]'::json) AS \"json\"\nFROM (\n    SELECT\n"
       "        \"orders\".\"id\",\n        \"orders\".\"name\"\n    FROM \"orders\"\n) AS t"},
      {QbDialect::Sqlite, "json",
       "SELECT json_object('id', t.\"id\", 'name', t.\"name\") AS \"json\"\nFROM (\n    SELECT\n"
       "        \"orders\".\"id\",\n        \"orders\".\"name\"\n    FROM \"orders\"\n) AS t"},
      {QbDialect::Sqlite, "json_array",
       "SELECT json_group_array(json_object('id', t.\"id\", 'name', t.\"name\")) AS \"json\"\nFROM (\n    SELECT\n"
       "        \"orders\".\"id\",\n        \"orders\".\"name\"\n    FROM \"orders\"\n) AS t"},
      {QbDialect::Oracle, "json",
       "SELECT JSON_OBJECT('id' VALUE t.\"id\", 'name' VALUE t.\"name\") AS \"json\"\nFROM (\n    SELECT\n"
       "        \"orders\".\"id\",\n        \"orders\".\"name\"\n    FROM \"orders\"\n) t"},
      {QbDialect::Oracle, "json_array",
       "SELECT COALESCE(JSON_ARRAYAGG(JSON_OBJECT('id' VALUE t.\"id\", 'name' VALUE t.\"name\") FORMAT JSON), '[]') "
       "AS \"json\"\nFROM (\n    SELECT\n        \"orders\".\"id\",\n        \"orders\".\"name\"\n    FROM \"orders\"\n) t"},
  };
  for (const auto& c : cases) EXPECT_EQ(select_text(orders_as(c.mode), c.dialect), c.text) << c.mode;

  // Names holding the quote characters are written in both places.
  const auto first_line = [](const std::string& t) { return t.substr(0, t.find('\n')); };
  EXPECT_EQ(first_line(select_text(orders_as("json", R"(, "alias": "it's \\ ]x`")"), QbDialect::Mysql)),
            "SELECT JSON_OBJECT('id', t.`id`, 'it''s \\\\ ]x`', t.`it's \\ ]x```) AS `json`");
  // SQLite leaves the backslash alone in both places and doubles the double quote only in the
  // identifier.
  EXPECT_EQ(first_line(select_text(orders_as("json", R"(, "alias": "it's \\ ]x\"")"), QbDialect::Sqlite)),
            "SELECT json_object('id', t.\"id\", 'it''s \\ ]x\"', t.\"it's \\ ]x\"\"\") AS \"json\"");
  // SQL Server writes the name as an identifier twice and never as a string, so the closing
  // bracket is doubled in both.
  EXPECT_EQ(first_line(select_text(orders_as("json", R"(, "alias": "a]b")"), QbDialect::Mssql)),
            "SELECT (SELECT s.[id] AS [id], s.[a]]b] AS [a]]b] FOR JSON PATH, WITHOUT_ARRAY_WRAPPER) AS [json]");
  // A filter's own line break is indented with the rest.
  EXPECT_NE(select_text(orders_as("json", R"(, "filter": "= 'a'\nOR 1 = 1")"), QbDialect::Postgres)
                .find("    WHERE \"orders\".\"name\" = 'a'\n    OR 1 = 1\n) AS t"),
            std::string::npos);
}

// Inside the wrapper an ORDER BY needs a limit to hold: SQL Server refuses it
// otherwise and MySQL and MariaDB drop it.
TEST(QbSelect, OrderedJsonKeepsItsOrder) {
  const char* sorted = R"(, "sort": "desc")";
  // The wrapped query is a derived table, which falls under the same SQL Server rule as a view and
  // gets the same OFFSET.
  EXPECT_NE(select_text(orders_as("json", sorted), QbDialect::Mssql)
                .find("    ORDER BY [orders].[name] DESC\n    OFFSET 0 ROWS\n) AS s"),
            std::string::npos);
  // json_array is not wrapped on SQL Server, so its ORDER BY stands at the top level and needs no
  // OFFSET.
  EXPECT_EQ(select_text(orders_as("json_array", sorted), QbDialect::Mssql),
            "SELECT\n    [orders].[id],\n    [orders].[name]\nFROM [orders]\nORDER BY [orders].[name] DESC\nFOR JSON PATH");
  // The number is 2^64 - 1, the largest unsigned 64-bit value, so the clause keeps the ordering
  // without cutting off rows.
  for (QbDialect d : {QbDialect::Mysql, QbDialect::Mariadb})
    for (const char* mode : {"json", "json_array"})
      EXPECT_NE(select_text(orders_as(mode, sorted), d)
                    .find("    ORDER BY `orders`.`name` DESC\n    LIMIT 18446744073709551615\n) AS t"),
                std::string::npos)
          << mode;
  // A limit from the model already does that job, so it is written alone and the large one is not
  // added.
  EXPECT_NE(select_text(orders_as("json", sorted, R"(, "limit": 3)"), QbDialect::Mysql)
                .find("    ORDER BY `orders`.`name` DESC\n    LIMIT 3\n) AS t"),
            std::string::npos);
  // In rows mode there is no derived table, so the ordered query gets no limit of its own.
  EXPECT_EQ(select_text(orders_as("rows", sorted), QbDialect::Mysql),
            "SELECT\n    `orders`.`id`,\n    `orders`.`name`\nFROM `orders`\nORDER BY `orders`.`name` DESC");
  // PostgreSQL and SQLite get no added limit in the wrapper; the model sets none, so the word must
  // not occur anywhere in the text.
  EXPECT_EQ(select_text(orders_as("json", sorted), QbDialect::Postgres).find("LIMIT"), std::string::npos);
  EXPECT_EQ(select_text(orders_as("json_array", sorted), QbDialect::Sqlite).find("LIMIT"), std::string::npos);
}

}  // namespace
}  // namespace dv::query_builder
