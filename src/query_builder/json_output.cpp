/*
 * Wraps a finished SELECT in an outer statement that returns its rows as JSON. wrap_json_output
 * chooses the form by dialect and mode, while the helpers write the parts: a derived table and the
 * expressions that build an object from its columns. Both parts must use the same table alias,
 * which is s for SQL Server and t elsewhere.
 */
#include "query_builder/json_output.h"

#include "db/quoting/quoting.h"
#include "query_builder/params.h"
#include "query_builder/qb_names.h"

namespace dv::query_builder {
namespace {

std::string derived_table(std::string_view select_text, QbDialect dialect, std::string_view name) {
  std::string out = "FROM (\n" + indent_lines(select_text, 4) + "\n) ";
  if (dialect != QbDialect::Oracle) out += "AS ";
  out += name;
  return out;
}

// Writes name and value pairs: for a column id, Oracle gets 'id' VALUE t.id and the others 'id',
// t.id, with the identifier quoted.
std::string object_expression(const std::vector<std::string>& names, QbDialect dialect) {
  std::string out = dialect == QbDialect::Sqlite ? "json_object(" : "JSON_OBJECT(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += qb_text_literal(dialect, names[i]);
    out += dialect == QbDialect::Oracle ? " VALUE " : ", ";
    out += "t.";
    out += db::quote_identifier_by_family(quoting_family(dialect), names[i]);
  }
  out += ')';
  return out;
}

std::string mssql_items(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string q = db::quote_identifier_by_family(db::ServerFlavour::Mssql, names[i]);
    if (i) out += ", ";
    out += "s." + q + " AS " + q;
  }
  return out;
}

}  // namespace

std::string wrap_json_output(std::string_view select_text, const std::vector<std::string>& names, QbDialect dialect,
                             OutputMode mode) {
  // A mode other than JsonArray is treated as one object per row, so the caller must deal with
  // Rows itself.
  const bool array = mode == OutputMode::JsonArray;
  switch (dialect) {
    case QbDialect::Mysql:
    case QbDialect::Mariadb:
      // JSON_ARRAYAGG gives NULL over zero rows, and COALESCE turns that into an empty array.
      return (array ? "SELECT COALESCE(JSON_ARRAYAGG(" + object_expression(names, dialect) + "), JSON_ARRAY()) AS `json`\n"
                    : "SELECT " + object_expression(names, dialect) + " AS `json`\n") +
             derived_table(select_text, dialect, "t");
    case QbDialect::Mssql:
      if (array) return std::string(select_text) + "\nFOR JSON PATH";
      // The inner SELECT has no FROM, so it sees just the current row of s, and
      // WITHOUT_ARRAY_WRAPPER strips the brackets from its single object.
      return "SELECT (SELECT " + mssql_items(names) + " FOR JSON PATH, WITHOUT_ARRAY_WRAPPER) AS [json]\n" +
             derived_table(select_text, dialect, "s");
    case QbDialect::Postgres:
      return (array ? std::string("SELECT COALESCE(json_agg(row_to_json(t)), '[]'::json) AS \"json\"\n")
                    : std::string("SELECT row_to_json(t) AS \"json\"\n")) +
             derived_table(select_text, dialect, "t");
    case QbDialect::Sqlite:
      return (array ? "SELECT json_group_array(" + object_expression(names, dialect) + ") AS \"json\"\n"
                    : "SELECT " + object_expression(names, dialect) + " AS \"json\"\n") +
             derived_table(select_text, dialect, "t");
    case QbDialect::Oracle:
      break;
  }
  return (array ? "SELECT COALESCE(JSON_ARRAYAGG(" + object_expression(names, dialect) + " FORMAT JSON), '[]') AS \"json\"\n"
                : "SELECT " + object_expression(names, dialect) + " AS \"json\"\n") +
         derived_table(select_text, dialect, "t");
}

}  // namespace dv::query_builder
