// A table's CREATE TABLE, rebuilt column by column from the catalog.
#include <fmt/format.h>

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "backup/mssql/script_tables.h"
#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// A short row, a NULL or an unreadable number all give 0, which the callers read as "not set".
std::int64_t integer_or_zero(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? cell_to_i64(row[i]).value_or(0) : 0;
}

// Rebuilds the declared type from sys.columns, where max_length is in bytes and -1 means MAX.
// Types without a length, precision or scale branch, such as int, keep their name as it is.
std::string type_text(const dv::db::Row& row, const std::string& type) {
  const std::string lower = dv::text::ascii_lower(type);
  const std::int64_t length = integer_or_zero(row, 2);
  const std::int64_t precision = integer_or_zero(row, 3);
  const std::int64_t scale = integer_or_zero(row, 4);
  // 189 is the system type id of rowversion, which the catalog names timestamp. It comes first,
  // before the name decides anything.
  if (integer_or_zero(row, 12) == 189 || lower == "timestamp") return "rowversion";
  if (lower == "char" || lower == "varchar" || lower == "binary" || lower == "varbinary")
    return length == -1 ? type + "(MAX)" : fmt::format("{}({})", type, length);
  // These types take two bytes per declared character, so max_length 100 becomes nvarchar(50). The
  // test for -1 has to precede the division, since -1 / 2 is 0 in integer arithmetic.
  if (lower == "nchar" || lower == "nvarchar") return length == -1 ? type + "(MAX)" : fmt::format("{}({})", type, length / 2);
  if (lower == "decimal" || lower == "numeric") return fmt::format("{}({},{})", type, precision, scale);
  if (lower == "time" || lower == "datetime2" || lower == "datetimeoffset") return fmt::format("{}({})", type, scale);
  return type;
}

// Builds one column's line from a row of the query in create_table_statement. Cells are read by
// position, so a change to that SELECT list must be matched by the indexes here. A column that
// cannot be reproduced fails the table and is not left out.
dv::Expected<std::string> column_line(const MssqlTableInfo& t, const dv::db::Row& row) {
  const std::string* name = text_at(row, 0);
  if (!name) return Fail{std::string("Kolon adı okunamadı.")};
  const std::string* type = text_at(row, 1);
  if (!type) return Fail{std::string("Kolon türü okunamadı.")};
  if (flag_at(row, 14) || dv::text::ascii_iequals(*type, "sql_variant"))
    return Fail{fmt::format("{}.{} özel türü ({}) henüz desteklenmiyor; yedek veri kaybını önlemek için durduruldu.",
                            t.qualified(), *name, *type)};
  // Nonzero for xml bound to a schema collection; plain xml has 0 and passes.
  if (integer_or_zero(row, 15) != 0)
    return Fail{fmt::format(
        "{}.{} XML schema collection türü henüz desteklenmiyor; yedek veri kaybını önlemek için işlem durduruldu.",
        t.qualified(), *name)};
  const std::string quoted = db::quote_identifier_by_family(db::ServerFlavour::Mssql, *name);
  // Has to return before the type, identity and default parts, because a computed column is
  // declared by its expression alone, for example [total] AS ([a]*[b]) PERSISTED.
  if (flag_at(row, 9)) {
    const std::string* definition = text_at(row, 10);
    if (!definition) return Fail{fmt::format("{}.{} computed kolonunun tanımı alınamadı.", t.name, *name)};
    return fmt::format("    {} AS {}{}", quoted, *definition, flag_at(row, 11) ? " PERSISTED" : "");
  }
  std::string collate;
  const std::string* collation = text_at(row, 13);
  if (collation && (*type == "char" || *type == "nchar" || *type == "varchar" || *type == "nvarchar"))
    collate = " COLLATE " + db::quote_identifier_by_family(db::ServerFlavour::Mssql, *collation);
  std::string identity;
  if (flag_at(row, 6)) {
    if (!t.identity) return Fail{fmt::format("{}.{} IDENTITY seed/increment bilgisi alınamadı.", t.name, *name)};
    identity = fmt::format(" IDENTITY({},{})", t.identity->first, t.identity->second);
  }
  // An unreadable flag falls to NULL, the looser choice, so the column does not reject rows on
  // restore.
  const auto nullable = row.size() > 5 ? cell_to_i64(row[5]) : std::nullopt;
  const char* null_word = nullable && *nullable != 1 ? "NOT NULL" : "NULL";
  std::string default_clause;
  // The definition is placed as the catalog gives it, for example CONSTRAINT [DF_qty] DEFAULT
  // ((0)). Keeping the constraint's name lets later scripts that refer to it work on the restored
  // table.
  if (const std::string* definition = text_at(row, 7)) {
    const std::string* default_name = text_at(row, 8);
    default_clause =
        default_name ? fmt::format(" CONSTRAINT {} DEFAULT {}",
                                   db::quote_identifier_by_family(db::ServerFlavour::Mssql, *default_name), *definition)
                     : " DEFAULT " + *definition;
  }
  return fmt::format("    {} {}{}{} {}{}", quoted, type_text(row, *type), collate, identity, null_word,
                     default_clause);
}

}  // namespace

