/*
 * Runs a query tab's statements on one PostgreSQL connection that it owns, outside the pools. The
 * query methods all end in run_input, which sends the whole text at once, reads every result in
 * turn and passes rows to a small keeper: HeldRows builds cells, TextRows writes text. The
 * connection's transaction status is noted before each statement, so that it can still be answered
 * once the link is gone. A call has to read its results to the end before the next can be sent, as
 * libpq demands.
 */
#include "db/postgres/pg_tab_connection.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "db/postgres/pg_cells.h"
#include "db/postgres/pg_connection.h"
#include "db/postgres/pg_nul_text.h"
#include "db/records_json.h"
#include "db/result_text_writer.h"
#include "db/traits.h"

namespace dv::db::postgres {

namespace {

// The count is the number in the command's tag: "UPDATE 5" gives 5. Commands without one, such as
// CREATE TABLE, give an empty string and so 0.
std::uint64_t command_count(const PGresult* r) {
  const char* t = PQcmdTuples(const_cast<PGresult*>(r));
  std::uint64_t n = 0;
  if (t && *t) std::from_chars(t, t + std::strlen(t), n);
  return n;
}

// The kept result as a QueryResult.
struct HeldRows {
  QueryResult& result;
  void begin(std::vector<ColumnMeta> columns) { result.columns = std::move(columns); }
  // In single-row mode each PGresult carries one row, hence row 0. begin must have run first, as
  // the number of cells comes from the columns it set.
  void row(PgRowReader& reader, const PGresult* r) {
    Row row;
    row.reserve(result.columns.size());
    for (std::size_t i = 0; i < result.columns.size(); ++i) row.push_back(reader.cell(r, 0, i));
    result.rows.push_back(std::move(row));
  }
};

// The kept result written as its text while the rows arrive.
struct TextRows {
  StreamedRows& rows;
  void begin(const std::vector<ColumnMeta>& columns) { rows.begin(columns); }
  void row(PgRowReader& reader, const PGresult* r) {
    rows.row([] { return std::vector<ColumnMeta>(); }, [&](std::size_t i) { reader.write_json(r, 0, i, rows.text()); });
  }
};

// libpq lets one thread at a time use a PGconn. cancel() may come from another thread because it
// touches nothing but cancel_, which is made once from the open connection; c_ is therefore
// declared, and so initialised, before it.
class PgTabConnection final : public LeasedConnection {
 public:
  explicit PgTabConnection(std::unique_ptr<PgConnection> c) : c_(std::move(c)), cancel_(PQgetCancel(c_->raw())) {}
  ~PgTabConnection() override {
    if (cancel_) PQfreeCancel(cancel_);
  }

  DbResult<QueryResult> run_query(const std::string& sql) override {
    bool truncated = false;
    return run_query_capped(sql, 0, truncated);
  }

  DbResult<QueryResult> run_query_capped(const std::string& sql, std::size_t max_rows, bool& truncated) override {
    return run_query_input(sql, {}, max_rows, truncated);
  }

  DbResult<QueryResult> run_query_input(const std::string& sql, std::string_view input, std::size_t max_rows,
                                        bool& truncated) override {
    QueryResult result;
    HeldRows keep{result};
    auto affected = run_input(sql, input, max_rows, truncated, keep);
    if (!affected) return db_fail(std::move(affected).error());
    result.affected_rows = *affected;
    return result;
  }

  DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view input, std::size_t max_rows,
                                         bool& truncated, StreamedRows& rows) override {
    TextRows keep{rows};
    return run_input(sql, input, max_rows, truncated, keep);
  }

  // A cap of 1 keeps memory small, as 0 would mean no cap. The count doesn't suffer: an UPDATE ...
  // RETURNING of 40 rows keeps one and still answers 40.
  DbResult<ExecResult> execute(const std::string& sql) override {
    bool truncated = false;
    auto r = run_query_capped(sql, 1, truncated);
    if (!r) return db_fail(std::move(r).error());
    return ExecResult{r->affected_rows, std::nullopt};
  }

  // True means that the request was sent, not that the statement stopped. A cancelled statement
  // ends as an error result in run_input's loop.
  bool cancel() override {
    if (!cancel_) return false;
    char why[256];
    return PQcancel(cancel_, why, sizeof why) == 1;
  }
  std::optional<bool> in_transaction() override {
    // A dead connection's status is unknown: what the statement found is
    // what the server rolled back.
    switch (lost() ? before_ : c_->transaction_status()) {
      case PQTRANS_IDLE: return false;
      case PQTRANS_INTRANS:
      // A failed transaction counts as open, since the server holds it until a ROLLBACK.
      case PQTRANS_INERROR: return true;
      default: return std::nullopt;
    }
  }
  bool lost() override { return c_->lost() || hung_up_; }
  std::optional<DbError> hung_up() override {
    if (!lost()) {
      // Read before the probe, because a connection found dead no longer tells its status. Once
      // hung_up_ is set, later calls skip the probe and before_ stays as it is.
      const PGTransactionStatusType was = c_->transaction_status();
      if (!c_->hung_up()) return std::nullopt;
      before_ = was;  // what the server rolled back
      hung_up_ = true;
    }
    const std::string& said = c_->farewell();
    return DbError::connection(said.empty() ? pg_connection_error(c_->raw()) : said);
  }
  std::optional<std::string> current_database() override {
    const char* db = PQdb(c_->raw());
    if (!db) return std::nullopt;
    return std::string(db);
  }
  // With the setting off, a backslash in an ordinary '...' literal is an escape. libpq keeps the
  // value the server last reported, so this costs no round trip and follows a SET by the user.
  bool backslash_escapes() override {
    const char* v = PQparameterStatus(c_->raw(), "standard_conforming_strings");
    return v && std::strcmp(v, "off") == 0;
  }

