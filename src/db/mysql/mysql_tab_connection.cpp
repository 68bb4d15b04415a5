#include "db/mysql/mysql_tab_connection.h"

#include <optional>
#include <string>
#include <vector>

#include "db/mysql/mysql_cells.h"
#include "db/mysql/mysql_job_connection.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"
#include "db/traits.h"

namespace dv::db::mysql {

namespace {

std::vector<ColumnMeta> metas_of(const MYSQL_FIELD* fields, unsigned n) {
  std::vector<ColumnMeta> out;
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back(ColumnMeta{std::string(fields[i].name, fields[i].name_length), mysql_type_name(fields[i])});
  return out;
}

// The kept result as a QueryResult.
struct HeldRows {
  QueryResult& result;
  void begin(const MYSQL_FIELD* fields, unsigned n) { result.columns = metas_of(fields, n); }
  void row(const MYSQL_FIELD* fields, unsigned n, MYSQL_ROW values, const unsigned long* lengths) {
    Row row;
    row.reserve(n);
    for (unsigned i = 0; i < n; ++i) row.push_back(mysql_text_cell(fields[i], values[i], lengths[i]));
    result.rows.push_back(std::move(row));
  }
};

// The kept result written as its text while the rows arrive.
struct TextRows {
  StreamedRows& rows;
  void begin(const MYSQL_FIELD* fields, unsigned n) { rows.begin(metas_of(fields, n)); }
  void row(const MYSQL_FIELD* fields, unsigned, MYSQL_ROW values, const unsigned long* lengths) {
    rows.row([] { return std::vector<ColumnMeta>(); },
             [&](std::size_t i) { mysql_write_text_json(fields[i], values[i], lengths[i], rows.text()); });
  }
};

// The rows of one result: handed to KEEP up to the cap, the rest read and
// dropped (all of them without KEEP).
template <class Keep>
void read_rows(MYSQL_RES* res, Keep* keep, std::size_t max_rows, bool& truncated, std::uint64_t& count) {
  const unsigned n = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  if (keep) keep->begin(fields, n);
  std::uint64_t kept = 0;
  while (MYSQL_ROW values = mysql_fetch_row(res)) {
    ++count;
    if (!keep) continue;
    if (max_rows > 0 && kept >= max_rows) {
      truncated = true;
      continue;
    }
    ++kept;
    keep->row(fields, n, values, mysql_fetch_lengths(res));
  }
}

// The text by the text protocol, the rows of its first result with columns
// handed to KEEP; answers the affected_rows of mysql_run_text_capped.
template <class Keep>
dv::Expected<std::uint64_t> run_text(MysqlConnection& c, const std::string& sql, std::size_t max_rows,
                                     bool& truncated, Keep& keep) {
  MYSQL* m = c.raw();
  truncated = false;
  if (!c.run_text_query(sql)) return dv::unexpected(c.error());
  std::uint64_t changed = 0;
  std::uint64_t rows = 0;
  bool have_rows = false;
  std::optional<std::string> error;
  for (;;) {
    if (MYSQL_RES* res = mysql_use_result(m)) {
      std::uint64_t count = 0;
      read_rows(res, have_rows ? nullptr : &keep, max_rows, truncated, count);
      if (!have_rows) rows = count;
      have_rows = true;
      const bool failed = mysql_errno(m) != 0;
      mysql_free_result(res);
      if (failed) {
        c.note_client_error();
        error = c.error();
        break;
      }
    } else if (mysql_field_count(m) == 0) {
      changed += mysql_affected_rows(m);
    } else {
      c.note_client_error();
      error = c.error();
      break;
    }
    const int next = mysql_next_result(m);
    if (next == -1) break;
    if (next > 0) {
      c.note_client_error();
      error = c.error();
      break;
    }
  }
  if (error) {
    // In step again for the next statement.
    while (!c.lost() && mysql_more_results(m) && mysql_next_result(m) == 0) {
      if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
    }
    return dv::unexpected(std::move(*error));
  }
  return have_rows ? rows : changed;
}

class MysqlTabConnection final : public LeasedConnection {
 public:
  MysqlTabConnection(std::unique_ptr<MysqlConnection> c, MysqlConnectOptions options)
      : c_(std::move(c)), options_(std::move(options)), thread_id_(mysql_thread_id(c_->raw())) {}

