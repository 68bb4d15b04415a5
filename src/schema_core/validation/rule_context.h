// What one run of the checker shares between its rule families.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"
#include "schema_core/validation/diagnostic.h"

namespace dv::schema_core {

// Carries the schema, the dialect's rules and the findings list through one checker run; it holds
// references only, so all three must outlive it.
struct RuleContext {
  const Schema& schema;
  const DialectRules& rules;
  std::vector<SchemaDiagnostic>& out;

  std::string_view dialect() const { return rules.name(); }
  // A name exactly at the limit passes; ident_len decides how length is measured.
  bool exceeds_limit(std::string_view ident) const { return rules.ident_len(ident) > rules.max_ident_len(); }
};

void check_key_rules(RuleContext& ctx, const Table& table);
void check_orphan_tables(RuleContext& ctx);
void check_mysql_family(RuleContext& ctx);
void check_sqlite_family(RuleContext& ctx);
void check_postgres_family(RuleContext& ctx);

}  // namespace dv::schema_core
