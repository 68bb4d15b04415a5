// Catalogues list a foreign key as one row per column pair; these gather the
// rows into keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/catalog_records.h"

namespace dv::db {

// One column pair of one key, with the key's target and rules.
struct ForeignKeyRow {
  std::string name;
  std::string column;
  std::string referenced_table;
  std::string referenced_column;
  std::optional<std::string> on_delete;
  std::optional<std::string> on_update;
};

// Appends the row's columns to the key of its name; a name not seen yet
// starts a key after the others, with the target and rules of this row.
void add_foreign_key_row(std::vector<ForeignKeyDef>& keys, ForeignKeyRow row);

// The referenced table as one text: the bare name within the child's own
// schema or database, else "schema.table", so that a key never seems to
// point at a same-named table of the child's schema.
std::string referenced_table_name(const std::string& own_schema, const std::string& schema, std::string table);

}  // namespace dv::db
