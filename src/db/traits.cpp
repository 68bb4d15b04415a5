/*
 * Supplies the fallback behaviour of the engine interface, building the optional operations out of
 * the ones an engine must implement. Most fallbacks call a virtual such as run_query, execute or
 * get_table_data and reshape its result, so they pick up whatever the engine overrides. Where no
 * plain substitute exists, they return an error instead. A tab connection falls back to
 * lease_connection, whose ForwardingLease sends every statement back to the engine with a stored
 * handle and database. Writes can pass through here twice: a job batch calls apply_data_changes,
 * which an engine may route through apply_one_change_set to its own apply_data_change_sets.
 */
#include "db/traits.h"

#include "db/cell_sinks.h"
#include "db/records_json.h"

namespace dv::db {

DbResult<std::vector<ExecResult>> DbConnection::execute_batch(const ConnectionHandle& h,
                                                              const std::vector<std::string>& statements,
                                                              const OptText& database, bool /*in_transaction*/) {
  std::vector<ExecResult> out;
  out.reserve(statements.size());
  for (const auto& sql : statements) {
    // If the third of five statements fails, the first two have already run and are not undone
    // here; their results are dropped and only the error is returned. The transaction flag has no
    // effect in this default.
    auto r = execute(h, sql, database);
    if (!r) return db_fail(std::move(r).error());
    out.push_back(*r);
  }
  return out;
}

namespace {

// Holds no connection of its own, so destroying it releases nothing. It keeps copies of the handle
// and database but only a reference to the engine, which must outlive it. Calls it does not
// override, such as cancel and in_transaction, give the base class's "cannot tell" answers.
class ForwardingLease final : public LeasedConnection {
 public:
  ForwardingLease(DbConnection& engine, ConnectionHandle h, OptText database)
      : engine_(engine), h_(std::move(h)), database_(std::move(database)) {}
  DbResult<QueryResult> run_query(const std::string& sql) override { return engine_.run_query(h_, sql, database_); }
  DbResult<ExecResult> execute(const std::string& sql) override { return engine_.execute(h_, sql, database_); }

 private:
  DbConnection& engine_;
  ConnectionHandle h_;
  OptText database_;
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> DbConnection::lease_connection(const ConnectionHandle& h,
                                                                           const OptText& database) {
  return std::unique_ptr<LeasedConnection>(std::make_unique<ForwardingLease>(*this, h, database));
}

DbResult<std::string> DbConnection::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                   const OptText& database) {
  auto r = run_query(h, sql, database);
  if (!r) return db_fail(std::move(r).error());
  return query_result_to_json(std::move(*r));
}

DbResult<std::string> DbConnection::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) {
  auto r = get_table_data(h, query);
  if (!r) return db_fail(std::move(r).error());
  return query_result_to_json(std::move(*r));
}

DbResult<ProcedureCallResult> DbConnection::call_procedure(const ConnectionHandle&, const std::string&,
                                                           const std::string&, const std::vector<CellValue>&,
                                                           const std::vector<std::string>&, bool) {
  return db_fail(procedure_call_unsupported());
}

DbError procedure_call_unsupported() {
  return DbError::unknown("Procedure çalıştırma şu anda MySQL/MariaDB ile sınırlıdır.");
}

DbResult<std::unique_ptr<LeasedConnection>> DbConnection::open_tab_connection(const ConnectionHandle& h,
                                                                              const OptText& database) {
  return lease_connection(h, database);
}

DbResult<std::uint64_t> LeasedConnection::run_query_text(const std::string& sql, std::string_view input,
                                                         std::size_t max_rows, bool& truncated, StreamedRows& rows) {
  auto r = run_query_input(sql, input, max_rows, truncated);
  if (!r) return db_fail(std::move(r).error());
  // The head is written even when there are no rows. It goes out only after the whole query has
  // succeeded, so a failed one leaves ROWS untouched by this method.
  rows.begin(r->columns);
  for (Row& row : r->rows) rows.row(row);
  return r->affected_rows;
}

DbResult<std::unique_ptr<JobConnection>> DbConnection::open_job_connection(const ConnectionHandle&,
                                                                           const OptText&, bool) {
  return db_fail(DbError::driver("Bu oturum için ayrı bir bağlantı açılamıyor."));
}

DbResult<void> DbConnection::run_query_values(const ConnectionHandle& h, const std::string& sql,
                                              const OptText& database, RowValueSink& sink) {
  auto result = run_query(h, sql, database);
  if (!result) return db_fail(std::move(result).error());
  for (const Row& row : result->rows) {
    for (const CellValue& cell : row) hand_cell(cell, sink);
    // A sink that stops is not an error: the method still returns success. The stop is noticed
    // only between rows, after all cells of the current one are handed over, and saves no reading
    // since the result is already complete in memory.
    if (!sink.end_row()) break;
  }
  return {};
}

// An engine whose apply_data_changes goes through apply_one_change_set must override this, or its
// single-table writes meet this refusal too.
DbResult<std::vector<std::uint64_t>> DbConnection::apply_data_change_sets(const ConnectionHandle&,
                                                                          const std::string&,
                                                                          const std::vector<DataChangeSet>&) {
  return db_fail(DbError::unknown("Bu sürücü birden çok tabloya tek işlemde yazamıyor"));
}

DbResult<void> DbConnection::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                             const std::string& table, const std::vector<DataChange>& changes,
                                             std::unique_ptr<BatchNotes>&, const BatchCommitted& committed) {
  auto n = apply_data_changes(h, database, table, changes);
  if (!n) return db_fail(std::move(n).error());
  // Told once, before returning, and only after the write succeeded. The notes stay unused, so
  // nothing is left pending for settle.
  committed(*n);
  return {};
}

DbResult<std::uint64_t> apply_one_change_set(DbConnection& engine, const ConnectionHandle& h,
                                             const std::string& database, const std::string& table,
                                             const std::vector<DataChange>& changes) {
  // The set only views the caller's changes through a span; that holds because they outlive this
  // call.
  auto n = engine.apply_data_change_sets(h, database, {DataChangeSet{table, changes}});
  if (!n) return db_fail(std::move(n).error());
  // Guards front(), which is undefined on an empty vector, should an engine answer no counts.
  return n->empty() ? std::uint64_t{0} : n->front();
}

}  // namespace dv::db
