/*
 * Runs SQL on pooled connections. The query and execute functions take a lease, note the user's
 * text on it and call pg_run, which prepares the text, sends it and passes each row to a consumer
 * that makes cells, pages or JSON. pg_run_pipeline and pg_copy_in work on a connection the caller
 * holds and do not go through pg_run. A connection takes its next command only after PQgetResult
 * has returned null, so the loops read on after a server error and keep the first one.
 */
#include "db/postgres/pg_statements.h"

#include <algorithm>
#include <charconv>

#include "db/postgres/pg_cells.h"
#include "db/postgres/pg_nul_text.h"
#include "db/records_json.h"
#include "db/row_pages.h"

namespace dv::db::postgres {

namespace {

// An error raised by the client has no SQLSTATE; the empty string then matches no code in
// needs_new_prepare.
std::string sqlstate_of(const PGresult* r) {
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  return code ? code : "";
}

// The server dropped the statement (a caller's DEALLOCATE ALL or DISCARD
// ALL) or cannot run its plan for a changed table: preparing it again is
// the cure, and nothing of it has run.
bool needs_new_prepare(const std::string& sqlstate, const std::string& message) {
  // 26000 is enough by itself, but 0A000 covers unsupported features of many kinds, so there the
  // message must also speak of a cached plan.
  return sqlstate == "26000" || (sqlstate == "0A000" && message.find("cached plan") != std::string::npos);
}

// PQcmdTuples gives an empty text for a command without a count, such as CREATE TABLE, which
// becomes 0; the tag INSERT 0 3 becomes 3.
std::uint64_t command_count(PGresult* r) {
  const char* t = PQcmdTuples(r);
  std::uint64_t n = 0;
  if (t && *t) std::from_chars(t, t + std::char_traits<char>::length(t), n);
  return n;
}

// rows counts what arrived even when no consumer took it, because pg_run may repeat a statement
// only while nothing has come out of it.
struct Outcome {
  std::uint64_t count = 0;
  std::uint64_t rows = 0;
  std::optional<std::string> error;
  std::string sqlstate;
};

// Sends the prepared statement and reads every result it gives.
Outcome execute_prepared(PgConnection& c, const std::string& name, const PgParams* params, PgRowConsumer* rows) {
  PGconn* conn = c.raw();
  Outcome o;
  std::vector<const char*> values;
  std::vector<int> lengths;
  if (params) {
    for (std::size_t i = 0; i < params->texts.size(); ++i) {
      // A null pointer is SQL NULL, while an empty text still has a pointer and arrives as an
      // empty value. The lengths serve binary values; libpq reads a text value up to its NUL.
      values.push_back(params->nulls[i] ? nullptr : params->texts[i].data());
      lengths.push_back(static_cast<int>(params->texts[i].size()));
    }
  }
  const int n = static_cast<int>(values.size());
  if (!PQsendQueryPrepared(conn, name.c_str(), n, n ? values.data() : nullptr, n ? lengths.data() : nullptr,
                           n ? params->formats.data() : nullptr, 0)) {
    o.error = pg_connection_error(conn);
    return o;
  }
  // Must follow the send and precede the first PQgetResult. Each row then comes as a result of its
  // own, so a large set is not held in memory whole, and a PGRES_TUPLES_OK without rows closes it.
  PQsetSingleRowMode(conn);
  while (PGresult* r = PQgetResult(conn)) {
    switch (PQresultStatus(r)) {
      case PGRES_SINGLE_TUPLE:
        ++o.rows;
        if (rows && !o.error) rows->row(r);
        break;
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK: o.count = command_count(r); break;
      case PGRES_EMPTY_QUERY: break;
      case PGRES_COPY_IN:
        // No data to send: the server ends the COPY with an error.
        PQputCopyEnd(conn, "COPY FROM STDIN is not supported here");
        break;
      // The copied data must be drained before PQgetResult can move on to the command's final
      // result. It is thrown away, and only the count is kept.
      case PGRES_COPY_OUT: {
        char* buf = nullptr;
        while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
        break;
      }
      default:
        if (!o.error) {
          // The SQLSTATE is taken with the first error's text, so the two describe the same
          // failure.
          o.error = pg_result_error(r, conn);
          o.sqlstate = sqlstate_of(r);
        }
    }
    PQclear(r);
    if (c.lost() && !o.error) o.error = pg_connection_error(conn);
    if (c.lost()) break;
  }
  return o;
}

// Collects the rows as cells.
class CellRows final : public PgRowConsumer {
 public:
  // reader_ refers to this object's own reader here, so a copy would go on reading through the
  // original's.
  CellRows(const PgConnection& c, QueryResult& r) : conn_(c), result_(r), reader_(own_reader_) {}
  // The same into R with a reader kept across several of these.
  CellRows(const PgConnection& c, QueryResult& r, PgRowReader& reader) : conn_(c), result_(r), reader_(reader) {}
  void row(const PGresult* r) override {
    if (!reader_.bound()) reader_.bind(r);
    if (result_.columns.empty()) result_.columns = reader_.column_metas(r, conn_);
    const std::size_t n = result_.columns.size();
    Row row;
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.push_back(reader_.cell(r, 0, i));
    result_.rows.push_back(std::move(row));
  }

