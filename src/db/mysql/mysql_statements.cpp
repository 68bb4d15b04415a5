#include "db/mysql/mysql_statements.h"

#include <chrono>

#include "db/mysql/mysql_cells.h"
#include "db/records_json.h"

namespace dv::db {

namespace {

bool is_blank(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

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

DbResult<void> mysql_use_database(MysqlConnection& c, const OptText& database) {
  if (!database || is_blank(*database)) return {};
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

// Writes the rows as JSON text as they come.
struct JsonRows {
  std::string& out;
  StreamedRows streamed{out};
  void row(MysqlRowReader& reader, MYSQL_STMT* stmt) {
    streamed.row([&] { return reader.column_metas(); }, [&](std::size_t i) { reader.write_json(stmt, i, out); });
  }
};

// Runs the text as a cached prepared statement to its last result. Rows go
// to the consumer (none: they are read and dropped).
template <class Rows>
dv::Expected<ExecResult> run_prepared(MysqlConnection& c, const std::string& sql, Rows* consumer) {
  MYSQL_STMT* stmt = c.prepare(sql);
  if (!stmt) return dv::unexpected(c.error());
  if (mysql_stmt_execute(stmt) != 0) {
    c.note_stmt_error(stmt);
    std::string msg = c.error();
    abandon(stmt);
    if (c.lost()) c.forget(sql);
    return dv::unexpected(std::move(msg));
  }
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
        int rc;
        while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) consumer->row(reader, stmt);
        if (rc == 1) {
          c.note_stmt_error(stmt);
          std::string msg = c.error();
          abandon(stmt);
          return dv::unexpected(std::move(msg));
        }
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
  return exec;
}

u128 elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return ms.count() > 0 ? static_cast<u128>(ms.count()) : 0;
}

}  // namespace

dv::Expected<ExecResult> mysql_run_prepared(MysqlConnection& c, const std::string& sql, QueryResult* result) {
  if (!result) return run_prepared<CellRows>(c, sql, nullptr);
  CellRows rows{*result};
  return run_prepared(c, sql, &rows);
}

DbResult<std::string> mysql_run_query_json(MysqlPool& pool, const std::string& sql, const OptText& database) {
  const auto start = std::chrono::steady_clock::now();
  auto lease = mysql_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  if (auto used = mysql_use_database(c, database); !used) return db_fail(std::move(used).error());
  std::string out;
  JsonRows rows{out};
  auto ran = run_prepared(c, sql, &rows);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  rows.streamed.finish(elapsed_ms(start));
  return out;
}

DbResult<QueryResult> mysql_run_query(MysqlPool& pool, const std::string& sql, const OptText& database) {
  const auto start = std::chrono::steady_clock::now();
  auto lease = mysql_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  if (auto used = mysql_use_database(c, database); !used) return db_fail(std::move(used).error());
  QueryResult result;
  auto ran = mysql_run_prepared(c, sql, &result);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  result.affected_rows = result.rows.size();
  result.execution_time_ms = elapsed_ms(start);
  return result;
}

DbResult<ExecResult> mysql_execute(MysqlPool& pool, const std::string& sql, const OptText& database) {
  auto lease = mysql_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  if (auto used = mysql_use_database(c, database); !used) return db_fail(std::move(used).error());
  auto ran = mysql_run_prepared(c, sql, nullptr);
  if (!ran) return db_fail(DbError::query(std::move(ran).error()));
  return *ran;
}

DbResult<std::vector<ExecResult>> mysql_execute_batch(MysqlPool& pool, const std::vector<std::string>& statements,
                                                      const OptText& database, bool in_transaction) {
  auto lease = mysql_acquire(pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  if (auto used = mysql_use_database(c, database); !used) return db_fail(std::move(used).error());
  if (in_transaction && !c.run_plain("START TRANSACTION"))
    return db_fail(DbError::query("Transaction başlatılamadı: " + c.error()));
  std::vector<ExecResult> out;
  out.reserve(statements.size());
  for (const auto& sql : statements) {
    auto ran = mysql_run_prepared(c, sql, nullptr);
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

}  // namespace dv::db
