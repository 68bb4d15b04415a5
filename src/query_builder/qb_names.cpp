/*
 * Builds the quoted table names and the result column names for the query builder's SQL, and
 * indents blocks of that SQL. Quoting goes through one path: quoting_family maps the dialect to a
 * server flavour, and qualified_qb_name passes that flavour to the shared quoting function. Output
 * names come from one rule in output_column_name, which output_column_names applies to the columns
 * marked for output. The functions keep no state and can be called in any order.
 */
#include "query_builder/qb_names.h"

#include "core/json/record.h"
#include "core/text/blank.h"
#include "db/quoting/quoting.h"

namespace dv::query_builder {

// MySQL and MariaDB keep separate flavours here, although the catalog texts treat them as one.
dv::db::ServerFlavour quoting_family(QbDialect dialect) {
  switch (dialect) {
    case QbDialect::Mysql: return dv::db::ServerFlavour::Mysql;
    case QbDialect::Mariadb: return dv::db::ServerFlavour::Mariadb;
    case QbDialect::Mssql: return dv::db::ServerFlavour::Mssql;
    case QbDialect::Sqlite: return dv::db::ServerFlavour::Sqlite;
    case QbDialect::Postgres:
    case QbDialect::Oracle: break;
  }
  // Serves PostgreSQL and Oracle, which leave the switch by break, and also a value outside the
  // enum.
  return dv::db::ServerFlavour::Postgresql;
}

std::string qualified_qb_name(QbDialect dialect, const std::optional<std::string>& schema, std::string_view name) {
  // A missing schema and one of blanks only are treated alike, so an empty schema field does not
  // produce an empty quoted part before the dot. The two parts are quoted separately and the dot
  // is added between them; quoting the joined text would make it a single identifier.
  if (schema && !dv::text::is_blank(*schema))
    return db::quote_identifier_by_family(quoting_family(dialect), dv::text::trim(*schema)) + "." +
           db::quote_identifier_by_family(quoting_family(dialect), name);
  return db::quote_identifier_by_family(quoting_family(dialect), name);
}

std::string output_column_name(const SelectColumn& column) {
  // The blank test comes first so that an alias of spaces falls through to the rules below instead
  // of giving an empty name.
  if (column.alias && !dv::text::is_blank(*column.alias)) return std::string(dv::text::trim(*column.alias));
  // The prefix is the aggregate's JSON text, so count_distinct over the column id is named
  // count_distinct_id. Changing a text in the model's AggregateFn table also changes these names.
  if (column.aggregate) return std::string(dv::json::enum_text(*column.aggregate)) + "_" + column.column;
  return column.column;
}

// Keeps the order of the model's columns and skips those with output off, so positions here can
// differ from positions in the input. Repeated names are kept: id taken from two tables without
// aliases gives "id" twice.
std::vector<std::string> output_column_names(const std::vector<SelectColumn>& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns)
    if (c.output) names.push_back(output_column_name(c));
  return names;
}

// With a width of 2, "a\r\nb\n" becomes "  a\n  b": the first pass ends at the line feed at 2,
// drops the carriage return and moves to 3; the second ends at 4 and moves to 5, the size, which
// stops the loop. Empty text gives an empty result, without blanks.
std::string indent_lines(std::string_view text, std::size_t width) {
  std::string out;
  // Room for the indentation of eight lines; longer texts still work, since the string grows as
  // needed.
  out.reserve(text.size() + width * 8);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Only a carriage return directly before a line feed belongs to the break. One at the very end
    // of the text, with no line feed after it, is kept as part of the line.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The separator goes in front of each line but the first, which is why no line feed is left at
    // the end. An empty line inside the text still gets its blanks.
    if (at > 0) out += '\n';
    out.append(width, ' ');
    out += line;
    // On the last line the position becomes the size and ends the loop; adding 1 to npos instead
    // would wrap to 0 and start over.
    at = last ? end : end + 1;
  }
  return out;
}

}  // namespace dv::query_builder