 private:
  const PgConnection& conn_;
  QueryResult& result_;
  PgRowReader own_reader_;
  PgRowReader& reader_;
};

// Cells in pages handed over as they fill.
class PagedRows final : public PgRowConsumer {
 public:
  PagedRows(const PgConnection& c, PageFiller& pages) : conn_(c), pages_(pages) {}
  void row(const PGresult* r) override {
    // Rows past this point are dropped but still read, as the connection must reach the end of the
    // result.
    if (!pages_.taking()) return;
    // This CellRows lives for one row, while reader_ outlives it: the reader is bound once for the
    // statement, and a page still without columns gets them with its first row.
    CellRows(conn_, pages_.page(), reader_).row(r);
    pages_.row_added();
  }

 private:
  const PgConnection& conn_;
  PageFiller& pages_;
  PgRowReader reader_;
};

// Writes the rows as JSON text as they come.
class JsonRows final : public PgRowConsumer {
 public:
  JsonRows(const PgConnection& c, std::string& out) : conn_(c), out_(out), streamed_(out) {}
  void row(const PGresult* r) override {
    if (!reader_.bound()) reader_.bind(r);
    streamed_.row([&] { return reader_.column_metas(r, conn_); },
                  [&](std::size_t i) { reader_.write_json(r, 0, i, out_); });
  }
  StreamedRows& streamed() { return streamed_; }

 private:
  const PgConnection& conn_;
  std::string& out_;
  StreamedRows streamed_;
  PgRowReader reader_;
};

}  // namespace

// texts, nulls and formats are parallel, so a null adds an entry to each. Its empty text only
// holds the place; a null pointer is sent for it.
void PgParams::add_null() {
  texts.emplace_back();
  nulls.push_back(true);
  formats.push_back(0);
}

void PgParams::add(std::string text, bool binary) {
  texts.push_back(std::move(text));
  nulls.push_back(false);
  // The format codes of libpq: 0 for text, 1 for binary.
  formats.push_back(binary ? 1 : 0);
}

dv::Expected<std::uint64_t> pg_run(PgConnection& c, const std::string& sql, const PgParams* params,
                                   PgRowConsumer* rows, bool describe) {
  // Comes before prepare, so a refused statement leaves no entry in the cache and nothing at the
  // server.
  if (auto refused = pg_nul_refusal({sql}, params)) return dv::unexpected(std::move(*refused));
  for (int attempt = 0;; ++attempt) {
    auto prepared = c.prepare(sql, describe);
    if (!prepared) return dv::unexpected(std::move(prepared).error());
    Outcome o = execute_prepared(c, (*prepared)->name, params, rows);
    if (!o.error) return o.count;
    // One repeat at most. A row already handed to the consumer would reach it twice, and an error
    // inside a transaction aborts it, so a new prepare would be refused there. Example: a column
    // is added to a table behind a cached SELECT *; the run fails with 0A000, the text is
    // forgotten, prepared afresh and run again.
    if (attempt == 0 && o.rows == 0 && needs_new_prepare(o.sqlstate, *o.error) &&
        c.transaction_status() == PQTRANS_IDLE) {
      c.forget(sql);
      continue;
    }
    return dv::unexpected(std::move(*o.error));
  }
}

// Sends every statement before reading a result, which saves a round trip for each. The names must
// already be prepared on this connection, as nothing is prepared or retried here. counts ends at
// the first failure: if the second of three fails, it holds one entry, error has the second's
// text, and the third comes back aborted.
PgPipelineOutcome pg_run_pipeline(PgConnection& c, const std::vector<PgPipelined>& statements) {
  PGconn* conn = c.raw();
  PgPipelineOutcome o;
  if (statements.empty()) return o;
  for (const PgPipelined& st : statements) {
    // All parameters are checked before pipeline mode begins, so a refusal leaves the connection
    // as it was.
    if (auto refused = pg_nul_refusal({}, &st.params)) {
      o.error = std::move(refused);
      return o;
    }
  }
  auto lost = [&] {
    o.error = pg_connection_error(conn);
    return o;
  };
  if (!PQenterPipelineMode(conn)) return lost();
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const PgPipelined& st : statements) {
    // libpq has copied the values of the statement before into its own buffer, so the arrays can
    // be used again.
    values.clear();
    lengths.clear();
    const PgParams& p = st.params;
    for (std::size_t i = 0; i < p.texts.size(); ++i) {
      values.push_back(p.nulls[i] ? nullptr : p.texts[i].data());
      lengths.push_back(static_cast<int>(p.texts[i].size()));
    }
    const int n = static_cast<int>(values.size());
    if (!PQsendQueryPrepared(conn, st.name.c_str(), n, n ? values.data() : nullptr, n ? lengths.data() : nullptr,
                             n ? p.formats.data() : nullptr, 0))
      return lost();
  }
  // After an error the server skips everything up to this point. Without an explicit transaction,
  // the statements before it are also committed or rolled back as one.
  if (!PQpipelineSync(conn)) return lost();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    std::uint64_t count = 0;
    bool ran = false;
    // Within a pipeline a null ends one statement's results and not the whole pipeline's, so this
    // loop runs once for each statement, in the order sent.
    while (PGresult* r = PQgetResult(conn)) {
      switch (PQresultStatus(r)) {
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
          count = command_count(r);
          ran = true;
          break;
        case PGRES_PIPELINE_ABORTED: break;
        default:
          if (!o.error) o.error = pg_result_error(r, conn);
      }
      PQclear(r);
    }
    if (c.lost()) {
      if (!o.error) o.error = pg_connection_error(conn);
      return o;
    }
    if (ran && !o.error) o.counts.push_back(count);
  }
  // The sync point's own result, then the connection serves plain calls again.
  PGresult* sync = PQgetResult(conn);
  const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
  PQclear(sync);
  // Pipeline mode can be left only when every result has been read, the sync point's included.
  if (!synced || !PQexitPipelineMode(conn)) {
    if (!o.error) o.error = pg_connection_error(conn);
  }
  return o;
}

