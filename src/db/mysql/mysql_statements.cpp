#include "db/mysql/mysql_statements.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>

#include <errmsg.h>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/sql_lead_word.h"

#include "db/mysql/mysql_cells.h"
#include "db/mysql/mysql_job_connection.h"
#include "db/records_json.h"
#include "db/row_pages.h"

namespace dv::db::mysql {

namespace {


// Whether running the text a second time repeats nothing but a reading.
bool only_reads(std::string_view sql) { return text::sql_leads_with(sql, {"SELECT", "WITH", "SHOW", "TABLE", "VALUES"}); }

// Leaves the statement reusable after a failure part way through its results.
void abandon(MYSQL_STMT* stmt) {
  mysql_stmt_free_result(stmt);
  while (mysql_stmt_next_result(stmt) == 0) mysql_stmt_free_result(stmt);
  mysql_stmt_reset(stmt);
}

}  // namespace

DbResult<MysqlPool::Lease> mysql_acquire(MysqlPool& pool) {
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query("Bağlantı havuzundan bağlantı alınamadı: " + lease.error()));
  return std::move(*lease);
}

DbResult<MysqlPool::Lease> mysql_acquire_for(MysqlPool& pool, const OptText& database) {
  auto lease = pool.acquire_for(database);
  if (!lease) return db_fail(DbError::query("Bağlantı havuzundan bağlantı alınamadı: " + lease.error()));
  return std::move(*lease);
}

DbResult<void> mysql_use_database(MysqlConnection& c, const OptText& database) {
  if (!database || text::is_blank(*database)) return {};
  if (c.current_database() == *database) return {};
  if (!c.select_database(*database))
    return db_fail(DbError::query("USE `" + *database + "` hatası: " + c.error()));
  return {};
}

namespace {

// Collects the rows as cells. The columns are those of the first row; rows
// of a later result set are read by the same indexes.
struct CellRows {
  QueryResult& result;
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    if (result.columns.empty()) result.columns = reader.column_metas();
    const std::size_t n = result.columns.size();
    Row row;
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.push_back(reader.cell(stmt, i));
    result.rows.push_back(std::move(row));
  }
};

// Cells in pages handed over as they fill.
struct PagedRows {
  PageFiller& pages;
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    if (!pages.taking()) return;
    CellRows{pages.page()}.row(reader, stmt);
    pages.row_added();
  }
};

// Writes the rows as JSON text as they come.
struct JsonRows {
  std::string& out;
  StreamedRows streamed{out};
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    streamed.row([&] { return reader.column_metas(); }, [&](std::size_t i) { reader.write_json(stmt, i, out); });
  }
};

// Values into a RowValueSink until it stops.
struct ValueRows {
  RowValueSink& sink;
  bool stopped = false;
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    const std::size_t n = reader.column_count();
    for (std::size_t i = 0; i < n; ++i) reader.convert(stmt, i, sink);
    stopped = !sink.end_row();
  }
};

// One QueryResult per result set that has rows, each with its own columns.
struct ResultSets {
  std::vector<QueryResult>& sets;
  bool open = false;
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    if (!open) {
      sets.emplace_back();
      sets.back().columns = reader.column_metas();
      open = true;
    }
    QueryResult& r = sets.back();
    Row row;
    row.reserve(r.columns.size());
    for (std::size_t i = 0; i < r.columns.size(); ++i) row.push_back(reader.cell(stmt, i));
    r.rows.push_back(std::move(row));
    ++r.affected_rows;
  }
  void end_set() { open = false; }
};

