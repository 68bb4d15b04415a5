// A query tab's connection of its own on a SQL Server session.
#include <chrono>

#include "db/mssql/mssql_cells.h"
#include "db/mssql/mssql_engine.h"
#include "db/traits.h"

namespace dv::db::mssql {

namespace {

// Gives a tab a client apart from the session's, so its transaction and its current database do
// not mix with the session's other work. Its SQL goes as plain batches, which lets a SET or USE
// from one run still hold in the next.
class MssqlTabConnection final : public LeasedConnection {
 public:
  explicit MssqlTabConnection(std::shared_ptr<MssqlClient> client) : client_(std::move(client)) {}

  DbResult<QueryResult> run_query(const std::string& sql) override {
    // Unlike the engine's run_query, the clock starts before the client is held, so taking hold of
    // it counts in the time.
    const auto start = std::chrono::steady_clock::now();
    HeldClient client(client_);
    QueryResult q;
    auto r = client->batch(sql, mssql_rows_into(q.rows));
    if (!r) return db_fail(r.error());
    q.columns = std::move(r->columns);
    // With a result set this is the number of rows returned, otherwise the server's count: an
    // UPDATE of 3 rows gives 3.
    q.affected_rows = r->has_result_set ? q.rows.size() : r->counted;
    q.execution_time_ms = elapsed_ms(start);
    return q;
  }

  DbResult<ExecResult> execute(const std::string& sql) override {
    HeldClient client(client_);
    auto r = client->batch(sql);
    if (!r) return db_fail(r.error());
    return ExecResult{r->counted, std::nullopt};
  }

  // A running request has its own HeldClient, so the cancel goes straight to the client without
  // one.
  bool cancel() override { return client_->cancel(); }

  // The answer is empty when the query fails or the cell is not an integer, so unknown stays apart
  // from false. A nested count such as 2 is still an open transaction.
  std::optional<bool> in_transaction() override {
    HeldClient client(client_);
    std::optional<bool> open;
    auto r = client->batch("SELECT @@TRANCOUNT", [&](DbProc* proc, int) -> DbResult<void> {
      auto v = mssql_cell_value(proc, 1);
      if (v && std::holds_alternative<std::int64_t>(*v)) open = std::get<std::int64_t>(*v) > 0;
      return {};
    });
    if (!r) return std::nullopt;
    return open;
  }

  // From the client's own state, without a round trip.
  bool lost() override { return client_->dead(); }
  std::optional<std::string> current_database() override { return client_->current_database(); }

 private:
  std::shared_ptr<MssqlClient> client_;
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> MssqlEngine::open_tab_connection(const ConnectionHandle& h,
                                                                             const OptText& database) {
  auto session = mssql_client_for_session(h.session_id);
  if (!session) return db_fail(session.error());
  auto client = (*session)->open_another();
  if (!client) return db_fail(client.error());
  {
    // The hold ends with this block, before the client is moved into the tab's connection. If the
    // USE fails, the new client is dropped and no tab connection is made.
    HeldClient held(*client);
    if (auto u = mssql_use_database(*held, database); !u) return db_fail(u.error());
  }
  return std::unique_ptr<LeasedConnection>(std::make_unique<MssqlTabConnection>(std::move(*client)));
}

}  // namespace dv::db::mssql