// BEFORE, the COPY and AFTER travel as one simple query. With BEGIN and COMMIT around 500 rows,
// the results are BEGIN's, the request for data, the COPY's with 500, and COMMIT's. When AFTER
// fails, copied is set beside error, so a caller must look at error first.
PgCopyOutcome pg_copy_in(PgConnection& c, std::string_view before, const std::string& copy_sql, std::string_view data,
                         std::string_view after) {
  PGconn* conn = c.raw();
  PgCopyOutcome o;
  // The rows are not checked: PQputCopyData takes a length, so a NUL does not cut them short.
  if (auto refused = pg_nul_refusal({before, copy_sql, after})) {
    o.error = std::move(refused);
    return o;
  }
  std::string query;
  if (!before.empty()) query.append(before).append("; ");
  query += copy_sql;
  if (!after.empty()) query.append("; ").append(after);
  if (!PQsendQuery(conn, query.c_str())) {
    o.error = pg_connection_error(conn);
    return o;
  }
  bool copy_sent = false;
  bool sent = true;
  while (PGresult* r = PQgetResult(conn)) {
    const auto status = PQresultStatus(r);
    if (status == PGRES_COPY_IN) {
      PQclear(r);
      // In pieces the client sends on as they come.
      constexpr std::size_t kPiece = std::size_t{1} << 20;
      for (std::size_t at = 0; sent && at < data.size(); at += kPiece) {
        // libpq takes the length as an int, which a piece of this size fits however large the data
        // is.
        const std::size_t n = std::min(kPiece, data.size() - at);
        sent = PQputCopyData(conn, data.data() + at, static_cast<int>(n)) == 1;
      }
      // A null message ends the COPY normally; a text makes the server fail it, so rows cut off
      // halfway are not kept.
      if (PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent") != 1) {
        if (!o.error) o.error = pg_connection_error(conn);
        return o;
      }
      copy_sent = true;
      continue;
    }
    if (status == PGRES_COMMAND_OK) {
      // The first result after the rows is the COPY's own.
      if (copy_sent && !o.copied && !o.error) o.copied = command_count(r);
    } else if (!o.error) {
      // Even a set of rows counts as a failure here, so BEFORE and AFTER must be commands that
      // return none.
      o.error = pg_result_error(r, conn);
    }
    PQclear(r);
  }
  if (!sent && !o.error) o.error = pg_connection_error(conn);
  if (!sent) o.copied.reset();
  return o;
}

// Pages go to the sink while rows still arrive, so it may hold some when an error is returned;
// finish is called only on success.
dv::Expected<void> pg_stream_rows(PgConnection& c, const std::string& sql, std::size_t page_rows, RowPageSink& sink) {
  PageFiller pages(sink, page_rows);
  PagedRows rows(c, pages);
  auto ran = pg_run(c, sql, nullptr, &rows, true);
  if (!ran) return dv::unexpected(std::move(ran).error());
  pages.finish();
  return {};
}

