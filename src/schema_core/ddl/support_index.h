// The index a plan adds for a foreign key that no index serves, so that the
// server need not scan the child table for each change of a parent row.
#pragma once

#include <string>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// True when the primary key or an index of TABLE other than SKIP leads with
// the key's first column.
bool foreign_key_served(const Table& table, const ForeignKey& fk, const Index* skip = nullptr);

// The key's support index: "IX_{table}_{columns joined by _}" fitted to the
// dialect's identifier limit, on the key's columns, plain.
Index fk_support_index(const Table& table, const ForeignKey& fk, const DialectRules& rules);

}  // namespace dv::schema_core