// The parameter buffers of one execution: the cells stay the caller's.
class BoundCells {
 public:
  explicit BoundCells(const std::vector<const CellValue*>& cells) : binds_(cells.size()), flags_(cells.size()) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      MYSQL_BIND& b = binds_[i];
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
              b.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<V, bool>) {
              flags_[i] = v ? 1 : 0;
              b.buffer_type = MYSQL_TYPE_TINY;
              b.buffer = &flags_[i];
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = const_cast<std::int64_t*>(&v);
            } else if constexpr (std::is_same_v<V, double>) {
              b.buffer_type = MYSQL_TYPE_DOUBLE;
              b.buffer = const_cast<double*>(&v);
            } else if constexpr (std::is_same_v<V, std::string>) {
              b.buffer_type = MYSQL_TYPE_STRING;
              b.buffer = const_cast<char*>(v.data());
              b.buffer_length = v.size();
            } else {
              b.buffer_type = MYSQL_TYPE_BLOB;
              b.buffer = const_cast<std::uint8_t*>(v.data());
              b.buffer_length = v.size();
            }
          },
          *cells[i]);
    }
  }
  MYSQL_BIND* data() { return binds_.data(); }
  std::size_t size() const { return binds_.size(); }

 private:
  std::vector<MYSQL_BIND> binds_;
  std::vector<signed char> flags_;
};

// Runs the text as a cached prepared statement with the cells bound to its
// markers, to its last result. Rows go to the consumer (none: they are read
// and dropped).
template <class Rows>
dv::Expected<ExecResult> run_prepared(MysqlConnection& c, const std::string& sql,
                                      const std::vector<const CellValue*>& params, Rows* consumer) {
  std::optional<BoundCells> bound;
  auto execute = [&]() -> dv::Expected<MYSQL_STMT*> {
    MYSQL_STMT* stmt = c.prepare(sql);
    if (!stmt) return dv::unexpected(c.error());
    if (!params.empty()) {
      // The client reads as many binds as the statement has markers.
      if (mysql_stmt_param_count(stmt) != params.size()) {
        return dv::unexpected("İfadenin parametre sayısı (" + std::to_string(mysql_stmt_param_count(stmt)) +
                              ") verilen değer sayısıyla (" + std::to_string(params.size()) + ") eşleşmiyor");
      }
      if (!bound) bound.emplace(params);
      if (mysql_stmt_bind_param(stmt, bound->data()) != 0) {
        c.note_stmt_error(stmt);
        return dv::unexpected(c.error());
      }
    }
    if (mysql_stmt_execute(stmt) == 0) return stmt;
    c.note_stmt_error(stmt);
    std::string msg = c.error();
    abandon(stmt);
    // A result of another number of columns than at the prepare (a table
    // changed since) is refused by the client unread.
    if (c.lost() || c.error_code() == CR_NEW_STMT_METADATA) c.forget(sql);
    return dv::unexpected(std::move(msg));
  };
  auto executed = execute();
  if (!executed && c.error_code() == CR_NEW_STMT_METADATA && only_reads(sql)) executed = execute();
  if (!executed) return dv::unexpected(std::move(executed).error());
  MYSQL_STMT* stmt = *executed;
  // Names the server sent anew: the next run prepares the text again, so
  // that the statement's own names are the table's.
  bool stale = false;
  ExecResult exec;
  MysqlRowReader reader;
  for (;;) {
    if (mysql_stmt_field_count(stmt) > 0) {
      if (consumer) {
        MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
        if (!meta || !reader.bind(stmt, meta)) {
          if (meta) mysql_free_result(meta);
          c.note_stmt_error(stmt);
          std::string msg = c.error();
          abandon(stmt);
          return dv::unexpected(std::move(msg));
        }
        mysql_free_result(meta);
        stale = reader.take_sent_names(c.raw()) || stale;
        int rc;
        while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
          consumer->row(reader, stmt);
          if (reader.fetch_error()) break;
          if constexpr (requires { consumer->stopped; }) {
            // The rest of the result is never read: the connection goes.
            if (consumer->stopped) {
              c.mark_lost();
              return exec;
            }
          }
        }
        if (reader.fetch_error()) {
          std::string msg = *reader.fetch_error();
          abandon(stmt);
          return dv::unexpected(std::move(msg));
        }
        if (rc == 1) {
          c.note_stmt_error(stmt);
          std::string msg = c.error();
          abandon(stmt);
          return dv::unexpected(std::move(msg));
        }
        if constexpr (requires { consumer->end_set(); }) consumer->end_set();
      }
      mysql_stmt_free_result(stmt);
    } else {
      exec.affected_rows += mysql_stmt_affected_rows(stmt);
      exec.last_insert_id = mysql_stmt_insert_id(stmt);
    }
    const int next = mysql_stmt_next_result(stmt);
    if (next == -1) break;
    if (next > 0) {
      c.note_stmt_error(stmt);
      std::string msg = c.error();
      abandon(stmt);
      return dv::unexpected(std::move(msg));
    }
  }
  if (!exec.last_insert_id) exec.last_insert_id = 0;
  if (stale) c.forget(sql);
  return exec;
}

