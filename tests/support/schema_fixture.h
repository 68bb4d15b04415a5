// One small design that uses what the statement builders can write:
// identity seeds, quoted and backslashed defaults, "now", comments,
// generated names (one longer than PostgreSQL's limit), checks, a computed
// column, a foreign key with actions, filtered, descending and unique
// indexes. Every table sits in the schema "sales".
#pragma once

#include <string>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::test {

schema_core::Schema fixture_schema();

// Every builder's text for the fixture in one dialect, each after a
// "-- <builder> <object>" line: the golden file's content.
std::string fixture_ddl_script(const schema_core::DialectRules& rules);

// The statements that create the fixture as a plan would: the tables (with
// their foreign keys inline where the dialect cannot add them later), the
// indexes that are no constraint of CREATE TABLE, then the foreign keys.
std::vector<std::string> fixture_create_statements(const schema_core::DialectRules& rules);
// The same statements as one script, one a line.
std::string fixture_create_script(const schema_core::DialectRules& rules);

}  // namespace dv::test
