// The records every DDL apply exchanges with the page: its options, the plan
// and generation options read from argument texts, and the report written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "schema_core/ddl/ddl_plan.h"

namespace dv::schema_core {

enum class ApplyMode : std::uint8_t { transaction, compensation };
enum class ConflictResolution : std::uint8_t { skip, cancel, droprecreate };

constexpr auto json_enum(dv::json::Tag<ApplyMode>) {
  return dv::json::enumeration<ApplyMode>(
      "ApplyMode", {{"transaction", ApplyMode::transaction}, {"compensation", ApplyMode::compensation}});
}

constexpr auto json_enum(dv::json::Tag<ConflictResolution>) {
  return dv::json::enumeration<ConflictResolution>("ConflictResolution",
                                                   {{"skip", ConflictResolution::skip},
                                                    {"cancel", ConflictResolution::cancel},
                                                    {"droprecreate", ConflictResolution::droprecreate}});
}

struct ApplyOptions {
  ApplyMode mode = ApplyMode::transaction;
  bool force_mode = false;
  ConflictResolution conflict_resolution = ConflictResolution::cancel;
  std::optional<std::string> confirm_drop_name;
  bool verify_round_trip = false;
  bool operator==(const ApplyOptions&) const = default;
};

constexpr auto json_record(dv::json::Tag<ApplyOptions>) {
  using dv::json::field;
  using T = ApplyOptions;
  return dv::json::record<T>("ApplyOptions", field("mode", &T::mode), field("force_mode", &T::force_mode),
                             field("conflict_resolution", &T::conflict_resolution),
                             field("confirm_drop_name", &T::confirm_drop_name),
                             field("verify_round_trip", &T::verify_round_trip))
      .all_default();
}

struct AppliedStatement {
  std::uint32_t seq = 0;
  std::string kind;
  std::string object;
  std::uint64_t duration_ms = 0;  // single statements are not timed
  bool operator==(const AppliedStatement&) const = default;
};

struct ApplyFailure {
  std::uint32_t failed_seq = 0;  // 0: the failure belongs to no single statement
  std::string object;
  std::string sql;
  std::optional<std::string> driver_code;
  std::string raw_message;
  std::optional<std::string> diagnostic_code;
  std::string friendly_message;
  bool rolled_back = false;
  std::vector<std::string> undo_errors;
  bool operator==(const ApplyFailure&) const = default;
};

struct ApplyReport {
  bool success = false;
  ApplyMode mode = ApplyMode::transaction;
  std::uint64_t duration_ms = 0;
  std::vector<AppliedStatement> applied;
  std::optional<ApplyFailure> error;
  std::vector<std::string> undo_errors;
  std::vector<std::string> verification;
  bool operator==(const ApplyReport&) const = default;
};

constexpr auto json_record(dv::json::Tag<AppliedStatement>) {
  using dv::json::field;
  using T = AppliedStatement;
  return dv::json::record<T>("AppliedStatement", field("seq", &T::seq), field("kind", &T::kind),
                             field("object", &T::object), field("duration_ms", &T::duration_ms));
}

constexpr auto json_record(dv::json::Tag<ApplyFailure>) {
  using dv::json::field;
  using T = ApplyFailure;
  return dv::json::record<T>("ApplyFailure", field("failed_seq", &T::failed_seq), field("object", &T::object),
                             field("sql", &T::sql), field("driver_code", &T::driver_code),
                             field("raw_message", &T::raw_message), field("diagnostic_code", &T::diagnostic_code),
                             field("friendly_message", &T::friendly_message), field("rolled_back", &T::rolled_back),
                             field("undo_errors", &T::undo_errors));
}

constexpr auto json_record(dv::json::Tag<ApplyReport>) {
  using dv::json::field;
  using T = ApplyReport;
  return dv::json::record<T>("ApplyReport", field("success", &T::success), field("mode", &T::mode),
                             field("duration_ms", &T::duration_ms), field("applied", &T::applied),
                             field("error", &T::error), field("undo_errors", &T::undo_errors),
                             field("verification", &T::verification));
}

// The options text alone: the reader's message on refusal.
Expected<ApplyOptions> read_apply_options(std::string_view text);

// The optional options argument: absent or blank gives the defaults; a
// refusal reads "Apply seçenekleri JSON hatası: {reader's text}".
Expected<ApplyOptions> read_apply_options_arg(const std::optional<std::string>& text);

// The required plan argument, refused as "DDL planı JSON hatası: ...".
Expected<DdlPlan> read_ddl_plan_arg(std::string_view text);

// Optional generation options, refused under the caller's LABEL.
Expected<GenOptions> read_gen_options(const std::optional<std::string>& text, std::string_view label);

// "transaction" or "compensation".
std::string_view write_apply_mode(ApplyMode mode);

// The report as compact JSON, every key present in record order.
Expected<std::string> write_apply_report(const ApplyReport& report);

}  // namespace dv::schema_core
