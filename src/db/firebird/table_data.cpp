// The data grid of a table: one page of rows with FIRST and SKIP, and the
// row count under the grid's filter. The filter and sort texts are the
// user's own SQL.
#include "core/text/blank.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/firebird/type_text.h"
#include "db/grid_edits/grid_edits.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"

namespace dv::db::firebird {

namespace {

// The columns of a page without rows, from the catalogue; none when it
// cannot be read.
std::vector<ColumnMeta> catalogue_columns(FirebirdClient& c, const std::string& table) {
  // The table name is bound as a parameter, so it needs no quoting here and must match the
  // catalogue's spelling exactly, case included.
  auto rows = run_rows(
      c,
      "SELECT rf.RDB$FIELD_NAME, ft.RDB$FIELD_TYPE, ft.RDB$FIELD_SUB_TYPE, ft.RDB$FIELD_PRECISION, "
      "ft.RDB$FIELD_SCALE, ft.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS ft ON "
      "ft.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION",
      {table});
  std::vector<ColumnMeta> out;
  // A failed look-up costs only the headers: the empty page is still answered, without columns.
  if (!rows) return out;
  for (const Row& row : rows->rows) {
    auto name = first_cell_text(row);
    if (!name) continue;
    ColumnMeta m{std::string(text::trim(*name)), std::nullopt};
    // A column whose type is NULL is still listed, just without a type text.
    if (auto type = int_at(row, 1))
      m.data_type = firebird_type_text(*type, int_at(row, 2), int_at(row, 3), int_at(row, 4), int_at(row, 5));
    out.push_back(std::move(m));
  }
  return out;
}

// A limit of 50 with an offset of 100 gives FIRST 50 SKIP 100, which is rows 101 to 150. Without a
// sort the server promises no order, so rows may repeat or go missing between pages.
std::string page_select(const TableDataQuery& q) {
  return "SELECT FIRST " + std::to_string(q.limit) + " SKIP " + std::to_string(q.offset) + " * FROM " +
         quote_identifier_by_family(ServerFlavour::Firebird, q.table) + grid_user_clause(" WHERE ", q.where_clause) +
         grid_user_clause(" ORDER BY ", q.order_by);
}

}  // namespace

DbResult<QueryResult> FirebirdEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& q) {
  auto session = firebird_client_for_session(h.session_id);
  if (!session) return db_fail(std::move(session).error());
  const auto start = Clock::now();
  // The page and the catalogue look-up share one with_client call, so both run on the same client
  // without handing it back in between.
  auto page = (*session)->with_client([&](FirebirdClient& c) -> DbResult<RowsResult> {
    auto rows = run_rows(c, page_select(q));
    // run_rows learns the columns from the first row, so a page without rows, past the end or
    // filtered to nothing, has none. The catalogue fills them in so that the grid keeps its
    // headers.
    if (rows && rows->columns.empty()) rows->columns = catalogue_columns(c, q.table);
    return rows;
  });
  if (!page) return db_fail(std::move(page).error());
  QueryResult r;
  r.columns = std::move(page->columns);
  r.rows = std::move(page->rows);
  // Counts the rows of this page, not of the table; count_table_rows gives the total.
  r.affected_rows = r.rows.size();
  r.execution_time_ms = elapsed_ms(start);
  return r;
}

DbResult<std::string> FirebirdEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& q) {
  auto session = firebird_client_for_session(h.session_id);
  if (!session) return db_fail(std::move(session).error());
  const auto start = Clock::now();
  return (*session)->with_client([&](FirebirdClient& c) -> DbResult<std::string> {
    std::string out;
    std::string scratch;
    StreamedRows streamed{out};
    auto done = for_each_row(c, page_select(q), {}, [&](fbw::FbRow& row) {
      streamed.row([&] { return column_metas(row); },
                   [&](std::size_t i) { write_cell_json(row[i], out, scratch); });
    });
    if (!done) return db_fail(std::move(done).error());
    // With no row nothing supplied the columns to the stream, so out is dropped and an ordinary
    // empty result is turned into JSON instead. This check must come before finish.
    if (streamed.rows() == 0) {
      QueryResult empty;
      empty.columns = catalogue_columns(c, q.table);
      empty.execution_time_ms = elapsed_ms(start);
      return query_result_to_json(std::move(empty));
    }
    streamed.finish(elapsed_ms(start));
    return out;
  });
}

// Uses the same quoting and filter clause as page_select, so the total matches the rows the grid
// can page through. Limit, offset and sort play no part in it.
DbResult<std::uint64_t> FirebirdEngine::count_table_rows(const ConnectionHandle& h, const std::string&,
                                                         const std::string& table, const OptText& where_clause) {
  const std::string sql = "SELECT COUNT(*) FROM " + quote_identifier_by_family(ServerFlavour::Firebird, table) +
                          grid_user_clause(" WHERE ", where_clause);
  auto rows = with_session(h.session_id, [&](FirebirdClient& c) { return run_rows(c, sql); });
  if (!rows) return db_fail(std::move(rows).error());
  if (rows->rows.empty()) return std::uint64_t{0};
  const auto n = int_at(rows->rows.front(), 0).value_or(0);
  // A negative number is turned into 0 before the cast, because -1 as an unsigned 64-bit value
  // would be 18446744073709551615. An unreadable or NULL count has already become 0 above.
  return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n);
}

}  // namespace dv::db::firebird