// Expects the table as read_table_catalog returns it. Column lines come first in column_id order,
// then the primary key as a last line, and all are joined with commas, so neither part writes its
// own separator.
dv::Expected<std::string> create_table_statement(const MssqlCatalog& catalog, const MssqlTableInfo& table) {
  // Defaults and computed definitions are LEFT JOINed so that a column with neither still yields
  // its row.
  auto r = catalog.query(fmt::format(
      "SELECT c.name, t.name, c.max_length, c.precision, c.scale, c.is_nullable, c.is_identity, "
      "COALESCE(dc.definition, OBJECT_DEFINITION(c.default_object_id)), COALESCE(dc.name, default_object.name), "
      "c.is_computed, cc.definition, cc.is_persisted, c.system_type_id, c.collation_name, t.is_user_defined, "
      "c.xml_collection_id FROM {0}.sys.columns c JOIN {0}.sys.types t ON c.user_type_id = t.user_type_id LEFT JOIN "
      "{0}.sys.default_constraints dc ON dc.object_id = c.default_object_id LEFT JOIN {0}.sys.objects default_object "
      "ON default_object.object_id = c.default_object_id AND dc.object_id IS NULL LEFT JOIN {0}.sys.computed_columns "
      "cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id WHERE c.object_id = OBJECT_ID({1}) ORDER BY "
      "c.column_id",
      catalog.qualifier(), table.name_literal()));
  if (!r) return Fail{r.error().message()};
  std::vector<std::string> lines;
  for (const auto& row : r->rows) {
    auto line = column_line(table, row);
    if (!line) return Fail{std::move(line).error()};
    lines.push_back(std::move(*line));
  }
  // If OBJECT_ID finds no table it returns NULL and the query matches nothing; stopping here
  // avoids a CREATE TABLE without columns.
  if (lines.empty()) return Fail{fmt::format("{} tablosunun kolon metaverisi boş.", table.qualified())};
  // The columns keep their key order, and CLUSTERED or NONCLUSTERED is spelled out because SQL
  // Server would otherwise choose by its own default: PRIMARY KEY NONCLUSTERED ([a], [b]).
  if (!table.pk_columns.empty())
    lines.push_back(fmt::format("    CONSTRAINT {} PRIMARY KEY {} ({})",
                                db::quote_identifier_by_family(db::ServerFlavour::Mssql, table.pk_name),
                                table.pk_clustered ? "CLUSTERED" : "NONCLUSTERED",
                                dv::text::join_texts(quote_mssql_names(table.pk_columns), ", ")));
  const std::string q = table.qualified();
  // 'U' limits the drop to a user table: a view of the same name is left alone, and the CREATE
  // TABLE then fails on it.
  return fmt::format("IF OBJECT_ID({}, 'U') IS NOT NULL DROP TABLE {};\nCREATE TABLE {} (\n{}\n);",
                     table.name_literal(), q, q, dv::text::join_texts(lines, ",\n"));
}

}  // namespace dv::backup