const std::vector<const CellValue*> kNoParams;

}  // namespace

dv::Expected<ExecResult> mysql_run_prepared(MysqlConnection& c, const std::string& sql, QueryResult* result);

namespace {

// The text by the text protocol, to its last result; rows of a result with
// columns go into result (null: dropped), the columns of the first.
dv::Expected<ExecResult> run_text(MysqlConnection& c, const std::string& sql, QueryResult* result) {
  MYSQL* m = c.raw();
  auto failed = [&]() -> dv::Unexpected<std::string> {
    c.note_client_error();
    return dv::unexpected(c.error());
  };
  if (!c.run_text_query(sql)) return dv::unexpected(c.error());
  ExecResult exec;
  for (;;) {
    if (MYSQL_RES* res = mysql_store_result(m)) {
      if (result) {
        const unsigned n = mysql_num_fields(res);
        const MYSQL_FIELD* fields = mysql_fetch_fields(res);
        if (result->columns.empty()) {
          for (unsigned i = 0; i < n; ++i)
            result->columns.push_back(ColumnMeta{std::string(fields[i].name, fields[i].name_length),
                                                 mysql_type_name(fields[i])});
        }
        while (MYSQL_ROW values = mysql_fetch_row(res)) {
          const unsigned long* lengths = mysql_fetch_lengths(res);
          Row row;
          row.reserve(n);
          for (unsigned i = 0; i < n; ++i) row.push_back(mysql_text_cell(fields[i], values[i], lengths[i]));
          result->rows.push_back(std::move(row));
        }
      }
      mysql_free_result(res);
    } else if (mysql_field_count(m) == 0) {
      exec.affected_rows += mysql_affected_rows(m);
      exec.last_insert_id = mysql_insert_id(m);
    } else {
      return failed();
    }
    const int next = mysql_next_result(m);
    if (next == -1) break;
    if (next > 0) {
      auto error = failed();
      // Leaves the connection in step for its next statement.
      while (mysql_next_result(m) == 0) {
        if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
      }
      return error;
    }
  }
  if (!exec.last_insert_id) exec.last_insert_id = 0;
  return exec;
}

// MySQL 8 prepares no CREATE TRIGGER, PROCEDURE, FUNCTION or EVENT, and
// MariaDB no PREPARE: a text the server refused to prepare, of which
// nothing ran, runs once more by the text protocol.
dv::Expected<ExecResult> run_statement(MysqlConnection& c, const std::string& sql, QueryResult* result) {
  auto ran = mysql_run_prepared(c, sql, result);
  if (ran || !c.prepare_unsupported()) return ran;
  return run_text(c, sql, result);
}

}  // namespace

dv::Expected<ExecResult> mysql_run_prepared(MysqlConnection& c, const std::string& sql, QueryResult* result) {
  return mysql_run_bound(c, sql, kNoParams, result);
}

dv::Expected<ExecResult> mysql_run_bound(MysqlConnection& c, const std::string& sql,
                                         const std::vector<const CellValue*>& params, QueryResult* result) {
  if (!result) return run_prepared<CellRows>(c, sql, params, nullptr);
  CellRows rows{*result};
  return run_prepared(c, sql, params, &rows);
}

