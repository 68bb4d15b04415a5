/*
 * Reads a migration plan and its options from JSON texts and hands both to the apply engine; a
 * text that does not read returns its error here, before the engine or the session is touched.
 */
#include "schema_apply/migration_apply.h"

#include "schema_apply/apply_engine.h"
#include "schema_core/migration/apply_input.h"

namespace dv::schema_apply {

Expected<schema_core::ApplyReport> apply_migration_plan(EventSink& events, schema_live::SchemaSession& session,
                                                        const db::OptText& database, const std::string& migration_json,
                                                        const std::optional<std::string>& options_json) {
  auto input = schema_core::read_migration_apply_input(migration_json, options_json);
  if (!input) return unexpected(std::move(input).error());
  return execute_ddl_plan(events, session, database, input->plan, input->options);
}

}  // namespace dv::schema_apply
