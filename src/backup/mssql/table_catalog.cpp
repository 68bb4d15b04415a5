// The table list with each table's keys and identity.
#include <fmt/format.h>

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "backup/mssql/script_tables.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// Fills the primary key fields and the row key from one query with a row per index column. Rows of
// an index are adjacent, so a change of index_id closes the previous one: for (1,a), (1,b), (2,c)
// the third row closes index 1 with {a, b}, and the call after the loop closes index 2 with {c}.
dv::Expected<void> read_keys(const MssqlCatalog& catalog, MssqlTableInfo& t) {
  // The sort puts the primary key first, which makes it the preferred row key, and key_ordinal
  // keeps composite keys in their declared order. key_ordinal > 0 leaves out included columns.
  // Filtered or disabled unique indexes are dropped because they do not prove uniqueness over all
  // rows; types 1 and 2 are clustered and nonclustered.
  auto r = catalog.query(fmt::format(
      "SELECT i.index_id, i.name, i.is_primary_key, i.is_unique, i.is_disabled, i.is_hypothetical, i.has_filter, "
      "i.type, c.name FROM {0}.sys.indexes i JOIN {0}.sys.index_columns ic ON ic.object_id = i.object_id AND "
      "ic.index_id = i.index_id JOIN {0}.sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
      "WHERE i.object_id = OBJECT_ID({1}) AND ic.key_ordinal > 0 AND (i.is_primary_key = 1 OR (i.is_unique = 1 AND "
      "i.is_disabled = 0 AND i.is_hypothetical = 0 AND i.has_filter = 0 AND i.type IN (1, 2))) ORDER BY "
      "i.is_primary_key DESC, i.index_id, ic.key_ordinal",
      catalog.qualifier(), t.name_literal()));
  if (!r) return Fail{fmt::format("{}.{} indeks metaverisi alınamadı: {}", t.schema, t.name, r.error().message())};
  std::optional<std::int64_t> current;
  std::vector<std::string> columns;
  bool key_set = false;
  // A finished index, by its first row and the columns gathered.
  auto close = [&](const dv::db::Row& first) {
    const std::int64_t type = first.size() > 7 ? cell_to_i64(first[7]).value_or(0) : 0;
    if (flag_at(first, 2)) {
      t.pk_columns = columns;
      // The loop below checks the name before a row can become first, so text_at is not null here.
      t.pk_name = *text_at(first, 1);
      t.pk_clustered = type == 1;
    }
    // Tested again here because the query returns a primary key even when it is disabled: it still
    // goes into the CREATE TABLE, but the row key then comes from the next usable index, if there
    // is one.
    const bool usable = flag_at(first, 3) && !flag_at(first, 4) && !flag_at(first, 5) && !flag_at(first, 6) &&
                        (type == 1 || type == 2);
    if (usable && !key_set) {
      t.key_columns = columns;
      key_set = true;
    }
  };
  const dv::db::Row* first = nullptr;
  for (const auto& row : r->rows) {
    const auto id = row.empty() ? std::nullopt : cell_to_i64(row[0]);
    if (!id) return Fail{fmt::format("{}.{} indeks kimliği okunamadı.", t.schema, t.name)};
    if (!text_at(row, 1)) return Fail{fmt::format("{}.{} indeks adı okunamadı.", t.schema, t.name)};
    if (row.size() < 3 || !cell_to_i64(row[2])) return Fail{fmt::format("{}.{} PK işareti okunamadı.", t.schema, t.name)};
    const std::string* column = text_at(row, 8);
    if (!column) return Fail{fmt::format("{}.{} indeks kolonu okunamadı.", t.schema, t.name)};
    if (current != id) {
      if (first) close(*first);
      current = id;
      first = &row;
      // close has copied the columns by now, so the list can be reused for the next index.
      columns.clear();
    }
    columns.push_back(*column);
  }
  if (first) close(*first);
  return {};
}

// A table has at most one identity column, so the first row is enough. With no row, or a NULL
// value, identity stays unset, and column_line then refuses a column flagged as identity.
dv::Expected<void> read_identity(const MssqlCatalog& catalog, MssqlTableInfo& t) {
  // Both values are sql_variant in the catalog; as text they also survive when they exceed 64
  // bits, as a decimal identity can.
  auto r = catalog.query(fmt::format(
      "SELECT CONVERT(nvarchar(100), seed_value), CONVERT(nvarchar(100), increment_value) FROM "
      "{}.sys.identity_columns WHERE object_id = OBJECT_ID({})",
      catalog.qualifier(), t.name_literal()));
  if (!r) return Fail{fmt::format("{}.{} IDENTITY metaverisi alınamadı: {}", t.schema, t.name, r.error().message())};
  if (r->rows.empty()) return {};
  const std::string* seed = text_at(r->rows.front(), 0);
  const std::string* increment = text_at(r->rows.front(), 1);
  if (seed && increment) t.identity = std::make_pair(*seed, *increment);
  return {};
}

}  // namespace

std::string MssqlTableInfo::qualified() const { return quote_mssql_qualified(schema, name); }

// Quoted twice, brackets first and the string literal around them: table a'b in dbo gives
// N'[dbo].[a''b]'.
std::string MssqlTableInfo::name_literal() const {
  return db::quote_literal_doubled(db::ServerFlavour::Mssql, qualified(), true);
}

dv::Expected<std::vector<MssqlTableInfo>> read_table_catalog(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT s.name, t.name FROM {0}.sys.tables t JOIN {0}.sys.schemas s ON s.schema_id = t.schema_id WHERE "
      "t.is_ms_shipped = 0 ORDER BY s.name, t.name",
      catalog.qualifier()));
  if (!r) return Fail{r.error().message()};
  std::vector<MssqlTableInfo> tables;
  for (const auto& row : r->rows) {
    const std::string* schema = text_at(row, 0);
    const std::string* name = text_at(row, 1);
    if (!schema || !name) return Fail{std::string("Tablo/şema kataloğundan beklenen adlar okunamadı.")};
    MssqlTableInfo t;
    t.schema = *schema;
    t.name = *name;
    tables.push_back(std::move(t));
  }
  // Both reads must be done before a table is used: create_table_statement needs the primary key
  // and identity, export_table_data the row key and identity. The first failure discards the whole
  // list.
  for (auto& t : tables) {
    if (auto k = read_keys(catalog, t); !k) return Fail{std::move(k).error()};
    if (auto i = read_identity(catalog, t); !i) return Fail{std::move(i).error()};
  }
  return tables;
}

}  // namespace dv::backup