dv::Expected<ExecResult> mysql_run_result_sets(MysqlConnection& c, const std::string& sql,
                                               const std::vector<const CellValue*>& params,
                                               std::vector<QueryResult>& sets) {
  ResultSets rows{sets};
  return run_prepared(c, sql, params, &rows);
}

dv::Expected<void> mysql_stream_rows(MysqlConnection& c, const std::string& sql, std::size_t page_rows,
                                     RowPageSink& sink) {
  PageFiller pages(sink, page_rows);
  PagedRows rows{pages};
  auto ran = run_prepared(c, sql, kNoParams, &rows);
  if (!ran) return dv::unexpected(std::move(ran).error());
  pages.finish();
  return {};
}

dv::Expected<bool> mysql_stream_values(MysqlConnection& c, const std::string& sql, RowValueSink& sink) {
  ValueRows rows{sink};
  auto ran = run_prepared(c, sql, kNoParams, &rows);
  if (!ran) return dv::unexpected(std::move(ran).error());
  return !rows.stopped;
}

DbResult<QueryResult> mysql_select(MysqlPool& pool, const std::string& sql, const std::vector<CellValue>& params) {
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  return mysql_select(**lease, sql, params);
}

DbResult<QueryResult> mysql_select(MysqlConnection& c, const std::string& sql, const std::vector<CellValue>& params) {
  std::vector<const CellValue*> bound;
  bound.reserve(params.size());
  for (const auto& p : params) bound.push_back(&p);
  QueryResult result;
  auto ran = mysql_run_bound(c, sql, bound, &result);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  result.affected_rows = result.rows.size();
  return result;
}

DbResult<std::string> mysql_select_json(MysqlPool& pool, const std::string& sql,
                                        std::chrono::steady_clock::time_point start) {
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  std::string out;
  JsonRows rows{out};
  auto ran = run_prepared(**lease, sql, kNoParams, &rows);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  rows.streamed.finish(elapsed_ms(start));
  return out;
}

