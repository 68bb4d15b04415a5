/*
 * Reads a session's live schema, or gives the catalog queries for a dialect without needing a
 * session. The first command is bound straight to schema_live; the second needs a wrapper to turn
 * the scope's JSON into a list of tables.
 */
#include "commands/schema_designer/introspection_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "core/json/reader.h"
#include "db/manager/manager.h"
#include "schema_core/schema_core.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/introspect.h"

namespace dv::commands {
namespace {

namespace sl = dv::schema_live;

// A scope that does not read only shows the unfiltered list.
std::vector<sl::IntrospectionQuery> introspection_queries(std::string dialect, std::optional<std::string> scope_json) {
  std::vector<std::string> tables;
  // The list stays empty when the scope is absent, does not read or names no tables, so all three
  // give the same queries.
  if (scope_json)
    if (auto scope = json::read_text<sl::IntrospectScope>(*scope_json)) tables = std::move(scope->tables);
  return sl::build_introspection_queries(dialect, tables);
}

}  // namespace

void handle_introspect_schema(dv::shell::InvokeRequest&& request) {
  bind<sl::introspect_schema, "handle", "database", "scopeJson">(std::move(request));
}

void handle_introspection_queries(dv::shell::InvokeRequest&& request) {
  bind<introspection_queries, "dialect", "scopeJson">(std::move(request));
}

}  // namespace dv::commands
