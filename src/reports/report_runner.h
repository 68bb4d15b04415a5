// The one runner of every report row: refusal of other families, the
// gate, the SQL filled in, each run through the manager, the rows shaped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/connection_handle.h"
#include "db/server_version.h"
#include "reports/report_row.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::reports {

// The decoded arguments, by the row's key index: a text key's text, the
// limit key's integer. The handle is apart.
struct ReportArguments {
  dv::db::ConnectionHandle handle;
  std::array<std::string, kMaxReportKeys> texts{};
  std::array<std::int64_t, kMaxReportKeys> integers{};
};

// Whether the server counts metadata locks: 'YES' or 'NO'.
inline constexpr std::string_view kMetadataInstrumentSql =
    "SELECT enabled FROM performance_schema.setup_instruments WHERE name='wait/lock/metadata/sql/mdl'";

// Only MySQL and MariaDB sessions run reports: the refusal of any other.
dv::Expected<void> refuse_other_families(dv::db::ServerFlavour family);

// Run RUN's text of ROW for a server of FAMILY with ARGS in place.
std::string fill_report_sql(const ReportRow& row, std::size_t run, dv::db::ServerFlavour family,
                            const ReportArguments& args);

// The reply's JSON text, or the one error text; other families are refused
// before any SQL.
dv::Expected<std::string> run_report(dv::db::DbManager& manager, const ReportRow& row, dv::db::ServerFlavour family,
                                     const ReportArguments& args);

}  // namespace dv::reports
