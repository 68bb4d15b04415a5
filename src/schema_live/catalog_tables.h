// What the catalog and SQLite mappers share: the table registry keyed by
// (schema.)name, the ids derived from names, type and action reading.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_live {

// Byte-wise key order, so that reading a database twice gives one order.
using TableRegistry = std::map<std::string, schema_core::Table>;

// "schema.name" for a non-empty schema, else the name.
std::string table_key(const std::optional<std::string>& schema, std::string_view name);
// "tbl:" + the table key.
std::string table_id(const std::optional<std::string>& schema, std::string_view name);

// The table of that key, made empty on first sight. SCHEMA is given only
// where the dialect keys tables by schema.
schema_core::Table& table_entry(TableRegistry& registry, const std::optional<std::string>& schema,
                                std::string_view name);

struct NativeType {
  std::string data_type;
  std::optional<std::string> raw_dialect;
};
// The portable type of a native type text; one without a portable form
// stays "raw:" with the dialect's name beside it.
NativeType map_native_type(const schema_core::DialectRules& rules, std::string_view native, bool strip_unsigned);

// Upper-cased with "_" as a space: NO_ACTION and no action give NO ACTION.
std::optional<std::string> normalize_fk_action(const std::optional<std::string>& text);

// The registry's tables in key order; the registry is left empty.
std::vector<schema_core::Table> collect_tables(TableRegistry& registry);

// Columns by name; foreign keys and checks by id, indexes by name, when asked.
void sort_table_parts(schema_core::Table& table, bool sort_keys_and_indexes);

}  // namespace dv::schema_live
