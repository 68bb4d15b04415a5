// The passes after the columns: keys and indexes, foreign keys, checks and
// table options, each adding only to tables the columns pass registered.
#pragma once

#include "db/records.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_live/catalog_tables.h"

namespace dv::schema_live {

void read_catalog_indexes(TableRegistry& registry, const schema_core::DialectRules& rules,
                          const db::QueryResult& result);
void read_catalog_foreign_keys(TableRegistry& registry, const schema_core::DialectRules& rules,
                               const db::QueryResult& result);
void read_catalog_checks(TableRegistry& registry, const schema_core::DialectRules& rules,
                         const db::QueryResult& result);
void read_catalog_table_options(TableRegistry& registry, const schema_core::DialectRules& rules,
                                const db::QueryResult& result);

// PostgreSQL's one-letter referential action as its words.
std::optional<std::string> pg_fk_action(const std::optional<std::string>& code);

}  // namespace dv::schema_live
