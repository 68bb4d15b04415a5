#include "schema_live/live_diff.h"

#include "schema_core/migration/schema_diff.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"

namespace dv::schema_live {

Expected<std::string> diff_with_live_schema(SchemaSession& session, const db::OptText& database,
                                            const std::string& schema_json, const db::OptText& scope_json) {
  auto designed = schema_core::read_schema_json(schema_json, "Şema");
  if (!designed) return unexpected(std::move(designed).error());
  auto scope = read_scope_argument(scope_json);
  if (!scope) return unexpected(std::move(scope).error());
  auto live = introspect_live_schema(session, database, *scope);
  if (!live) return unexpected(std::move(live).error());
  auto plan = schema_core::diff_schemas(*designed, *live, designed->dialect);
  if (!plan) return unexpected(std::move(plan).error());
  return schema_core::migration_plan_to_json(*plan);
}

Expected<std::string> diff_schema_with_live(db::DbManager& manager, const db::ConnectionHandle& handle,
                                            const db::OptText& database, const std::string& schema_json,
                                            const db::OptText& scope_json) {
  ManagerSession session(manager, handle);
  return diff_with_live_schema(session, database, schema_json, scope_json);
}

}  // namespace dv::schema_live
