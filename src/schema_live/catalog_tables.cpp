/*
 * Builds tables under keys derived from their names and turns them into ordered output. Rows reach
 * their table through table_entry, whose key and id come from the same pair of schema and name,
 * while native types and foreign key actions are brought to one spelling. At the end
 * sort_table_parts orders the parts of a table and collect_tables moves the tables out of the
 * registry.
 */
#include "schema_live/catalog_tables.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"

namespace dv::schema_live {

namespace sc = dv::schema_core;

std::string table_key(const std::optional<std::string>& schema, std::string_view name) {
  if (schema && !schema->empty()) return *schema + "." + std::string(name);
  return std::string(name);
}

std::string table_id(const std::optional<std::string>& schema, std::string_view name) {
  return "tbl:" + table_key(schema, name);
}

// Id, name and schema are set on the first call for a key and left alone later. The reference
// survives the adding of other tables, since a map does not move its elements, but not
// collect_tables, which clears the registry.
sc::Table& table_entry(TableRegistry& registry, const std::optional<std::string>& schema, std::string_view name) {
  auto [it, inserted] = registry.try_emplace(table_key(schema, name));
  if (inserted) {
    it->second.id = table_id(schema, name);
    it->second.name = std::string(name);
    it->second.schema = schema;
  }
  return it->second;
}

namespace {

void erase_all(std::string& s, std::string_view what) {
  // The search goes on where the cut closed up. WHAT must not be empty, or it would match at the
  // same place forever.
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

NativeType map_native_type(const sc::DialectRules& rules, std::string_view native, bool strip_unsigned) {
  std::string t(text::trim(native));
  if (strip_unsigned) {
    erase_all(t, " unsigned");
    erase_all(t, " UNSIGNED");
  }
  std::string portable = rules.portable_type_text(t);
  if (portable.starts_with("raw:")) return {std::move(portable), std::string(rules.name())};
  return {std::move(portable), std::nullopt};
}

std::optional<std::string> normalize_fk_action(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out(text::trim(*text));
  for (char& c : out) c = c == '_' ? ' ' : text::ascii_upper(c);
  return out;
}

std::vector<sc::Table> collect_tables(TableRegistry& registry) {
  std::vector<sc::Table> out;
  out.reserve(registry.size());
  for (auto& [key, table] : registry) out.push_back(std::move(table));
  registry.clear();
  return out;
}

void sort_table_parts(sc::Table& table, bool sort_keys_and_indexes) {
  auto by = [](auto member) { return [member](const auto& a, const auto& b) { return a.*member < b.*member; }; };
  std::stable_sort(table.columns.begin(), table.columns.end(), by(&sc::Column::name));
  if (!sort_keys_and_indexes) return;
  // An index without a name sorts as an empty text, so before the named ones.
  std::stable_sort(table.indexes.begin(), table.indexes.end(),
                   [](const sc::Index& a, const sc::Index& b) { return a.name.value_or("") < b.name.value_or(""); });
  std::stable_sort(table.foreign_keys.begin(), table.foreign_keys.end(), by(&sc::ForeignKey::id));
  std::stable_sort(table.check_constraints.begin(), table.check_constraints.end(), by(&sc::CheckConstraint::id));
}

}  // namespace dv::schema_live