DbResult<void> pg_run_query_pages(PostgresPool& pool, const std::string& sql, std::size_t page_rows, RowPageSink& sink) {
  auto lease = pg_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  PgConnection& c = **lease;
  c.note_user_text(sql);
  // The server refuses every write in here, a function's own included.
  if (!c.run_plain("BEGIN READ ONLY")) {
    lease->discard();
    return db_fail(DbError::query(c.error()));
  }
  auto read = pg_stream_rows(c, sql, page_rows, sink);
  // Reads leave nothing to commit, so success and failure both end in ROLLBACK, and the outcome of
  // the read is looked at afterwards. A connection whose transaction could not be ended is
  // discarded.
  if (!c.run_plain("ROLLBACK")) lease->discard();
  if (!read) return db_fail(DbError::query(std::move(read).error()));
  return {};
}

DbResult<PostgresPool::Lease> pg_acquire(PostgresPool& pool) {
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  return std::move(*lease);
}

// START is the caller's, so the reported time includes the wait for a connection.
DbResult<QueryResult> pg_run_query(PostgresPool& pool, const std::string& sql, const PgParams* params,
                                   std::chrono::steady_clock::time_point start) {
  auto lease = pg_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  (*lease)->note_user_text(sql);
  QueryResult result;
  CellRows rows(**lease, result);
  auto ran = pg_run(**lease, sql, params, &rows, true);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  // Returned rows are counted themselves; an UPDATE of 3 rows without RETURNING gives none and
  // takes 3 from its command tag.
  result.affected_rows = result.rows.empty() ? *ran : result.rows.size();
  result.execution_time_ms = elapsed_ms(start);
  return result;
}

DbResult<std::string> pg_run_query_json(PostgresPool& pool, const std::string& sql) {
  // Taken before the lease, so waiting for the pool is part of the time.
  const auto start = std::chrono::steady_clock::now();
  auto lease = pg_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  (*lease)->note_user_text(sql);
  std::string out;
  JsonRows rows(**lease, out);
  auto ran = pg_run(**lease, sql, nullptr, &rows, true);
  // The JSON written before the failure is dropped with out, so the caller gets a whole document
  // or an error.
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  rows.streamed().finish(elapsed_ms(start), *ran);
  return out;
}

DbResult<ExecResult> pg_execute(PostgresPool& pool, const std::string& sql) {
  auto lease = pg_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  (*lease)->note_user_text(sql);
  // With no consumer, rows such as those of RETURNING are read and dropped, so describe is off and
  // no type names are looked up.
  auto ran = pg_run(**lease, sql, nullptr, nullptr, false);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  return ExecResult{*ran, std::nullopt};
}

// Runs the statements in order on one connection and stops at the first failure, returning no
// counts. If the second of two inserts fails, the first is rolled back with in_transaction and
// stays without it.
DbResult<std::vector<ExecResult>> pg_execute_batch(PostgresPool& pool, const std::vector<std::string>& statements,
                                                   bool in_transaction) {
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query("Bağlantı havuzundan bağlantı alınamadı: " + lease.error()));
  PgConnection& c = **lease;
  if (in_transaction && !c.run_plain("BEGIN"))
    return db_fail(DbError::query("Transaction başlatılamadı: " + c.error()));
  std::vector<ExecResult> out;
  out.reserve(statements.size());
  for (const auto& sql : statements) {
    c.note_user_text(sql);
    auto ran = pg_run(c, sql, nullptr, nullptr, false);
    if (!ran) {
      // The pool's reset rolls back whatever a failed rollback leaves open.
      if (in_transaction) (void)c.run_plain("ROLLBACK");
      return db_fail(DbError::query(std::move(ran).error()));
    }
    out.push_back(ExecResult{*ran, std::nullopt});
  }
  if (in_transaction && !c.run_plain("COMMIT")) return db_fail(DbError::query("Commit hatası: " + c.error()));
  return out;
}

namespace {

// Holds one connection for its whole life, so a transaction, setting or temporary table from one
// call is still there at the next.
class PgLease final : public LeasedConnection {
 public:
  explicit PgLease(PostgresPool::Lease lease) : lease_(std::move(lease)) {}
  DbResult<QueryResult> run_query(const std::string& sql) override {
    lease_->note_user_text(sql);
    QueryResult result;
    CellRows rows(*lease_, result);
    auto ran = pg_run(*lease_, sql, nullptr, &rows, true);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    result.affected_rows = result.rows.empty() ? *ran : result.rows.size();
    return result;
  }
  DbResult<ExecResult> execute(const std::string& sql) override {
    lease_->note_user_text(sql);
    auto ran = pg_run(*lease_, sql, nullptr, nullptr, false);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    return ExecResult{*ran, std::nullopt};
  }

 private:
  PostgresPool::Lease lease_;
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> pg_lease(PostgresPool& pool) {
  auto lease = pg_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  return std::unique_ptr<LeasedConnection>(std::make_unique<PgLease>(std::move(*lease)));
}

}  // namespace dv::db::postgres
