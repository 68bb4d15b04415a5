// A migration plan as the text a golden file holds: every step with its
// kind, object, loss, description, SQL and undo, but not its random id.
#pragma once

#include <string>

#include "core/json/record.h"
#include "schema_core/migration/migration_plan.h"

namespace dv::test {

inline std::string plan_text(const schema_core::MigrationPlan& p) {
  std::string out;
  for (const auto& s : p.pre_session) out += "pre: " + s + "\n";
  for (const auto& w : p.warnings) out += "warning: " + w + "\n";
  for (const auto& s : p.steps) {
    out += std::string(schema_core::step_kind_name(s.kind)) + " " + s.object + (s.destructive ? " (destructive)" : "") +
           " [" + std::string(json::enum_text(s.data_loss)) + "] " + s.description + "\n  " + s.sql +
           "\n  undo: " + s.undo_sql.value_or("none") + "\n";
  }
  return out;
}

}  // namespace dv::test
