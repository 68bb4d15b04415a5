/*
 * Compares a designed schema with the one a session holds and returns the migration plan as JSON.
 * The design and the scope are parsed first, then the live schema is read, then the default
 * collations of the server, and schema_diff gets all of it. Each step ends the call with its own
 * error text, so a plan is never made from a partial set of inputs.
 */
#include "schema_live/live_diff.h"

#include "core/text/ascii.h"
#include "schema_core/migration/schema_diff.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/catalog_cells.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"

namespace dv::schema_live {

namespace {

// Read once a compare, on MySQL and MariaDB only: no other family gives a
// column's set without its collation.
Expected<schema_core::ServerDefaults> server_defaults(SchemaSession& session, const db::OptText& database,
                                                      std::string_view dialect) {
  schema_core::ServerDefaults out;
  // Other dialects get an empty set without a query being sent.
  if (dialect != "mysql" && dialect != "mariadb") return out;
  auto r = session.run_query(std::string(kMysqlDefaultCollations), database);
  if (!r) return unexpected("Katalog sorgusu 'collations' başarısız: " + db::format_db_error(r.error()));
  for (const auto& cells : r->rows) {
    const CatalogRow row{r->columns, cells};
    auto charset = catalog_text(row, "charset_name");
    auto collation = catalog_text(row, "collation_name");
    // Keys are lower-cased so that the spelling of a character set does not matter to the map. A
    // row lacking either name is skipped, and a later row for the same set replaces the earlier
    // one.
    if (charset && collation) out.collations.insert_or_assign(text::ascii_lower(*charset), std::move(*collation));
  }
  return out;
}

}  // namespace

Expected<std::string> diff_with_live_schema(SchemaSession& session, const db::OptText& database,
                                            const std::string& schema_json, const db::OptText& scope_json) {
  auto designed = schema_core::read_schema_json(schema_json, "Şema");
  if (!designed) return unexpected(std::move(designed).error());
  auto scope = read_scope_argument(scope_json);
  if (!scope) return unexpected(std::move(scope).error());
  auto live = introspect_live_schema(session, database, *scope);
  if (!live) return unexpected(std::move(live).error());
  // Has to follow the introspection, because the live dialect, not that of the design, decides
  // whether the server has these defaults to ask for.
  auto server = server_defaults(session, database, live->dialect);
  if (!server) return unexpected(std::move(server).error());
  auto plan = schema_core::diff_schemas(*designed, *live, designed->dialect, *server);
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
