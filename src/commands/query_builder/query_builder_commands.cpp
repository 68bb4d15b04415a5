/*
 * Puts the query builder's text functions within reach of bind. Each wrapper takes its arguments
 * by value, calls the function of the same name in dv::query_builder and returns its Expected
 * unchanged, so errors pass through untouched. The names in a handler's bind list stand in the
 * order of the wrapper's parameters, so the two have to be changed together.
 */
#include "commands/query_builder/query_builder_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "query_builder/ddl.h"
#include "query_builder/generate.h"
#include "query_builder/params.h"
#include "query_builder/qb_catalog.h"

namespace dv::commands {
namespace {

namespace qb = dv::query_builder;

// The third argument is fixed to false here; the request has no name for it, so the page cannot
// change it.
dv::Expected<std::string> generate_select(qb::QueryModel model, qb::QbDialect dialect) {
  return qb::generate_select(model, dialect, false);
}

dv::Expected<std::string> bind_literals(std::string sql, qb::QbDialect dialect, qb::ParamValues values) {
  return qb::bind_literals(sql, dialect, values);
}

// Gives a list of texts where the select gives one. The schema is optional and is passed on as it
// came, leaving an absent one to the builder.
dv::Expected<std::vector<std::string>> view_ddl(qb::QueryModel model, qb::QbDialect dialect,
                                                std::optional<std::string> schema, std::string name,
                                                bool or_replace) {
  return qb::build_view_ddl(model, dialect, schema, name, or_replace);
}

// Here params stands between name and or_replace, in the wrapper and in the handler's list alike;
// the view's list has no such entry.
dv::Expected<std::vector<std::string>> procedure_ddl(qb::QueryModel model, qb::QbDialect dialect,
                                                     std::optional<std::string> schema, std::string name,
                                                     std::vector<qb::ProcParam> params, bool or_replace) {
  return qb::build_procedure_ddl(model, dialect, schema, name, params, or_replace);
}

dv::Expected<std::string> catalog_sql(qb::QbDialect dialect, std::string kind) { return qb::catalog_sql(dialect, kind); }

}  // namespace

void handle_qb_generate_select(dv::shell::InvokeRequest&& request) {
  bind<generate_select, "model", "dialect">(std::move(request));
}

void handle_qb_bind_literals(dv::shell::InvokeRequest&& request) {
  bind<bind_literals, "sql", "dialect", "values">(std::move(request));
}

void handle_qb_generate_view_ddl(dv::shell::InvokeRequest&& request) {
  bind<view_ddl, "model", "dialect", "schema", "name", "orReplace">(std::move(request));
}

void handle_qb_generate_procedure_ddl(dv::shell::InvokeRequest&& request) {
  bind<procedure_ddl, "model", "dialect", "schema", "name", "params", "orReplace">(std::move(request));
}

void handle_qb_catalog_sql(dv::shell::InvokeRequest&& request) {
  bind<catalog_sql, "dialect", "kind">(std::move(request));
}

}  // namespace dv::commands
