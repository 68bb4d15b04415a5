/*
 * Builds single migration steps, totals a finished plan, and converts plans to and from JSON
 * through the descriptions declared in the header. finish_plan must run after the last step is
 * appended, because its totals are not kept up to date.
 */
#include "schema_core/migration/migration_plan.h"

#include <algorithm>
#include <utility>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "db/session_id.h"

namespace dv::schema_core {

std::string_view step_kind_name(StepKind kind) { return json::enum_text(kind); }

Expected<std::string> migration_plan_to_json(const MigrationPlan& plan) { return json::dump_compact(json::write(plan)); }

Expected<MigrationPlan> read_migration_plan_json(std::string_view text) { return json::read_text<MigrationPlan>(text); }

MigrationStep new_step(StepKind kind, std::string object, std::string sql, std::optional<std::string> undo_sql,
                       DataLoss data_loss, std::string description, const std::optional<std::string>& group,
                       bool destructive) {
  MigrationStep s;
  // A fresh random id makes two otherwise identical steps unequal under operator==.
  s.id = db::new_uuid_v4();
  s.kind = kind;
  s.object = std::move(object);
  s.sql = std::move(sql);
  s.undo_sql = std::move(undo_sql);
  s.destructive = destructive;
  s.data_loss = data_loss;
  s.description = std::move(description);
  s.group = group;
  return s;
}

void finish_plan(MigrationPlan& plan) {
  plan.destructive_count = static_cast<std::uint64_t>(
      std::count_if(plan.steps.begin(), plan.steps.end(), [](const MigrationStep& s) { return s.destructive; }));
  // One step without undo SQL makes the whole plan irreversible. A plan with no steps counts as
  // reversible.
  plan.reversible = std::all_of(plan.steps.begin(), plan.steps.end(),
                                [](const MigrationStep& s) { return s.undo_sql.has_value(); });
}

}  // namespace dv::schema_core
