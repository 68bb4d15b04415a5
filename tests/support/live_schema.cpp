/*
 * Takes schemas to and from a live session for tests: a design is planned and executed, a database
 * is read back, and a schema is reduced to JSON for comparison. Failures are recorded with
 * ADD_FAILURE, which does not stop the test, so the functions return normally and the caller goes
 * on with what it got.
 */
#include "support/live_schema.h"

#include <gtest/gtest.h>

#include "core/json/writer.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/introspect.h"

namespace dv::test {

std::string schema_shape(schema_core::Schema schema) {
  // Id and name would make two readings differ although their tables are equal.
  schema.id.clear();
  schema.name.clear();
  return dv::json::write(schema).dump(1);
}

void apply_schema_plan(const schema_core::Schema& schema, dv::schema_live::SchemaSession& session,
                       const std::optional<std::string>& database) {
  auto plan = schema_core::build_ddl_plan(schema, schema.dialect, {});
  if (!plan) {
    std::string findings;
    for (const auto& d : plan.error()) findings += d.code + " " + d.message + "\n";
    ADD_FAILURE() << "plan refused:\n" << findings;
    return;
  }
  for (const auto& sql : plan->pre_session) {
    auto r = session.execute(sql, database);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().message();
  }
  // A failing statement does not end the loop, so one failure may bring others after it; read the
  // first one first.
  for (const auto& st : plan->statements) {
    auto r = session.execute(st.sql, database);
    if (!r) ADD_FAILURE() << st.sql << ": " << r.error().message();
  }
}

schema_core::Schema read_live_schema(dv::schema_live::SchemaSession& session,
                                     const std::optional<std::string>& database,
                                     const dv::schema_live::IntrospectScope& scope) {
  auto s = dv::schema_live::introspect_live_schema(session, database, scope);
  if (!s) {
    ADD_FAILURE() << s.error();
    return {};
  }
  return std::move(*s);
}

// The pointer leads into SCHEMA and dies with it, so do not keep the result of a call on a
// temporary.
const schema_core::Table* table_named(const schema_core::Schema& schema, std::string_view name,
                                      const std::optional<std::string>& in_schema) {
  for (const auto& t : schema.tables)
    if (t.name == name && (!in_schema || t.schema == in_schema)) return &t;
  return nullptr;
}

const schema_core::Column* column_named(const schema_core::Table& table, std::string_view name) {
  for (const auto& c : table.columns)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace dv::test
