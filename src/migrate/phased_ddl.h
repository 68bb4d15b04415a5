// Tables of the intermediate form as DDL for a target engine, in the phases
// the page runs around the data copy: pre-DDL, tables, indexes, foreign keys
// (after the rows are in) and post-load statements. Builds text only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/key_order.h"
#include "core/json/record.h"
#include "migrate/intermediate.h"
#include "migrate/report_records.h"

namespace dv::migrate {

enum class SchemaPrefixStrategy : std::uint8_t { FlattenPrefix, IgnoreSchema, SeparateDatabase };

struct DdlOptions {
  std::string target_engine;
  bool lower_case_names = false;
  bool preserve_original_names = false;
  SchemaPrefixStrategy schema_prefix_strategy = SchemaPrefixStrategy::FlattenPrefix;
  std::optional<std::string> target_schema;
  bool turkish_collation = false;
};

struct PhasedDdl {
  std::vector<std::string> pre_ddl;
  std::vector<std::string> create_tables;
  std::vector<std::string> create_indexes;
  std::vector<std::string> create_fks;
  std::vector<std::string> post_load;
  std::vector<MigrationWarning> warnings;
  // The target table each create_tables entry makes, as the target names
  // it: after a failed run, what that run left behind can be dropped.
  std::vector<std::string> table_names;
};

enum class TargetDialect : std::uint8_t { Mysql, Mssql, Postgres };

// "mssql" and "postgres" (after lower-casing), else the MySQL family.
TargetDialect target_dialect_of(std::string_view engine);

// The target's type text for one column; a widened or replaced type appends
// its warning about TABLE and COLUMN (the names as they came in). HEAD is the
// column's name as its definition starts (the CHECK of an enum names it).
std::string render_column_type(TargetDialect dialect, const PortableType& type, std::string_view head,
                               const std::string& table, const std::string& column,
                               std::vector<MigrationWarning>& warnings);

PhasedDdl generate_migration_ddl(const std::vector<IrTable>& tables, const DdlOptions& options);

constexpr auto json_enum(dv::json::Tag<SchemaPrefixStrategy>) {
  using S = SchemaPrefixStrategy;
  return dv::json::enumeration<S>("SchemaPrefixStrategy", {{"FlattenPrefix", S::FlattenPrefix},
                                                           {"IgnoreSchema", S::IgnoreSchema},
                                                           {"SeparateDatabase", S::SeparateDatabase}});
}

constexpr auto json_record(dv::json::Tag<DdlOptions>) {
  using dv::json::field;
  using T = DdlOptions;
  return dv::json::record<T>("DdlOptions", field("target_engine", &T::target_engine),
                             field("lower_case_names", &T::lower_case_names),
                             field("preserve_original_names", &T::preserve_original_names),
                             field("schema_prefix_strategy", &T::schema_prefix_strategy),
                             field("target_schema", &T::target_schema),
                             field("turkish_collation", &T::turkish_collation))
;
}

constexpr auto json_record(dv::json::Tag<PhasedDdl>) {
  using dv::json::field;
  using T = PhasedDdl;
  return dv::json::record<T>("PhasedDdl", field("pre_ddl", &T::pre_ddl), field("create_tables", &T::create_tables),
                             field("create_indexes", &T::create_indexes), field("create_fks", &T::create_fks),
                             field("post_load", &T::post_load), field("warnings", &T::warnings),
                             field("table_names", &T::table_names));
}

// Members are read in key order.
inline void json_read(dv::json::Cursor& c, SchemaPrefixStrategy& out) { dv::json::read_enum_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, DdlOptions& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }

}  // namespace dv::migrate
