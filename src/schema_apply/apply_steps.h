// The pure steps of a DDL apply: the working list after conflict
// resolution, failures explained, compensation statements, the round-trip
// findings and the progress event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/json/record.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_apply {

inline constexpr std::string_view kApplyProgressEvent = "schema-apply-progress";

struct ApplyProgress {
  std::uint32_t seq = 0;  // 0 for "rollback" and "undo"
  std::uint32_t total = 0;
  std::string object;
  std::string kind;
  std::string state;  // start, done, fail, rollback, undo
  std::optional<std::string> message;
  bool operator==(const ApplyProgress&) const = default;
};

constexpr auto json_record(dv::json::Tag<ApplyProgress>) {
  using dv::json::field;
  using T = ApplyProgress;
  return dv::json::record<T>("ApplyProgress", field("seq", &T::seq), field("total", &T::total),
                             field("object", &T::object), field("kind", &T::kind), field("state", &T::state),
                             field("message", &T::message));
}

void emit_apply_progress(EventSink& events, const ApplyProgress& progress);

// The statements that will run, numbered from 1, or "Çakışma çözülmedi: {}"
// under cancel. Droprecreate's DROP names the table through RULES.
Expected<std::vector<schema_core::DdlStatement>> resolve_plan_conflicts(
    const std::vector<schema_core::DdlStatement>& statements, const std::vector<std::string>& conflicts,
    schema_core::ConflictResolution resolution, const schema_core::DialectRules& rules);

// The SQLSTATE after "SQLSTATE ", or else the first run of exactly 4 or 5 digits.
std::optional<std::string> extract_driver_code(std::string_view error_text);

schema_core::ApplyFailure build_apply_failure(std::string_view dialect, const schema_core::DdlStatement& statement,
                                              const std::optional<std::string>& driver_code,
                                              const std::string& error_text);

// The applied statements that carry an undo, last first, as "undo_" statements.
std::vector<schema_core::DdlStatement> build_undo_statements(const std::vector<schema_core::DdlStatement>& applied);

// A finding for each created table of PLAN the live schema lacks.
std::vector<std::string> check_created_tables(const schema_core::DdlPlan& plan,
                                              const Expected<schema_core::Schema>& live);

// The first 2000 characters of the batch's statements joined by ";\n".
std::string batch_sql_text(const std::vector<schema_core::DdlStatement>& statements);

}  // namespace dv::schema_apply
