// After a migration: the row counts of both sides compared table by table,
// a view's or routine's text rewritten for the target, and the report page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "migrate/report_records.h"

namespace dv::migrate {

using TableCount = std::pair<std::string, std::uint64_t>;

// Each source table against the first target table of the same name (ASCII
// letters folded); one the target lacks fails.
VerificationReport verify_counts(const std::vector<TableCount>& source, const std::vector<TableCount>& target);

RoutineConversion convert_routine(const std::string& source_sql, const std::string& source_engine,
                                  const std::string& target_engine);

// One self-contained HTML document.
std::string render_migration_report(const MigrationReport& report);

}  // namespace dv::migrate
