/*
 * Folds catalogue rows into foreign keys by name, and spells a key's target relative to the
 * child's schema.
 */
#include "db/foreign_key_rows.h"

#include <algorithm>

namespace dv::db {

void add_foreign_key_row(std::vector<ForeignKeyDef>& keys, ForeignKeyRow row) {
  auto it = std::find_if(keys.begin(), keys.end(), [&](const ForeignKeyDef& k) { return k.name == row.name; });
  if (it == keys.end()) {
    ForeignKeyDef k;
    k.name = std::move(row.name);
    k.referenced_table = std::move(row.referenced_table);
    k.on_delete = std::move(row.on_delete);
    k.on_update = std::move(row.on_update);
    keys.push_back(std::move(k));
    // push_back may have moved the storage, so the iterator is taken anew.
    it = keys.end() - 1;
  }
  // Both lists grow together: entry i of one pairs with entry i of the other.
  it->columns.push_back(std::move(row.column));
  it->referenced_columns.push_back(std::move(row.referenced_column));
}

std::string referenced_table_name(const std::string& own_schema, const std::string& schema, std::string table) {
  if (schema == own_schema) return table;
  return schema + "." + table;
}

}  // namespace dv::db
