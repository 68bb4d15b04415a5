// Pieces shared by the statement builders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// The table's name, qualified by its schema where the dialect has schemas.
std::string table_reference(const DialectRules& rules, const Table& table);

// The names quoted and joined by ", ".
std::string quoted_list(const DialectRules& rules, const std::vector<std::string>& names);

// An engine, character set, collation or index method: a plain word
// ([A-Za-z0-9_]+) goes in as written, anything else quoted, so that it
// cannot end the statement.
std::string option_word(const DialectRules& rules, std::string_view value);

bool is_mysql_family(const DialectRules& rules);

// What a MySQL-family table is created with when its design names no engine,
// and no character set or collation.
inline constexpr std::string_view kMysqlDefaultEngine = "InnoDB";
inline constexpr std::string_view kMysqlDefaultCharset = "utf8mb4";

}  // namespace dv::schema_core
