// A designed schema as an ordered DDL plan for one dialect, with undo
// statements, the session's pre-statements and the checker's warnings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "schema_core/model/model.h"
#include "schema_core/validation/diagnostic.h"

namespace dv::schema_core {

struct GenOptions {
  bool if_not_exists = false;
  bool include_indexes = true;
  bool include_comments = true;
  bool drop_existing = false;
  bool sqlite_strict = false;
  bool operator==(const GenOptions&) const = default;
};

struct DdlStatement {
  std::uint32_t seq = 0;
  std::string kind;
  std::string object;
  std::string sql;
  std::optional<std::string> undo_sql;
  bool destructive = false;
  bool operator==(const DdlStatement&) const = default;
};

struct DdlPlan {
  std::string dialect;
  std::vector<std::string> pre_session;
  std::vector<DdlStatement> statements;
  bool transactional = false;
  std::vector<std::string> warnings;
  bool operator==(const DdlPlan&) const = default;
};

constexpr auto json_record(dv::json::Tag<GenOptions>) {
  using dv::json::field;
  using T = GenOptions;
  return dv::json::record<T>("GenOptions", field("if_not_exists", &T::if_not_exists),
                             field("include_indexes", &T::include_indexes),
                             field("include_comments", &T::include_comments),
                             field("drop_existing", &T::drop_existing), field("sqlite_strict", &T::sqlite_strict))
      .all_default();
}

constexpr auto json_record(dv::json::Tag<DdlStatement>) {
  using dv::json::field;
  using T = DdlStatement;
  return dv::json::record<T>("DdlStatement", field("seq", &T::seq), field("kind", &T::kind),
                             field("object", &T::object), field("sql", &T::sql), field("undo_sql", &T::undo_sql),
                             field("destructive", &T::destructive, dv::json::Default));
}

constexpr auto json_record(dv::json::Tag<DdlPlan>) {
  using dv::json::field;
  using T = DdlPlan;
  return dv::json::record<T>("DdlPlan", field("dialect", &T::dialect), field("pre_session", &T::pre_session),
                             field("statements", &T::statements), field("transactional", &T::transactional),
                             field("warnings", &T::warnings));
}

// The plan, or the checker's error findings that stopped it. An unknown
// DIALECT builds for PostgreSQL.
Expected<DdlPlan, std::vector<SchemaDiagnostic>> build_ddl_plan(const Schema& schema, std::string_view dialect,
                                                                const GenOptions& options);

// The tables in foreign-key dependency order (parents first; those on or
// behind a cycle last, by name then schema).
std::vector<const Table*> dependency_order(const std::vector<Table>& tables);

}  // namespace dv::schema_core
