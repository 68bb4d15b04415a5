// Running SQL texts on one connection into the shared records.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "db/records.h"
#include "db/records_json.h"
#include "db/sqlite/database_handle.h"
#include "db/sqlite/sqlite_cells.h"
#include "db/sqlite/statement.h"

namespace dv::db::sqlite {

// Steps a prepared statement to its end and calls on_row(types) at each
// row, with the statement's type names (fixed per statement, so worked out
// once, not per cell).
template <class OnRow>
dv::Expected<void> step_rows(Statement& st, OnRow&& on_row) {
  const std::vector<TypeName> types = column_type_names(st.raw());
  for (;;) {
    auto step = st.step();
    if (!step) return dv::unexpected(std::move(step).error());
    if (*step == Statement::Step::Done) return {};
    on_row(types);
  }
}

// Steps a prepared statement to its end, appending its rows. The columns are
// those of the first row the result receives; every row gets one cell per
// column.
dv::Expected<void> collect_statement_rows(Statement& st, QueryResult& out);

// The same rows written as the text of collect_statement_rows' result, row
// by row: no cell outlives its writing. With MAX_ROWS (0: all), the rows
// past that many written in all are stepped and dropped; SEEN counts every
// row stepped, and TRUNCATED is set once one was dropped.
dv::Expected<void> write_statement_rows(std::string& out, StreamedRows& rows, Statement& st);
dv::Expected<void> write_statement_rows(std::string& out, StreamedRows& rows, Statement& st, std::size_t max_rows,
                                        std::uint64_t& seen, bool& truncated);

// Every statement of the text, each handed to visit; the rows the
// statements changed are added to changed. sqlite3_changes keeps the count
// of the last INSERT, UPDATE or DELETE, so a statement after one (DDL, a
// SELECT) would count it again: only statements that changed something add
// their count.
dv::Expected<void> for_each_counted_statement(DatabaseHandle& db, std::string_view sql, std::uint64_t& changed,
                                              const std::function<dv::Expected<void>(Statement&)>& visit);

// Every statement of the text, one after the other, rows of all of them; a
// text that returns no rows answers the rows it changed as affected_rows.
dv::Expected<void> collect_rows(DatabaseHandle& db, std::string_view sql, QueryResult& out);

// Every statement of the text; the rows they changed, added up, and the
// connection's last insert row id (0 when negative).
dv::Expected<ExecResult> exec_text(DatabaseHandle& db, std::string_view sql);

}  // namespace dv::db::sqlite