 private:
  // The rows of the first result with columns, up to MAX_ROWS of them kept;
  // a COPY FROM STDIN is sent INPUT (nothing: it copies no row), a COPY TO
  // STDOUT's rows are read and dropped.
  template <class Keep>
  DbResult<std::uint64_t> run_input(const std::string& sql, std::string_view input, std::size_t max_rows,
                                    bool& truncated, Keep& keep) {
    PGconn* conn = c_->raw();
    truncated = false;
    before_ = c_->transaction_status();
    // PQsendQuery takes a C string, so text behind a NUL byte would silently never reach the
    // server.
    if (auto refused = pg_nul_refusal({sql})) return db_fail(DbError::query(std::move(*refused)));
    if (!PQsendQuery(conn, sql.c_str())) return db_fail(DbError::query(pg_connection_error(conn)));
    // Has to come right after the send and before the first PQgetResult, or libpq gathers the
    // whole result in memory.
    PQsetSingleRowMode(conn);
    PgRowReader reader;
    bool have_rows = false;  // a result with columns seen
    bool in_first = false;   // its rows arriving now
    std::uint64_t rows = 0;
    std::uint64_t kept = 0;
    std::uint64_t changed = 0;
    std::optional<std::string> error;
    while (PGresult* r = PQgetResult(conn)) {
      switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE:
          if (!have_rows) {
            reader.bind(r);
            keep.begin(reader.column_metas(r, *c_));
            have_rows = in_first = true;
          }
          // Rows of later results are read and dropped, without being counted. With max_rows 2 and
          // five rows, two are kept, the third sets truncated and rows ends at 5; exactly two rows
          // leave truncated false.
          if (in_first) {
            ++rows;
            if (max_rows > 0 && kept >= max_rows) {
              truncated = true;
            } else {
              ++kept;
              keep.row(reader, r);
            }
          }
          break;
        case PGRES_TUPLES_OK:
          // The end of a result's rows (or a result without any).
          if (!have_rows) {
            // A SELECT that finds nothing sends no single row, so its columns are taken here. It
            // still counts as the first result, and a later SELECT's rows are dropped.
            reader.bind(r);
            keep.begin(reader.column_metas(r, *c_));
            have_rows = true;
          }
          in_first = false;
          break;
        case PGRES_COMMAND_OK: changed += command_count(r); break;
        case PGRES_EMPTY_QUERY: break;
        case PGRES_COPY_IN: {
          bool sent = true;
          // PQputCopyData takes its length as an int, so large input goes in pieces of 1 MiB: 2.5
          // MiB is sent as 1, 1 and 0.5.
          constexpr std::size_t kPiece = std::size_t{1} << 20;
          for (std::size_t at = 0; sent && at < input.size(); at += kPiece) {
            const std::size_t n = std::min(kPiece, input.size() - at);
            sent = PQputCopyData(conn, input.data() + at, static_cast<int>(n)) == 1;
          }
          // A message instead of null makes the server fail the COPY, so a partly sent input is
          // not stored. The COPY's own outcome arrives as the next result.
          const int ended = PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent");
          if ((!sent || ended != 1) && !error) error = pg_connection_error(conn);
          input = {};  // one COPY takes it
          break;
        }
        case PGRES_COPY_OUT: {
          char* buf = nullptr;
          while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
          break;
        }
        default:
          // The first error is kept and reading goes on, since the connection takes no new query
          // until PQgetResult has answered null.
          if (!error) error = pg_result_error(r, conn);
      }
      PQclear(r);
      // On a lost connection nothing more can arrive, so the loop ends here, after the result was
      // freed.
      if (c_->lost()) {
        if (!error) error = pg_connection_error(conn);
        break;
      }
    }
    if (error) return db_fail(DbError::query(std::move(*error)));
    // An INSERT of 3 rows and an UPDATE of 2 in one text answer 5; if a SELECT of 4 rows stands
    // among them, the answer is 4.
    return have_rows ? rows : changed;
  }


  std::unique_ptr<PgConnection> c_;
  PGcancel* cancel_;
  PGTransactionStatusType before_ = PQTRANS_IDLE;  // as the last statement found it
  bool hung_up_ = false;  // found ended between statements
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> pg_open_tab_connection(const PostgresConnectOptions& options) {
  auto opened = PgConnection::open(options);
  if (!opened) return db_fail(DbError::connection(std::move(opened).error()));
  return std::unique_ptr<LeasedConnection>(std::make_unique<PgTabConnection>(std::move(*opened)));
}

}  // namespace dv::db::postgres
