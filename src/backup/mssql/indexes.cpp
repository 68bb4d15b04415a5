/*
 * Rebuilds the CREATE INDEX and UNIQUE constraint statements of a database's tables or views. The
 * query gives one row per index column; build_mssql_indexes collects neighbouring rows into an
 * Index, has check judge each index once its last row is in, and lets statements_of render them
 * after the whole list has passed. An index that cannot be reproduced therefore fails the call
 * instead of being left out of the script.
 */
#include <fmt/format.h>

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/constraints.h"
#include "backup/mssql/names.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// The two column lists differ in form: keys holds finished fragments such as "[a] DESC", while
// included holds raw names that statements_of quotes.
struct Index {
  std::int64_t object_id = 0, index_id = 0;
  std::string schema, object, name, type_desc;
  bool unique = false, unique_constraint = false, disabled = false, has_filter = false;
  // Borrowed from a row of the query result, which must outlive the Index. Null when the cell has
  // no text.
  const std::string* filter = nullptr;
  std::int64_t fill_factor = 0;
  std::vector<std::string> keys, included;
};

// Needs a finished index, since an empty key list means nothing until all its column rows are
// read. statements_of relies on a pass.
dv::Expected<void> check(const Index& i) {
  // statements_of dereferences the filter whenever has_filter is set.
  if (i.has_filter && !i.filter) return Fail{fmt::format("{}.{} filtre koşulu alınamadı.", i.schema, i.name)};
  // Other kinds, such as XML or columnstore indexes, need a different syntax from the one
  // statements_of writes.
  if (i.type_desc != "CLUSTERED" && i.type_desc != "NONCLUSTERED")
    return Fail{fmt::format(
        "{}.{} indeks türü ({}) henüz desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu.", i.schema,
        i.name, i.type_desc)};
  if (i.keys.empty()) return Fail{fmt::format("{}.{} indeksi için anahtar kolon metaverisi boş.", i.schema, i.name)};
  // The constraint branch of statements_of writes no DISABLE, so the constraint would come back
  // enabled.
  if (i.unique_constraint && i.disabled)
    return Fail{fmt::format("{}.{} devre dışı UNIQUE constraint yedeklenemiyor.", i.schema, i.name)};
  return {};
}

void statements_of(const Index& i, std::vector<std::string>& out) {
  const std::string target = quote_mssql_qualified(i.schema, i.object);
  const std::string n = db::quote_identifier_by_family(db::ServerFlavour::Mssql, i.name);
  const std::string keys = dv::text::join_texts(i.keys, ", ");
  // The server builds the index behind a UNIQUE constraint itself, so the constraint is what gets
  // recreated; a plain unique index would lose its constraint status.
  if (i.unique_constraint) {
    out.push_back(fmt::format("ALTER TABLE {} ADD CONSTRAINT {} UNIQUE {} ({});", target, n, i.type_desc, keys));
    return;
  }
  const std::string include =
      i.included.empty() ? "" : " INCLUDE (" + dv::text::join_texts(quote_mssql_names(i.included), ", ") + ")";
  const std::string where = i.has_filter ? " WHERE " + *i.filter : "";
  // Zero, which also stands for a missing or unreadable cell, writes no clause; 80 gives " WITH
  // (FILLFACTOR = 80)".
  const std::string fill = i.fill_factor > 0 ? fmt::format(" WITH (FILLFACTOR = {})", i.fill_factor) : "";
  out.push_back(fmt::format("CREATE {}{} INDEX {} ON {} ({}){}{}{};", i.unique ? "UNIQUE " : "", i.type_desc, n, target,
                            keys, include, where, fill));
  // CREATE INDEX leaves the index enabled, so the disabling has to follow it.
  if (i.disabled) out.push_back(fmt::format("ALTER INDEX {} ON {} DISABLE;", n, target));
}

}  // namespace

