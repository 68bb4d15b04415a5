/*
 * Turns a schema into JSON text and back through the field lists declared beside the model's
 * types, and builds new tables and schemas with fresh random ids.
 */
#include "schema_core/model/schema_json.h"

#include <utility>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "db/session_id.h"

namespace dv::schema_core {

Expected<Schema> read_schema_json(std::string_view text, std::string_view label) {
  auto schema = json::read_text<Schema>(text);
  // The caller's label tells which of several texts failed: "Şema" gives "Şema JSON hatası: " and
  // then the reader's error.
  if (!schema) return unexpected(std::string(label) + " JSON hatası: " + schema.error());
  return schema;
}

json::Json write_schema_json(const Schema& schema) { return json::write(schema); }

Expected<std::string> schema_to_json(const Schema& schema) { return json::dump_compact(write_schema_json(schema)); }

NamingOptions default_naming_options() { return NamingOptions{}; }

Table new_table(std::string name) {
  Table t;
  t.id = db::new_uuid_v4();
  t.name = std::move(name);
  return t;
}

Schema new_schema(std::string name, std::string dialect) {
  Schema s;
  s.id = db::new_uuid_v4();
  s.name = std::move(name);
  s.dialect = std::move(dialect);
  return s;
}

}  // namespace dv::schema_core
