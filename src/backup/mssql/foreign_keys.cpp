/*
 * Turns the foreign keys of one database into T-SQL, either guarded drops or statements that add
 * them again. The catalog query returns one row per key column, sorted by key and column position;
 * read_foreign_keys folds neighbouring rows of one key into a ForeignKey, and
 * build_mssql_foreign_keys renders the keys in that order. Both modes start from the same reading,
 * so drops and adds cover the same keys as long as the catalog does not change between the two
 * calls. An unreadable row ends the work with an error and no partial list.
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

// One key gathered from its column rows. columns[i] references ref_columns[i], so both vectors
// must grow together.
struct ForeignKey {
  std::int64_t id = 0;
  std::string name, schema, table, ref_schema, ref_table, on_delete, on_update;
  std::vector<std::string> columns, ref_columns;
  bool not_trusted = false, disabled = false, not_for_replication = false;
};

// CASCADE, SET_NULL and SET_DEFAULT; NO_ACTION is the default and says nothing.
std::string action_clause(std::string_view verb, const std::string& action) {
  // Other text, also the empty string left by a missing action cell, gives no clause. SET_NULL
  // with the verb DELETE gives " ON DELETE SET NULL".
  if (action != "CASCADE" && action != "SET_NULL" && action != "SET_DEFAULT") return {};
  std::string words = action;
  for (char& c : words)
    if (c == '_') c = ' ';
  return fmt::format(" ON {} {}", verb, words);
}

dv::Expected<std::vector<ForeignKey>> read_foreign_keys(const MssqlCatalog& catalog) {
  // The grouping below relies on this ORDER BY: rows of one key must be neighbours, and
  // constraint_column_id keeps the columns of a composite key in their declared order.
  auto r = catalog.query(fmt::format(
      "SELECT fk.object_id, fk.name, ps.name, pt.name, pc.name, rs.name, rt.name, rc.name, "
      "fk.delete_referential_action_desc, fk.update_referential_action_desc, fkc.constraint_column_id, "
      "fk.is_not_trusted, fk.is_disabled, fk.is_not_for_replication FROM {0}.sys.foreign_keys fk JOIN "
      "{0}.sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id JOIN {0}.sys.tables pt ON "
      "pt.object_id = fk.parent_object_id JOIN {0}.sys.schemas ps ON ps.schema_id = pt.schema_id JOIN {0}.sys.columns "
      "pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id JOIN {0}.sys.tables rt ON "
      "rt.object_id = fk.referenced_object_id JOIN {0}.sys.schemas rs ON rs.schema_id = rt.schema_id JOIN "
      "{0}.sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id ORDER "
      "BY fk.object_id, fkc.constraint_column_id",
      catalog.qualifier()));
  if (!r) return Fail{"Foreign key metaverisi alınamadı: " + r.error().message()};
  std::vector<ForeignKey> keys;
  for (const auto& row : r->rows) {
    const auto id = row.empty() ? std::nullopt : cell_to_i64(row[0]);
    if (!id) return Fail{std::string("Foreign key kimliği okunamadı.")};
    // Tested here because these cells are dereferenced below without another look. The two action
    // cells are not in the list and may be missing.
    for (std::size_t i : {1, 2, 3, 5, 6})
      if (!text_at(row, i)) return Fail{std::string("Foreign key metaverisi eksik.")};
    const std::string* column = text_at(row, 4);
    if (!column) return Fail{std::string("Foreign key kaynak kolonu okunamadı.")};
    const std::string* ref_column = text_at(row, 7);
    if (!ref_column) return Fail{std::string("Foreign key hedef kolonu okunamadı.")};
    // Only the last key is compared. Rows with ids 7, 7, 9 give two keys, the first with two
    // column pairs.
    if (keys.empty() || keys.back().id != *id) {
      ForeignKey k;
      k.id = *id;
      k.name = *text_at(row, 1);
      k.schema = *text_at(row, 2);
      k.table = *text_at(row, 3);
      k.ref_schema = *text_at(row, 5);
      k.ref_table = *text_at(row, 6);
      if (const std::string* a = text_at(row, 8)) k.on_delete = *a;
      if (const std::string* a = text_at(row, 9)) k.on_update = *a;
      k.not_trusted = flag_at(row, 11);
      k.disabled = flag_at(row, 12);
      k.not_for_replication = flag_at(row, 13);
      keys.push_back(std::move(k));
    }
    keys.back().columns.push_back(*column);
    keys.back().ref_columns.push_back(*ref_column);
  }
  return keys;
}

}  // namespace

dv::Expected<std::vector<std::string>> build_mssql_foreign_keys(const MssqlCatalog& catalog, ForeignKeyMode mode) {
  auto keys = read_foreign_keys(catalog);
  if (!keys) return Fail{std::move(keys).error()};
  std::vector<std::string> out;
  for (const auto& k : *keys) {
    const std::string s = db::quote_identifier_by_family(db::ServerFlavour::Mssql, k.schema),
                      t = db::quote_identifier_by_family(db::ServerFlavour::Mssql, k.table),
                      n = db::quote_identifier_by_family(db::ServerFlavour::Mssql, k.name);
    if (mode == ForeignKeyMode::Drop) {
      // The guard lets the script run where the key or its table does not exist. Names appear
      // there as string literals and in the ALTER as identifiers, hence the two kinds of quoting.
      out.push_back(fmt::format(
          "IF EXISTS (SELECT 1 FROM {}.sys.foreign_keys WHERE name = {} AND parent_object_id = OBJECT_ID({})) ALTER "
          "TABLE {}.{} DROP CONSTRAINT {};",
          catalog.qualifier(), db::quote_literal_doubled(db::ServerFlavour::Mssql, k.name, true),
          db::quote_literal_doubled(db::ServerFlavour::Mssql, quote_mssql_qualified(k.schema, k.table), true), s, t,
          n));
      continue;
    }
    // WITH CHECK validates the rows already loaded, while WITH NOCHECK adds a key that was
    // untrusted in the source without failing on rows that violate it.
    out.push_back(fmt::format(
        "ALTER TABLE {}.{} {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {}.{} ({}){}{}{};", s, t,
        k.not_trusted ? "WITH NOCHECK" : "WITH CHECK", n, dv::text::join_texts(quote_mssql_names(k.columns), ", "),
        db::quote_identifier_by_family(db::ServerFlavour::Mssql, k.ref_schema),
        db::quote_identifier_by_family(db::ServerFlavour::Mssql, k.ref_table),
        dv::text::join_texts(quote_mssql_names(k.ref_columns), ", "), action_clause("DELETE", k.on_delete),
        action_clause("UPDATE", k.on_update), k.not_for_replication ? " NOT FOR REPLICATION" : ""));
    // A newly added key is enabled, so a disabled one needs this second statement, placed after
    // its ADD.
    if (k.disabled) out.push_back(fmt::format("ALTER TABLE {}.{} NOCHECK CONSTRAINT {};", s, t, n));
  }
  return out;
}

}  // namespace dv::backup
