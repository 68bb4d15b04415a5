// The check of a DDL plan against the live database before it runs: tables
// that already exist, destructive statements and their confirmation, the
// user's CREATE right and the plan's own warnings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "db/records.h"
#include "db/traits.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/validation/diagnostic.h"
#include "schema_live/session.h"

namespace dv::schema_apply {

struct DdlPreflightReport {
  std::string dialect;
  schema_core::ApplyMode mode = schema_core::ApplyMode::transaction;
  bool transactional = false;
  std::vector<std::string> conflicts;            // create_table objects already there, first spelling
  std::vector<std::string> destructive_objects;  // repeats kept
  bool requires_drop_confirmation = false;
  std::vector<schema_core::DdlPreflightIssue> issues;
  std::uint64_t statement_count = 0;
  bool can_apply = false;
  bool operator==(const DdlPreflightReport&) const = default;
};

// The two catalog queries of an exact dialect name; none for any other text.
struct PreflightQueries {
  std::string_view tables;
  std::string_view permissions;
};
std::optional<PreflightQueries> preflight_queries(std::string_view dialect);

enum class CreateRight : std::uint8_t { granted, refused, unknown };
// The first cell of the probe's first row; unknown without one.
CreateRight read_create_right(const db::QueryResult& probe);

// The report, or "Preflight katalog sorgusu '{}' başarısız: {}" when a
// catalog query fails. Changes nothing in the database.
Expected<DdlPreflightReport> preflight_apply(schema_live::SchemaSession& session, const schema_core::DdlPlan& plan,
                                             const schema_core::ApplyOptions& options, const db::OptText& database);

// "{code}: {message}" of each error issue, in order.
std::vector<std::string> preflight_error_lines(const std::vector<schema_core::DdlPreflightIssue>& issues);

// The report as compact JSON in its key order.
Expected<std::string> write_preflight_report(const DdlPreflightReport& report);

}  // namespace dv::schema_apply
