/*
 * Converts a migration plan, already parsed or still JSON, into the DdlPlan and options that
 * applying it takes. The plan is read before the options and the first failure ends the call, so
 * with both texts bad the plan's error is the one returned.
 */
#include "schema_core/migration/apply_input.h"

#include <utility>

namespace dv::schema_core {

DdlPlan migration_ddl_plan(const MigrationPlan& plan) {
  DdlPlan out;
  out.dialect = plan.dialect;
  out.pre_session = plan.pre_session;
  out.warnings = plan.warnings;
  out.transactional = plan.dialect == "postgres" || plan.dialect == "sqlite" || plan.dialect == "mssql";
  out.statements.reserve(plan.steps.size());
  std::uint32_t seq = 0;
  for (const MigrationStep& s : plan.steps) {
    out.statements.push_back(
        DdlStatement{++seq, std::string(step_kind_name(s.kind)), s.object, s.sql, s.undo_sql, s.destructive});
  }
  return out;
}

Expected<MigrationApplyInput> read_migration_apply_input(std::string_view migration_json,
                                                         const std::optional<std::string>& options_json) {
  auto plan = read_migration_plan_json(migration_json);
  if (!plan) return unexpected("Migration planı JSON hatası: " + plan.error());
  auto options = read_apply_options_arg(options_json);
  // Passed on without a prefix, unlike the plan's error above.
  if (!options) return unexpected(std::move(options).error());
  return MigrationApplyInput{migration_ddl_plan(*plan), std::move(*options)};
}

}  // namespace dv::schema_core
