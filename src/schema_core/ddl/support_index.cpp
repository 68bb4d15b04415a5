/*
 * Tests whether a foreign key's first column already leads the primary key or an index, and builds
 * an index on the key's columns, which would itself pass that test.
 */
#include "schema_core/ddl/support_index.h"

#include <algorithm>

#include "core/text/join.h"

namespace dv::schema_core {

namespace {

bool leads_with(const std::vector<std::string>& columns, const std::string& first) {
  return !columns.empty() && columns.front() == first;
}

}  // namespace

// SKIP is matched by address, so it must point into TABLE's own indexes; a key with no columns
// counts as served.
bool foreign_key_served(const Table& table, const ForeignKey& fk, const Index* skip) {
  if (fk.columns.empty()) return true;
  const std::string& first = fk.columns.front();
  if (table.primary_key && leads_with(table.primary_key->columns, first)) return true;
  return std::any_of(table.indexes.begin(), table.indexes.end(),
                     [&](const Index& ix) { return &ix != skip && leads_with(ix.columns, first); });
}

Index fk_support_index(const Table& table, const ForeignKey& fk, const DialectRules& rules) {
  Index support;
  support.id = "__fkidx_" + fk.id;
  support.name = rules.shorten_ident("IX_" + table.name + "_" + text::join_texts(fk.columns, "_"), rules.max_ident_len());
  support.columns = fk.columns;
  return support;
}

}  // namespace dv::schema_core
