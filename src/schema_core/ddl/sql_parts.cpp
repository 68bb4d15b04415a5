/*
 * Spells table references, name lists and option words through the dialect's rules, so that the
 * statement builders write them alike.
 */
#include "schema_core/ddl/sql_parts.h"

namespace dv::schema_core {

std::string table_reference(const DialectRules& rules, const Table& table) {
  // Without schema support, a schema set in the design is dropped instead of becoming a qualifier.
  return rules.qualified_name(rules.supports_schemas() ? table.schema : std::nullopt, table.name);
}

std::string quoted_list(const DialectRules& rules, const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += rules.quote_ident(names[i]);
  }
  return out;
}

std::string option_word(const DialectRules& rules, std::string_view value) {
  // Empty text counts as not plain, so it is quoted instead of leaving a gap in the statement.
  bool plain = !value.empty();
  for (char c : value) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    plain = plain && word;
  }
  return plain ? std::string(value) : rules.quote_ident(value);
}

bool is_mysql_family(const DialectRules& rules) { return rules.name() == "mysql" || rules.name() == "mariadb"; }

}  // namespace dv::schema_core
