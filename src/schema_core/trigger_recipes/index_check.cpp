/*
 * Reports the columns a condition compares in other tables that no primary key or index of those
 * tables serves. The condition is cut into tokens and reduced to references, each distinct table
 * name is fetched through the caller's function, and the references are then checked against the
 * fetched definitions. A blank condition, or one without references, returns before anything is
 * fetched.
 */
#include "schema_core/trigger_recipes/index_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/trigger_recipes/condition_refs.h"

namespace dv::schema_core::trigger_recipes {

namespace {

// Of an index the first column alone counts: an index on (a, b) covers a but not b.
bool covers(const dv::db::TableDef& def, std::string_view column) {
  using dv::text::ascii_iequals;
  return std::any_of(def.columns.begin(), def.columns.end(),
                     [&](const auto& c) { return c.primary_key && ascii_iequals(c.name, column); }) ||
         std::any_of(def.indexes.begin(), def.indexes.end(),
                     [&](const auto& x) { return !x.columns.empty() && ascii_iequals(x.columns.front(), column); });
}

}  // namespace

dv::db::DbResult<std::vector<UnindexedReference>> unindexed_references(std::string_view condition,
                                                                       std::string_view own_table,
                                                                       const TableDefSource& fetch) {
  std::vector<UnindexedReference> out;
  if (dv::text::trim_white_space(condition).empty()) return out;
  const auto refs = compared_references(tokenize_condition(condition), own_table);
  if (refs.empty()) return out;

  std::set<std::string> names;
  for (const auto& r : refs) names.insert(r.table);
  std::map<std::string, dv::db::TableDef> defs;
  // The first failed fetch ends the whole check, and what was gathered so far is dropped.
  for (const auto& name : names) {
    auto def = fetch(name);
    if (!def) return dv::db::db_fail(std::move(def).error());
    if (def->columns.empty()) continue;
    // Keyed in lower case so that the lookup below finds the table whatever the letter case of the
    // reference.
    defs[dv::text::ascii_lower(name)] = std::move(*def);
  }
  for (const auto& r : refs) {
    const auto def = defs.find(dv::text::ascii_lower(r.table));
    if (def == defs.end() || covers(def->second, r.column)) continue;
    out.push_back({r.table, r.column});
  }
  return out;
}

}  // namespace dv::schema_core::trigger_recipes
