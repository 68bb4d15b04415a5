// One column line of CREATE TABLE: type, nullability, identity, computed
// expression or default, and (MySQL family) the column comment.
#pragma once

#include <string>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// Four blanks of indent, no trailing comma. A column of a SQLite STRICT
// table (the table's own flag, or SQLITE_STRICT for a table made STRICT by
// the plan) gets one of the types such a table accepts.
std::string column_definition_sql(const DialectRules& rules, const Table& table, const Column& column,
                                  const NamingOptions& naming, bool sqlite_strict = false);

// The DEFAULT clause's value for the column's default_value (present), the
// model's tokens ("now", "new_uuid", true ...) mapped for the dialect.
std::string column_default_sql(const DialectRules& rules, const Column& column);

// A SQLite column that carries the table's PRIMARY KEY itself: an integer
// column that is the key's only column.
bool is_sqlite_integer_key(const DialectRules& rules, const Table& table, const Column& column);

}  // namespace dv::schema_core
