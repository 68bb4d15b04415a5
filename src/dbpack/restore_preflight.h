// Before a restore: the pack's source server set against the target
// session's, as findings the page shows (engine family, collations to
// rename, table-name case, packet size, databases already there). Changes
// nothing on the target.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "dbpack/pack_records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

struct RestorePreflightCheck {
  std::string level;  // "info", "warning" or "error"
  std::string title;
  std::string message;
  std::optional<std::string> suggestion;
};

constexpr auto json_record(dv::json::Tag<RestorePreflightCheck>) {
  using dv::json::field;
  using C = RestorePreflightCheck;
  return dv::json::record<C>("RestorePreflightCheck", field("level", &C::level), field("title", &C::title),
                             field("message", &C::message), field("suggestion", &C::suggestion));
}

struct RestorePreflightReport {
  bool compatible = true;
  std::vector<RestorePreflightCheck> checks;
  std::map<std::string, std::string> collation_mappings;
};

constexpr auto json_record(dv::json::Tag<RestorePreflightReport>) {
  using dv::json::field;
  using R = RestorePreflightReport;
  return dv::json::record<R>("RestorePreflightReport", field("compatible", &R::compatible),
                             field("checks", &R::checks), field("collationMappings", &R::collation_mappings));
}

// The findings for SOURCE against the target as described; TARGET_NAMES
// are its databases.
RestorePreflightReport preflight_report(const ServerInfo& source, const ServerInfo& target,
                                        const std::vector<std::string>& target_names,
                                        const std::vector<std::string>& databases);

// The target described (a MySQL-family server by its variables, another
// engine by its own description) and listed, then the report.
dv::Expected<RestorePreflightReport> analyze_preflight(dv::db::DbManager& manager,
                                                       const dv::db::ConnectionHandle& target,
                                                       const ServerInfo& source,
                                                       const std::vector<std::string>& databases);

}  // namespace dv::dbpack
