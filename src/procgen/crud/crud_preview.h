// The CRUD preview: every statement of one table's procedures, the scripts
// around them, the warnings, the metadata with its hashes and the settings
// as resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/catalog_records.h"
#include "procgen/crud/crud_options.h"

namespace dv::procgen::crud {

// Identifies a preview: schema_hash stands for the columns it was built from, hash for the
// statements that came out. Comparing both tells a changed table from changed options.
struct CrudMetadata {
  std::string kind = "crud_procedures";
  std::uint32_t version = 1;
  std::string table;
  std::string schema_hash;
  std::string hash;
  // Plain, unquoted names in the order of their statements.
  std::vector<std::string> procedures;
};

// The settings after defaults and lookups, which can name columns the options never mentioned. An
// unset column means the feature is off.
struct CrudEffective {
  std::optional<std::string> soft_delete_column;
  std::optional<std::string> row_version_column;
  std::optional<std::string> error_log_table;
  std::vector<std::string> filter_columns;
  std::vector<std::string> sort_columns;
  std::optional<std::string> archive_table;
  // Zero only until effective_of fills it; a resolved size is at least 1.
  std::uint32_t chunk_size = 0;
  std::string sql_security;
};

// The result handed to the page. The scripts are derived from statements, so changing that list
// alone would leave them and the hash stale.
struct CrudPreview {
  // Supporting tables come before the procedures, so an index here does not match one in
  // metadata.procedures when such a table is set.
  std::vector<std::string> statements;
  std::string script;
  std::string rollback_script;
  std::vector<std::string> warnings;
  CrudMetadata metadata;
  // Set only when the options name accounts to grant to.
  std::optional<std::string> grant_script;
  CrudEffective effective;
};

// The keys are spelled apart from the members, so renaming a member leaves the JSON as it was.
constexpr auto json_record(dv::json::Tag<CrudMetadata>) {
  using dv::json::field;
  using M = CrudMetadata;
  return dv::json::record<M>("CrudMetadata", field("kind", &M::kind), field("version", &M::version),
                             field("table", &M::table), field("schemaHash", &M::schema_hash),
                             field("hash", &M::hash), field("procedures", &M::procedures));
}
constexpr auto json_record(dv::json::Tag<CrudEffective>) {
  using dv::json::field;
  using E = CrudEffective;
  return dv::json::record<E>("CrudEffective", field("softDeleteColumn", &E::soft_delete_column),
                             field("rowVersionColumn", &E::row_version_column),
                             field("errorLogTable", &E::error_log_table), field("filterColumns", &E::filter_columns),
                             field("sortColumns", &E::sort_columns), field("archiveTable", &E::archive_table),
                             field("chunkSize", &E::chunk_size), field("sqlSecurity", &E::sql_security));
}
// The nested metadata and effective objects take their form from the two records above.
constexpr auto json_record(dv::json::Tag<CrudPreview>) {
  using dv::json::field;
  using P = CrudPreview;
  return dv::json::record<P>("CrudPreview", field("statements", &P::statements), field("script", &P::script),
                             field("rollbackScript", &P::rollback_script), field("warnings", &P::warnings),
                             field("metadata", &P::metadata), field("grantScript", &P::grant_script),
                             field("effective", &P::effective));
}

// Text only: the checks, the statements and the scripts of one table.
dv::Expected<CrudPreview> build_crud_preview(std::string database, std::string table,
                                             std::vector<dv::db::ColumnDef> columns,
                                             const std::optional<CrudOptions>& options);

}  // namespace dv::procgen::crud