namespace {

// A connection of the pool with DATABASE (blank: none) its current one.
DbResult<MysqlPool::Lease> acquire_in(MysqlPool& pool, const OptText& database) {
  auto lease = mysql_acquire_for(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  if (auto used = mysql_use_database(**lease, database); !used) return db_fail(std::move(used).error());
  return std::move(*lease);
}

// What run_query answers of a statement's rows: their count, or what it
// changed when it returned none.
void settle(QueryResult& result, const ExecResult& ran, std::chrono::steady_clock::time_point start) {
  result.affected_rows = result.rows.empty() ? ran.affected_rows : result.rows.size();
  result.execution_time_ms = elapsed_ms(start);
}

}  // namespace

DbResult<std::string> mysql_run_query_json(MysqlPool& pool, const std::string& sql, const OptText& database) {
  const auto start = std::chrono::steady_clock::now();
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  c.note_user_text(sql);
  std::string out;
  JsonRows rows{out};
  auto ran = run_prepared(c, sql, kNoParams, &rows);
  if (!ran && c.prepare_unsupported()) {
    // Nothing ran: the text protocol takes it, as run_query does.
    QueryResult result;
    auto text = run_text(c, sql, &result);
    if (!text) return db_fail(DbError::query(std::move(text).error()));
    settle(result, *text, start);
    return query_result_to_json(std::move(result));
  }
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  rows.streamed.finish(elapsed_ms(start), ran->affected_rows);
  return out;
}

DbResult<QueryResult> mysql_run_query(MysqlPool& pool, const std::string& sql, const OptText& database) {
  const auto start = std::chrono::steady_clock::now();
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  c.note_user_text(sql);
  QueryResult result;
  auto ran = run_statement(c, sql, &result);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  settle(result, *ran, start);
  return result;
}

DbResult<void> mysql_run_query_values(MysqlPool& pool, const std::string& sql, const OptText& database,
                                      RowValueSink& sink) {
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  c.note_user_text(sql);
  auto ran = mysql_stream_values(c, sql, sink);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  return {};
}

DbResult<void> mysql_run_query_pages(MysqlPool& pool, const std::string& sql, const OptText& database,
                                     std::size_t page_rows, RowPageSink& sink) {
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  c.note_user_text(sql);
  // The server refuses a write to any table but a temporary one in here.
  // It gives up on a reader that takes no rows for net_write_timeout; the
  // sink may be writing a batch elsewhere meanwhile.
  if (!c.run_plain("SET SESSION net_write_timeout = 3600") || !c.run_plain("START TRANSACTION READ ONLY")) {
    lease->discard();
    return db_fail(DbError::query(c.error()));
  }
  auto read = mysql_stream_rows(c, sql, page_rows, sink);
  if (!read && c.prepare_unsupported()) {
    // Nothing ran: only the text protocol takes it (a few SHOW forms, whose
    // results are small), and it reads the result whole.
    PageFiller pages(sink, page_rows);
    if (auto text = run_text(c, sql, &pages.page()); text) {
      read = dv::Expected<void>{};
      pages.finish();
    } else {
      read = dv::unexpected(std::move(text).error());
    }
  }
  if (!c.run_plain("ROLLBACK") || !c.run_plain("SET SESSION net_write_timeout = @@GLOBAL.net_write_timeout")) {
    lease->discard();
  }
  if (!read) return db_fail(DbError::query(std::move(read).error()));
  return {};
}

DbResult<ExecResult> mysql_execute(MysqlPool& pool, const std::string& sql, const OptText& database) {
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  c.note_user_text(sql);
  auto ran = run_statement(c, sql, nullptr);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  return *ran;
}

DbResult<std::vector<ExecResult>> mysql_execute_batch(MysqlPool& pool, const std::vector<std::string>& statements,
                                                      const OptText& database, bool in_transaction) {
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  if (in_transaction && !c.run_plain("START TRANSACTION"))
    return db_fail(DbError::query("Transaction başlatılamadı: " + c.error()));
  std::vector<ExecResult> out;
  out.reserve(statements.size());
  for (const auto& sql : statements) {
    c.note_user_text(sql);
    auto ran = run_statement(c, sql, nullptr);
    if (!ran) {
      // The pool's reset also rolls back whatever is still open.
      if (in_transaction) c.run_plain("ROLLBACK");
      return db_fail(DbError::query(std::move(ran).error()));
    }
    out.push_back(*ran);
  }
  if (in_transaction && !c.run_plain("COMMIT")) return db_fail(DbError::query("Commit hatası: " + c.error()));
  return out;
}

namespace {

class MysqlLease final : public LeasedConnection {
 public:
  explicit MysqlLease(MysqlPool::Lease lease) : lease_(std::move(lease)) {}
  DbResult<QueryResult> run_query(const std::string& sql) override {
    QueryResult result;
    lease_->note_user_text(sql);
    auto ran = mysql_run_prepared(*lease_, sql, &result);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    result.affected_rows = result.rows.size();
    return result;
  }
  // By the text protocol: the statements of a held connection are mostly
  // DDL, each new, so preparing them would only add a round trip (the
  // connection takes one statement per call all the same).
  DbResult<ExecResult> execute(const std::string& sql) override {
    MysqlConnection& c = *lease_;
    c.note_user_text(sql);
    if (!c.run_plain(sql)) return db_fail(DbError::query(c.error()));
    return ExecResult{static_cast<std::uint64_t>(mysql_affected_rows(c.raw())), std::nullopt};
  }

 private:
  MysqlPool::Lease lease_;
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> mysql_lease(MysqlPool& pool, const OptText& database) {
  auto lease = acquire_in(pool, database);
  if (!lease) return db_fail(std::move(lease).error());
  return std::unique_ptr<LeasedConnection>(std::make_unique<MysqlLease>(std::move(*lease)));
}

}  // namespace dv::db::mysql
