// What the migration commands tell the page: type-mapping warnings, the
// row-count verification, a routine's rewrite, and the whole report that the
// page sends back to be rendered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/key_order.h"
#include "core/json/record.h"

namespace dv::migrate {

// The page sees these as names, not numbers: the matching json_enum further down pairs each
// enumerator with its text by hand. A new severity therefore needs a pair there too.
enum class WarningSeverity : std::uint8_t { Info, Warning, Danger };
// verify_counts sets just Pass or Fail and counts whatever is not Pass as failed. Warning still
// has a JSON name, so a report sent by the page can carry it.
enum class VerifyStatus : std::uint8_t { Pass, Fail, Warning };
enum class ConversionTier : std::uint8_t { TierAAutomatic, TierBPartial, TierCManual };

// The renderers' warn helper fills this by position: table, column, severity, code, message.
// Swapping two text members would still compile there and put the values under the wrong keys.
struct MigrationWarning {
  std::string table;
  // Empty when a warning concerns the table as a whole. The type renderers fill it for each
  // warning they add.
  std::optional<std::string> column;
  WarningSeverity severity = WarningSeverity::Info;
  std::string code;
  std::string message;
  bool operator==(const MigrationWarning&) const = default;
};

struct TableVerifyResult {
  std::string table_name;
  std::uint64_t source_row_count = 0;
  // Zero for an empty target table and also for a target table that was not found. Read
  // is_count_matched with it: source 0 and target 0 is a match if the table exists and a failure
  // if it does not.
  std::uint64_t target_row_count = 0;
  bool is_count_matched = false;
  // Three states: matched, differed, or no checksum result at all. verify_counts compares row
  // counts and leaves this empty.
  std::optional<bool> checksum_matched;
  // A fresh record says Pass while is_count_matched is still false, so code that builds one has to
  // set both, as verify_counts does.
  VerifyStatus status = VerifyStatus::Pass;
  std::string details;
  bool operator==(const TableVerifyResult&) const = default;
};

// As verify_counts fills it, passed_tables plus failed_tables equals total_tables, and results has
// one entry for each source table. Nothing in this struct enforces that for a report read from
// JSON.
struct VerificationReport {
  std::uint64_t total_tables = 0;
  std::uint64_t passed_tables = 0;
  std::uint64_t failed_tables = 0;
  std::vector<TableVerifyResult> results;
  bool operator==(const VerificationReport&) const = default;
};

struct ManualTaskItem {
  std::string object_name;
  std::string object_type;
  std::string reason;
  std::string suggested_action;
  bool operator==(const ManualTaskItem&) const = default;
};

struct MigrationReport {
  std::string title;
  std::string source_engine;
  std::string target_engine;
  std::string start_time;
  std::string end_time;
  // Held apart from verification.total_tables. This struct does not tie the two together, so
  // whoever fills the report keeps them in step.
  std::uint64_t total_tables = 0;
  std::uint64_t total_rows_copied = 0;
  double duration_seconds = 0;
  std::vector<MigrationWarning> warnings;
  VerificationReport verification;
  std::vector<ManualTaskItem> manual_tasks;
  bool operator==(const MigrationReport&) const = default;
};

// Unlike the other records here, this one has a json_record but no json_read and no operator== in
// this header.
struct RoutineConversion {
  std::string object_name;
  std::string object_type;
  std::string source_sql;
  // Optional, so that a routine with no rewritten SQL can be told apart from one whose rewrite is
  // an empty text.
  std::optional<std::string> target_sql;
  // A fresh conversion counts as automatic. Code that ends up with a partial or manual result must
  // set the tier itself.
  ConversionTier tier = ConversionTier::TierAAutomatic;
  std::vector<std::string> notes;
};

// The Tag argument carries no data: it picks the overload, and argument-dependent lookup finds it
// because the enum lives in this namespace. The texts are what the page exchanges, so changing one
// changes the format, while reordering the enumerators does not.
constexpr auto json_enum(dv::json::Tag<WarningSeverity>) {
  using S = WarningSeverity;
  return dv::json::enumeration<S>("WarningSeverity", {{"Info", S::Info}, {"Warning", S::Warning}, {"Danger", S::Danger}});
}
constexpr auto json_enum(dv::json::Tag<VerifyStatus>) {
  using S = VerifyStatus;
  return dv::json::enumeration<S>("VerifyStatus", {{"Pass", S::Pass}, {"Fail", S::Fail}, {"Warning", S::Warning}});
}
constexpr auto json_enum(dv::json::Tag<ConversionTier>) {
  using T = ConversionTier;
  return dv::json::enumeration<T>("ConversionTier", {{"TierAAutomatic", T::TierAAutomatic},
                                                     {"TierBPartial", T::TierBPartial},
                                                     {"TierCManual", T::TierCManual}});
}

// Each key is tied to its member by a member pointer, so renaming a member breaks the build here
// but leaves the key text as it was. A member added to the struct stays out of the JSON until it
// gets a field entry.
constexpr auto json_record(dv::json::Tag<MigrationWarning>) {
  using dv::json::field;
  using T = MigrationWarning;
  return dv::json::record<T>("MigrationWarning", field("table", &T::table), field("column", &T::column),
                             field("severity", &T::severity), field("code", &T::code), field("message", &T::message))
;
}

constexpr auto json_record(dv::json::Tag<TableVerifyResult>) {
  using dv::json::field;
  using T = TableVerifyResult;
  return dv::json::record<T>("TableVerifyResult", field("table_name", &T::table_name),
                             field("source_row_count", &T::source_row_count),
                             field("target_row_count", &T::target_row_count),
                             field("is_count_matched", &T::is_count_matched),
                             field("checksum_matched", &T::checksum_matched), field("status", &T::status),
                             field("details", &T::details))
;
}

constexpr auto json_record(dv::json::Tag<VerificationReport>) {
  using dv::json::field;
  using T = VerificationReport;
  return dv::json::record<T>("VerificationReport", field("total_tables", &T::total_tables),
                             field("passed_tables", &T::passed_tables), field("failed_tables", &T::failed_tables),
                             field("results", &T::results))
;
}

constexpr auto json_record(dv::json::Tag<ManualTaskItem>) {
  using dv::json::field;
  using T = ManualTaskItem;
  return dv::json::record<T>("ManualTaskItem", field("object_name", &T::object_name),
                             field("object_type", &T::object_type), field("reason", &T::reason),
                             field("suggested_action", &T::suggested_action))
;
}

// The nested warnings, verification and manual_tasks have element types with descriptions of their
// own above, so a change to one of those records also changes the shape of the whole report.
constexpr auto json_record(dv::json::Tag<MigrationReport>) {
  using dv::json::field;
  using T = MigrationReport;
  return dv::json::record<T>("MigrationReport", field("title", &T::title), field("source_engine", &T::source_engine),
                             field("target_engine", &T::target_engine), field("start_time", &T::start_time),
                             field("end_time", &T::end_time), field("total_tables", &T::total_tables),
                             field("total_rows_copied", &T::total_rows_copied),
                             field("duration_seconds", &T::duration_seconds), field("warnings", &T::warnings),
                             field("verification", &T::verification), field("manual_tasks", &T::manual_tasks))
;
}

constexpr auto json_record(dv::json::Tag<RoutineConversion>) {
  using dv::json::field;
  using T = RoutineConversion;
  return dv::json::record<T>("RoutineConversion", field("object_name", &T::object_name),
                             field("object_type", &T::object_type), field("source_sql", &T::source_sql),
                             field("target_sql", &T::target_sql), field("tier", &T::tier), field("notes", &T::notes));
}

// Members are read in key order.
inline void json_read(dv::json::Cursor& c, WarningSeverity& out) { dv::json::read_enum_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, VerifyStatus& out) { dv::json::read_enum_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, ConversionTier& out) { dv::json::read_enum_key_ordered(c, out); }
inline void json_read(dv::json::Cursor& c, MigrationWarning& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, TableVerifyResult& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, VerificationReport& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, ManualTaskItem& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
inline void json_read(dv::json::Cursor& c, MigrationReport& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }

}  // namespace dv::migrate
