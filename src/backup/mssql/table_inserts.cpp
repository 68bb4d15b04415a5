// A table's rows as one INSERT each, read in pages ordered by its row key.
#include <fmt/format.h>

#include "backup/mssql/names.h"
#include "backup/mssql/script_tables.h"
#include "backup/mssql/value_literals.h"
#include "core/text/join.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// The two lists run in parallel: millisecond[i] belongs to names[i], and the SELECT built from
// names gives row cell i the same position.
struct WritableColumns {
  std::vector<std::string> names;
  std::vector<bool> millisecond;  // datetime and smalldatetime take no finer literal
};

dv::Expected<WritableColumns> read_writable_columns(const MssqlCatalog& catalog, const MssqlTableInfo& t) {
  // Computed columns and rowversion (189) are left out because SQL Server generates their values
  // and rejects explicit ones in an INSERT.
  auto r = catalog.query(fmt::format(
      "SELECT c.name, t.name FROM {0}.sys.columns c JOIN {0}.sys.types t ON t.user_type_id = c.user_type_id WHERE "
      "c.object_id = OBJECT_ID({1}) AND c.is_computed = 0 AND c.system_type_id <> 189 ORDER BY c.column_id",
      catalog.qualifier(), t.name_literal()));
  if (!r) return Fail{fmt::format("{} yazılabilir kolon metaverisi alınamadı: {}", t.qualified(), r.error().message())};
  WritableColumns out;
  for (const auto& row : r->rows) {
    const std::string* name = text_at(row, 0);
    if (!name) continue;
    const std::string* type = text_at(row, 1);
    out.names.push_back(*name);
    out.millisecond.push_back(type && is_millisecond_datetime_type(*type));
  }
  if (out.names.empty()) return Fail{fmt::format("{} tablosunda yedeklenebilir kolon bulunamadı.", t.qualified())};
  return out;
}

// Turns one row into the text between the parentheses of VALUES, in cell order. A value without a
// literal form fails the export, with the column's name in the error, so no row is written with a
// gap.
dv::Expected<std::string> row_values(const MssqlTableInfo& t, const dv::db::QueryResult& page,
                                     const WritableColumns& columns, const dv::db::Row& row) {
  std::string values;
  for (std::size_t j = 0; j < row.size(); ++j) {
    const auto* text = std::get_if<std::string>(&row[j]);
    // Only text cells are rounded; a NULL in a datetime column goes straight to
    // mssql_value_literal.
    auto literal = text && j < columns.millisecond.size() && columns.millisecond[j]
                       ? mssql_value_literal(dv::db::CellValue(round_datetime_to_millis(*text)))
                       : mssql_value_literal(row[j]);
    if (!literal)
      return Fail{fmt::format("{}.{} kolonu: {}", t.qualified(),
                              j < page.columns.size() ? page.columns[j].name : std::string("bilinmeyen"),
                              literal.error())};
    if (j) values += ", ";
    values += *literal;
  }
  return values;
}

}  // namespace

// Writes one table's rows, with explicit identity values switched on around them where needed. The
// returned entry holds the number of rows actually written, unlike a catalog estimate.
dv::Expected<BackupTableEntry> export_table_data(const MssqlCatalog& catalog, ScriptOutput& out,
                                                 const MssqlTableInfo& table, std::size_t position,
                                                 std::size_t count) {
  if (out.job.cancelled()) return Fail{std::string(kS1Cancelled)};
  out.progress(table.entry_name(), fmt::format("Veri ({}/{})", position, count), 0);
  auto columns = read_writable_columns(catalog, table);
  if (!columns) return Fail{std::move(columns).error()};
  const std::string q = table.qualified();
  // Without this, SQL Server refuses the explicit identity values in the INSERTs.
  if (table.identity)
    if (auto w = out.write(fmt::format("SET IDENTITY_INSERT {} ON;\n", q)); !w) return Fail{std::move(w).error()};

  const std::string select =
      fmt::format("SELECT {} FROM {}", dv::text::join_texts(quote_mssql_names(columns->names), ", "), q);
  // Paging needs a unique order, or rows could repeat or go missing between pages, and a nonzero
  // size, since FETCH NEXT 0 ROWS is invalid. Otherwise the plain SELECT reads the table once.
  const bool paged = !table.key_columns.empty() && out.chunk_size != 0;
  const std::string order = dv::text::join_texts(quote_mssql_names(table.key_columns), ", ");
  std::uint64_t offset = 0;
  std::uint64_t rows = 0;
  for (;;) {
    // Cancellation is noticed between pages, so a page already fetched is written to its end
    // first.
    if (out.job.cancelled()) return Fail{std::string(kS1Cancelled)};
    const std::string sql =
        paged ? fmt::format("{} ORDER BY {} OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", select, order, offset,
                            out.chunk_size)
              : select;
    auto page = catalog.query(sql);
    if (!page) return Fail{fmt::format("{} verisi okunamadı: {}", q, page.error().message())};
    // The column list comes from the page itself, so it matches the cell order row_values follows.
    std::vector<std::string> names;
    for (const auto& c : page->columns) names.push_back(c.name);
    const std::string column_list = dv::text::join_texts(quote_mssql_names(names), ", ");
    for (const auto& row : page->rows) {
      auto values = row_values(table, *page, *columns, row);
      if (!values) return Fail{std::move(values).error()};
      auto w = out.write_counted(fmt::format("INSERT INTO {} ({}) VALUES ({});\n", q, column_list, *values));
      if (!w) return Fail{std::move(w).error()};
    }
    const std::uint64_t got = page->rows.size();
    offset += got;
    rows += got;
    // A short page is the last. With a chunk of 1000, 2500 rows come as 1000, 1000 and 500; with
    // 2000 rows, a third, empty page ends the loop. An unpaged read must stop after one pass, or
    // it would write the same rows again.
    if (!paged || got < out.chunk_size) break;
    out.progress(table.entry_name(), "Parça okundu", rows);
  }
  // A session can have this setting ON for one table at a time, so it must be OFF before the next
  // table with an identity.
  if (table.identity)
    if (auto w = out.write(fmt::format("SET IDENTITY_INSERT {} OFF;\n\n", q)); !w) return Fail{std::move(w).error()};

  // The flag reports a primary key, not a row key: a table paged by a unique index alone gets
  // false and no warning.
  BackupTableEntry entry{table.entry_name(), rows, !table.pk_columns.empty(), {}};
  if (table.key_columns.empty()) entry.warnings.push_back(std::string(kNoRowKeyWarning));
  return entry;
}

}  // namespace dv::backup