dv::Expected<std::vector<std::string>> build_mssql_indexes(const MssqlCatalog& catalog, char object_type) {
  // Index id 0 is a heap and is filtered out. The sort keeps each index's rows together, key
  // columns first in key order and included columns after them, which the loop below needs.
  auto r = catalog.query(fmt::format(
      "SELECT i.object_id, i.index_id, s.name, o.name, i.name, i.type_desc, i.is_unique, i.is_unique_constraint, "
      "i.is_primary_key, i.is_disabled, i.has_filter, i.filter_definition, i.fill_factor, ic.key_ordinal, "
      "ic.is_included_column, c.name, ic.is_descending_key FROM {0}.sys.indexes i JOIN {0}.sys.objects o ON "
      "o.object_id = i.object_id JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id JOIN {0}.sys.index_columns ic ON "
      "ic.object_id = i.object_id AND ic.index_id = i.index_id JOIN {0}.sys.columns c ON c.object_id = ic.object_id "
      "AND c.column_id = ic.column_id WHERE o.type = '{1}' AND o.is_ms_shipped = 0 AND i.index_id > 0 AND "
      "i.is_primary_key = 0 ORDER BY i.object_id, i.index_id, CASE WHEN ic.is_included_column = 1 THEN 1 ELSE 0 END, "
      "ic.key_ordinal, ic.index_column_id",
      catalog.qualifier(), object_type));
  if (!r) return Fail{"MSSQL indeks metaverisi alınamadı: " + r.error().message()};
  std::vector<Index> indexes;
  for (const auto& row : r->rows) {
    const auto object_id = row.empty() ? std::nullopt : cell_to_i64(row[0]);
    if (!object_id) return Fail{std::string("MSSQL indeks tablo kimliği okunamadı.")};
    const auto index_id = row.size() > 1 ? cell_to_i64(row[1]) : std::nullopt;
    if (!index_id) return Fail{std::string("MSSQL indeks kimliği okunamadı.")};
    // Index ids repeat from table to table, so both ids must match: (5, 2) followed by (6, 2)
    // starts a new index.
    const bool starts = indexes.empty() || indexes.back().object_id != *object_id || indexes.back().index_id != *index_id;
    // The index before is complete: it stops the list before later rows are read.
    if (starts && !indexes.empty())
      if (auto c = check(indexes.back()); !c) return Fail{std::move(c).error()};
    for (std::size_t i : {2, 3, 4, 5})
      if (!text_at(row, i)) return Fail{std::string("MSSQL indeks metaverisi eksik.")};
    const std::string* column = text_at(row, 15);
    if (!column) return Fail{std::string("MSSQL indeks kolonu okunamadı.")};
    if (starts) {
      Index x;
      x.object_id = *object_id;
      x.index_id = *index_id;
      x.schema = *text_at(row, 2);
      x.object = *text_at(row, 3);
      x.name = *text_at(row, 4);
      x.type_desc = *text_at(row, 5);
      x.unique = flag_at(row, 6);
      x.unique_constraint = flag_at(row, 7);
      x.disabled = flag_at(row, 9);
      x.has_filter = flag_at(row, 10);
      x.filter = text_at(row, 11);
      x.fill_factor = row.size() > 12 ? cell_to_i64(row[12]).value_or(0) : 0;
      indexes.push_back(std::move(x));
    }
    Index& x = indexes.back();
    // An included column has no sort direction, so only key columns get ASC or DESC.
    if (flag_at(row, 14)) x.included.push_back(*column);
    else
      x.keys.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mssql, *column) +
                       (flag_at(row, 16) ? " DESC" : " ASC"));
  }
  // No later row follows the last index to trigger its check in the loop.
  if (!indexes.empty())
    if (auto c = check(indexes.back()); !c) return Fail{std::move(c).error()};
  std::vector<std::string> out;
  for (const auto& x : indexes) statements_of(x, out);
  return out;
}

}  // namespace dv::backup
