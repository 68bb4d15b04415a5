// The schema model's JSON text in both directions, and its two constructors.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/cursor.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// A schema from JSON text; a refusal reads "{label} JSON hatası: {error}".
Expected<Schema> read_schema_json(std::string_view text, std::string_view label);

// The schema as one JSON value, every field present in field order, for a
// reply that carries it inside a larger record.
json::Json write_schema_json(const Schema& schema);

// The compact JSON text of the schema.
Expected<std::string> schema_to_json(const Schema& schema);

NamingOptions default_naming_options();

// A table with a fresh random id, the name, and everything else empty.
Table new_table(std::string name);

// An empty schema of version 1 with a fresh random id and default naming.
Schema new_schema(std::string name, std::string dialect);

}  // namespace dv::schema_core
