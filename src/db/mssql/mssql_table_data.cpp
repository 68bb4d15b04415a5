// The data grid of a SQL Server table: pages, counts and edits.
#include <fmt/format.h>

#include <chrono>

#include "core/text/blank.h"
#include "db/grid_edits/grid_edits.h"
#include "db/mssql/mssql_engine.h"
#include "db/records_json.h"

namespace dv::db::mssql {

namespace {

// A closing bracket within the name is doubled, so a]b becomes [a]]b] and stays one name.
std::string bracketed(const std::string& name) {
  std::string out = "[";
  for (char c : name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

// The empty literal of an empty text or byte string: FreeTDS sends a bound
// value of length 0 as NULL. Nothing for any other value.
const char* empty_literal(const CellValue& v) {
  if (const auto* t = std::get_if<std::string>(&v); t && t->empty()) return "N''";
  if (const auto* b = std::get_if<Bytes>(&v); b && b->empty()) return "0x";
  return nullptr;
}

// The shared grid statement with its "?" markers numbered @P1, @P2 ... and
// NULL and empty values written as literals (bound values only; brackets are
// skipped).
std::string numbered_markers(const GridStatement& st, std::vector<CellValue>& params) {
  // For "SET [a?] = ?, [b] = ? WHERE [id] = ?" with the cells NULL, "x" and 7, the result is "SET
  // [a?] = NULL, [b] = @P1 WHERE [id] = @P2" and params holds "x" and 7. The caller must pass
  // params empty, since the numbers come from its size.
  std::string out;
  std::size_t cell = 0;
  bool in_name = false;
  for (std::size_t i = 0; i < st.sql.size(); ++i) {
    const char ch = st.sql[i];
    if (in_name) {
      out += ch;
      if (ch == ']') {
        // A doubled bracket is part of the name, so both characters are copied and the name goes
        // on. Only a single one ends it.
        if (i + 1 < st.sql.size() && st.sql[i + 1] == ']') out += st.sql[++i];
        else in_name = false;
      }
      continue;
    }
    if (ch == '[') in_name = true;
    // A marker beyond the last cell is copied as it stands, which also keeps the index below
    // within range.
    if (ch != '?' || cell >= st.cells.size()) {
      out += ch;
      continue;
    }
    // The cell index moves on for every marker, including those written as literals. The parameter
    // number moves only when a value is bound, so the two can differ.
    const CellValue& v = *st.cells[cell++];
    if (cell_kind(v) == CellKind::Null) {
      out += "NULL";
    } else if (const char* empty = empty_literal(v)) {
      out += empty;
    } else {
      params.push_back(v);
      out += fmt::format("@P{}", params.size());
    }
  }
  return out;
}

// The outcome is ignored because the callers are already returning the error that led here.
void rollback(MssqlClient& client) { (void)client.batch("ROLLBACK TRANSACTION"); }

}  // namespace

// The schema is fixed: a table is looked for in dbo alone.
std::string mssql_qualified_table(const std::string& database, const std::string& table) {
  return mssql_database_prefix(database) + "[dbo]." + bracketed(table);
}

std::string mssql_table_page_sql(const TableDataQuery& q) {
  std::string sql = "SELECT * FROM " + mssql_qualified_table(q.database, q.table) +
                    grid_user_clause(" WHERE ", q.where_clause);
  const std::string order = grid_user_clause(" ORDER BY ", q.order_by);
  // SQL Server accepts OFFSET and FETCH only after an ORDER BY. Ordering by a constant subquery
  // meets that rule without asking for a sort, so without an order from the user the server
  // promises no fixed row order from one page to the next.
  sql += order.empty() ? " ORDER BY (SELECT NULL)" : order;
  // The offset is the number of rows to skip: offset 100 and limit 50 give rows 101 to 150.
  return sql + fmt::format(" OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", q.offset, q.limit);
}

// The session is looked up before the limit is tested, so an unknown session is an error even for
// an empty page. An empty page carries no columns either, since nothing is asked of the server.
DbResult<QueryResult> MssqlEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& query) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  const auto start = std::chrono::steady_clock::now();
  QueryResult q;
  // The server refuses FETCH NEXT 0 ROWS: an empty page needs no query.
  if (query.limit == 0) return q;
  auto r = mssql_run_statement(*client, mssql_table_page_sql(query), {});
  if (!r) return db_fail(r.error());
  q.columns = std::move(r->columns);
  q.rows = std::move(r->rows);
  q.affected_rows = q.rows.size();
  q.execution_time_ms = elapsed_ms(start);
  return q;
}

DbResult<std::string> MssqlEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  const auto start = std::chrono::steady_clock::now();
  // This test has to come before the SQL is built, for the same reason as in get_table_data: FETCH
  // NEXT 0 ROWS is refused.
  if (query.limit == 0) return query_result_to_json(QueryResult{});
  return mssql_statement_json(*client, mssql_table_page_sql(query), start);
}

