// What differs between the five target dialects short of whole statements:
// one constant rule object per dialect, picked by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/server_version.h"

namespace dv::schema_core {

class DialectRules {
 public:
  struct Traits;
  explicit constexpr DialectRules(const Traits& traits) : t_(traits) {}
  DialectRules(const DialectRules&) = delete;
  DialectRules& operator=(const DialectRules&) = delete;

  // "sqlite", "mysql", "mariadb", "mssql" or "postgres".
  std::string_view name() const;
  // The name quoted whole; one holding a NUL byte gives the empty quoted name.
  std::string quote_ident(std::string_view ident) const;
  bool is_valid_ident(std::string_view ident) const;
  std::string render_type(std::string_view data_type) const;
  std::size_t max_ident_len() const;
  // Characters, or bytes on PostgreSQL.
  std::size_t ident_len(std::string_view ident) const;
  std::string shorten_ident(std::string_view ident, std::size_t limit) const;
  std::string_view auto_increment_word() const;
  // "schema"."name", or the name alone for an absent or blank schema.
  std::string qualified_name(const std::optional<std::string>& schema, std::string_view name) const;
  bool transactional_ddl() const;
  bool supports_add_foreign_key() const;
  bool supports_set_default_action() const;
  bool supports_restrict_action() const;
  bool supports_index_include() const;
  bool supports_filtered_index() const;
  bool supports_schemas() const;
  std::uint32_t max_key_bytes() const;
  std::optional<std::uint32_t> max_row_bytes() const;
  std::string portable_type_text(std::string_view data_type) const;

  // The quoting family of the dialect.
  db::ServerFlavour family() const;

 private:
  const Traits& t_;
};

const DialectRules& sqlite_rules();
const DialectRules& mysql_rules();
const DialectRules& mariadb_rules();
const DialectRules& mssql_rules();
const DialectRules& postgres_rules();

// The rule object of a dialect or engine name (ASCII letters in any case,
// aliases included), or none.
const DialectRules* normalize_dialect_name(std::string_view name);

// IDENT when it fits into LIMIT bytes, else its longest whole-character
// prefix within LIMIT - 9 bytes, "_" and 8 hex digits of its SHA-256.
std::string shorten_ident(std::string_view ident, std::size_t limit);

// A string literal of VALUE for the dialect named (MariaDB and the aliases
// as their family): N'...' on SQL Server, backslashes doubled on MySQL.
std::string sql_string_literal_for_dialect(std::string_view dialect, std::string_view value);

}  // namespace dv::schema_core