  DbResult<QueryResult> run_query(const std::string& sql) override {
    bool truncated = false;
    return run_query_capped(sql, 0, truncated);
  }
  DbResult<QueryResult> run_query_capped(const std::string& sql, std::size_t max_rows, bool& truncated) override {
    before_ = c_->in_transaction();
    auto r = mysql_run_text_capped(*c_, sql, max_rows, truncated);
    if (!r) return db_fail(DbError::query(std::move(r).error()));
    return std::move(*r);
  }
  DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view, std::size_t max_rows,
                                         bool& truncated, StreamedRows& rows) override {
    TextRows keep{rows};
    before_ = c_->in_transaction();
    auto r = run_text(*c_, sql, max_rows, truncated, keep);
    if (!r) return db_fail(DbError::query(std::move(r).error()));
    return *r;
  }
  DbResult<ExecResult> execute(const std::string& sql) override {
    before_ = c_->in_transaction();
    if (!c_->run_plain(sql)) return db_fail(DbError::query(c_->error()));
    return ExecResult{static_cast<std::uint64_t>(mysql_affected_rows(c_->raw())), std::nullopt};
  }
  // From another connection of the same login, as the client's own stop
  // does: the statement ends with an error, the connection stays.
  bool cancel() override {
    auto other = MysqlConnection::open(options_);
    if (!other) return false;
    return (*other)->run_plain("KILL QUERY " + std::to_string(thread_id_));
  }
  // The client forgets the session's status when it finds the server gone:
  // what the statement found is what the server rolled back.
  std::optional<bool> in_transaction() override { return c_->lost() ? before_ : c_->in_transaction(); }
  bool lost() override { return c_->lost(); }
  std::optional<std::string> current_database() override { return c_->current_database(); }
  // USE, where the connection is not in DATABASE already.
  DbResult<bool> use_database(const std::string& database) override {
    if (current_database() != database) {
      if (auto used = execute(mysql_use_statement(database)); !used) return db_fail(std::move(used).error());
    }
    return true;
  }
  bool backslash_escapes() override {
    return (c_->raw()->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
  }

 private:
  std::unique_ptr<MysqlConnection> c_;
  const MysqlConnectOptions options_;
  const unsigned long thread_id_;
  bool before_ = false;  // in a transaction as the last statement began
};

}  // namespace

dv::Expected<QueryResult> mysql_run_text_capped(MysqlConnection& c, const std::string& sql, std::size_t max_rows,
                                                bool& truncated) {
  QueryResult result;
  HeldRows keep{result};
  auto affected = run_text(c, sql, max_rows, truncated, keep);
  if (!affected) return dv::unexpected(std::move(affected).error());
  result.affected_rows = *affected;
  return result;
}

DbResult<std::unique_ptr<LeasedConnection>> mysql_open_tab_connection(MysqlPool& pool, const OptText& database) {
  auto opened = mysql_open_outside(pool, database, false);
  if (!opened) return db_fail(std::move(opened).error());
  // A script runs as under the server's own client: with the server's SQL
  // modes and time zone, not those the studio's own SQL relies on (a || that
  // concatenates, TIMESTAMP literals read in UTC, routines stored with them).
  if (!(*opened)->run_plain("SET SESSION sql_mode = @@GLOBAL.sql_mode, time_zone = @@GLOBAL.time_zone"))
    return db_fail(DbError::connection((*opened)->error()));
  return std::unique_ptr<LeasedConnection>(std::make_unique<MysqlTabConnection>(std::move(*opened), pool.options()));
}

}  // namespace dv::db::mysql
