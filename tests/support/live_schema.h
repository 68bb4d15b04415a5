// Helpers of the live-schema tests: a schema read back compared with the
// one it was made from, and a schema's plan run on a session.
#pragma once

#include <optional>
#include <string>

#include "schema_core/model/model.h"
#include "schema_live/scope.h"
#include "schema_live/session.h"

namespace dv::test {

// The schema as JSON text with its id and name left empty: two readings of
// equal databases give equal texts.
std::string schema_shape(schema_core::Schema schema);

// The DDL plan of SCHEMA for its own dialect, run statement by statement on
// SESSION in DATABASE after the plan's session statements; a refused plan or
// a failing statement fails the calling test.
void apply_schema_plan(const schema_core::Schema& schema, dv::schema_live::SchemaSession& session,
                       const std::optional<std::string>& database);

// The live schema of DATABASE; a failure fails the calling test and gives
// an empty schema.
schema_core::Schema read_live_schema(dv::schema_live::SchemaSession& session,
                                     const std::optional<std::string>& database,
                                     const dv::schema_live::IntrospectScope& scope = {});

// The first table of that name (and schema, when given), or none.
const schema_core::Table* table_named(const schema_core::Schema& schema, std::string_view name,
                                      const std::optional<std::string>& in_schema = std::nullopt);
// The first column of that name, or none.
const schema_core::Column* column_named(const schema_core::Table& table, std::string_view name);

}  // namespace dv::test