DbResult<std::uint64_t> MssqlEngine::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table, const OptText& where_clause) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  std::string sql = "SELECT COUNT(*) FROM " + mssql_qualified_table(database, table);
  sql += grid_user_clause(" WHERE ", where_clause);
  auto r = mssql_run_statement(*client, sql, {});
  if (!r) return db_fail(r.error());
  // An answer without an integer in its first cell counts as 0 and is not an error. The test also
  // guards the std::get below, which throws on another type.
  if (r->rows.empty() || r->rows[0].empty() || cell_kind(r->rows[0][0]) != CellKind::Int) return std::uint64_t{0};
  const std::int64_t n = std::get<std::int64_t>(r->rows[0][0]);
  // A negative number would wrap to a huge unsigned one in the cast, so it is turned into 0.
  return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n);
}

DbResult<std::uint64_t> MssqlEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                          const std::string& table, const std::vector<DataChange>& changes) {
  return apply_one_change_set(*this, h, database, table, changes);
}

// All sets share one transaction: an error in any change undoes the sets before it too. On success
// the counts stand in the order of the sets, one for each, with 0 for a set without changes.
DbResult<std::vector<std::uint64_t>> MssqlEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                        const std::string& database,
                                                                        const std::vector<DataChangeSet>& sets) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  if (auto b = client->batch("BEGIN TRANSACTION"); !b) return db_fail(b.error());
  const GridDialect dialect{ServerFlavour::Mssql, " = ?", true};
  std::vector<std::uint64_t> counts;
  counts.reserve(sets.size());
  for (const DataChangeSet& set : sets) {
    const std::string qualified = mssql_qualified_table(database, set.table);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < set.changes.size(); ++i) {
      const DataChange& change = set.changes[i];
      // A change that cannot be put into SQL fails only when its turn comes, so earlier changes
      // may already have run and must be rolled back.
      auto st = grid_change_statement(dialect, qualified, change);
      if (!st) {
        rollback(*client);
        return db_fail(DbError::query(st.error()));
      }
      // Each change gets a fresh list, because its markers are numbered from @P1 again.
      std::vector<CellValue> params;
      const std::string sql = numbered_markers(*st, params);
      auto r = client->statement(sql, params);
      if (!r) {
        rollback(*client);
        return db_fail(r.error());
      }
      // A keyed change is meant for one row. If it reached 2 or more, everything is rolled back
      // and the error names the change by its place in the set, counted from 1. A count of 0 is
      // not refused here.
      if (grid_change_keyed(change) && r->last_count > 1) {
        rollback(*client);
        return db_fail(DbError::query(grid_change_matches_many(i + 1, change, r->last_count)));
      }
      total += r->counted;
    }
    counts.push_back(total);
  }
  if (auto e = client->batch("COMMIT TRANSACTION"); !e) {
    // No transaction may stay open on the session's one connection.
    (void)client->batch("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
    return db_fail(e.error());
  }
  return counts;
}

}  // namespace dv::db::mssql
