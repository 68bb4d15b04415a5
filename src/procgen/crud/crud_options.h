// The CRUD generator's options as the page sends them, and the settings
// they resolve to against one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/catalog_records.h"

namespace dv::procgen::crud {

struct CrudOptions {
  std::optional<std::string> soft_delete_column;
  std::optional<std::string> row_version_column;
  std::optional<std::string> definer;
  std::optional<std::string> sql_security;
  std::optional<std::uint32_t> chunk_size;
  std::vector<std::string> grant_users;
  std::vector<std::string> sort_columns;
  std::optional<std::string> archive_table;
  bool actor_columns = false;
  std::optional<std::string> error_log_table;
  std::vector<std::string> filter_columns;
};

constexpr auto json_record(dv::json::Tag<CrudOptions>) {
  using dv::json::Default;
  using dv::json::field;
  using O = CrudOptions;
  return dv::json::record<O>("CrudOptions", field("softDeleteColumn", &O::soft_delete_column),
                             field("rowVersionColumn", &O::row_version_column), field("definer", &O::definer),
                             field("sqlSecurity", &O::sql_security), field("chunkSize", &O::chunk_size),
                             field("grantUsers", &O::grant_users, Default),
                             field("sortColumns", &O::sort_columns, Default),
                             field("archiveTable", &O::archive_table),
                             field("actorColumns", &O::actor_columns, Default),
                             field("errorLogTable", &O::error_log_table),
                             field("filterColumns", &O::filter_columns, Default))
      .no_array_form();
}

// Everything the statement builders read, resolved once per preview.
// Columns are named by their index in COLUMNS, which stay in table order.
struct CrudSettings {
  std::string database;  // as given
  std::string table;     // as given
  std::string db;        // quoted
  std::string tbl;       // quoted
  std::vector<dv::db::ColumnDef> columns;
  std::vector<std::size_t> keys;
  std::optional<std::size_t> soft_delete;
  std::optional<std::size_t> row_version;
  std::vector<std::size_t> filters;
  std::vector<std::size_t> sorts;
  std::vector<std::size_t> actors;  // empty outside actor mode
  std::optional<std::string> error_log_table;
  std::optional<std::string> archive_table;
  std::uint32_t chunk_size = 1000;
  std::string security_word;  // "DEFINER" or "INVOKER"
  // Read again by every procedure's frame, which reports a bad one.
  std::optional<std::string> sql_security;
  std::optional<std::string> definer;
  std::vector<std::string> grant_users;
  std::string schema_hash;

  bool actor_mode() const { return !actors.empty(); }
};

// Column classes.
bool is_writable(const dv::db::ColumnDef& c);
bool is_required(const dv::db::ColumnDef& c);
bool is_updatable(const dv::db::ColumnDef& c);
bool is_search(const dv::db::ColumnDef& c);
// MySQL sessions describe every column by its server type text, so a Raw
// type counts by its base name (tinyint(1) is numeric-like).
bool is_numeric_like(const dv::db::DataType& t);
bool is_row_version_type(const dv::db::DataType& t);
bool is_actor(const CrudSettings& s, std::size_t column);
bool is_creator(const CrudSettings& s, std::size_t column);

// `short_sha256_hex` of the columns' compact JSON array.
std::string crud_schema_hash(const std::vector<dv::db::ColumnDef>& columns);

// The checks and the resolution of the options against the table, each
// failure its Turkish text.
dv::Expected<CrudSettings> resolve_crud_settings(std::string database, std::string table,
                                                 std::vector<dv::db::ColumnDef> columns,
                                                 const std::optional<CrudOptions>& options);

}  // namespace dv::procgen::crud
