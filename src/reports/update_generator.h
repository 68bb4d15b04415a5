// UPDATE statements that set every row of a table to what it holds now,
// each picked out by a key column the caller names. Nothing is run.
#pragma once

#include <string>

#include "core/expected.h"
#include "db/records.h"
#include "db/server_version.h"
#include "reports/report_runner.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::reports {

// Its keys and its first run, the column query, as a report row (decoded
// and filled like one); pkColumn is read by the generator itself.
inline constexpr ReportRow kUpdateGenerator{
    "generate_update_statements",
    {{keys::handle, keys::database, keys::table, {"pkColumn", KeyKind::Text}}},
    {{{"SELECT column_name, generation_expression FROM information_schema.columns WHERE table_schema='{l:database}' "
       "AND table_name='{l:table}' ORDER BY ordinal_position",
       "database"}}}};

// The MySQL literal of a cell as the statements write it: NULL, 1/0, digits,
// the shortest double (fixed while the server reads that back exactly, NULL
// when not finite), a doubled-escape string, 0x and upper-case hex (X''
// when empty).
void append_update_literal(std::string& out, const dv::db::CellValue& cell);

// The reply: a JSON array of statements, [] when the table has no columns.
dv::Expected<std::string> generate_update_statements(dv::db::DbManager& manager, dv::db::ServerFlavour family,
                                                     const ReportArguments& args);

}  // namespace dv::reports
