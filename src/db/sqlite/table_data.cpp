// The data grid of a table: one page of rows, the row count under the
// grid's filter, and the grid's edits written back in one transaction.
#include <sqlite3.h>

#include <unordered_map>

#include <fmt/format.h>

#include "db/quoting/quoting.h"
#include "db/sqlite/blank_text.h"
#include "db/sqlite/run_text.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db {
namespace {

using sqlite::Statement;

std::string quote(std::string_view name) { return quote_identifier_by_family(ServerFlavour::Sqlite, name); }

bool has_text(const OptText& t) { return t && !sqlite::is_blank(*t); }

// The filter and sort texts are the user's SQL and go in as written, but
// they are pieces of one SELECT: a second statement stacked behind them
// (a "; DELETE ..." in the filter box) is refused rather than run.
dv::Expected<Statement> prepare_grid_statement(sqlite::DatabaseHandle& db, const std::string& sql) {
  std::string_view rest;
  auto st = Statement::prepare(db, sql, &rest);
  if (!st) return st;
  if (!sqlite::holds_no_statement(db, rest)) {
    return dv::unexpected(std::string("Filtre ve sıralama metni tek bir SQL ifadesinin parçası olmalıdır"));
  }
  return st;
}

// The user's text ends with a line break, so a "--" comment at its end stops
// there instead of swallowing the page's ORDER BY and LIMIT.
std::string user_part(std::string_view keyword, const OptText& text) {
  return has_text(text) ? std::string(keyword) + *text + "\n" : std::string();
}

// The statements of one edit, prepared once per text for the whole call.
class StatementCache {
 public:
  explicit StatementCache(sqlite::DatabaseHandle& db) : db_(db) {}
  dv::Expected<Statement*> get(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return &it->second;
    auto st = Statement::prepare(db_, sql);
    if (!st) return dv::unexpected(std::move(st).error());
    return &cache_.emplace(sql, std::move(*st)).first->second;
  }

 private:
  sqlite::DatabaseHandle& db_;
  std::unordered_map<std::string, Statement> cache_;
};

void append_joined(std::string& sql, const std::vector<ColumnValue>& cols, std::string_view each, std::string_view sep) {
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) sql += sep;
    sql += quote(cols[i].column);
    sql += each;
  }
}

// The statement text of one change, or the refusal of the change.
dv::Expected<std::string> statement_of(const std::string& quoted_table, const DataChange& c) {
  std::string sql;
  if (c.kind == "insert") {
    if (c.values.empty()) return dv::unexpected(std::string("INSERT için en az bir kolon değeri gerekli"));
    sql = "INSERT INTO " + quoted_table + " (";
    append_joined(sql, c.values, "", ", ");
    sql += ") VALUES (";
    for (std::size_t i = 0; i < c.values.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  } else if (c.kind == "update") {
    if (c.values.empty()) return dv::unexpected(std::string("UPDATE için en az bir SET değeri gerekli"));
    if (c.key.empty()) return dv::unexpected(std::string("UPDATE için WHERE eşleşmesi (key) gerekli"));
    sql = "UPDATE " + quoted_table + " SET ";
    append_joined(sql, c.values, " = ?", ", ");
    sql += " WHERE ";
    append_joined(sql, c.key, " IS ?", " AND ");
  } else if (c.kind == "delete") {
    if (c.key.empty()) return dv::unexpected(std::string("DELETE için WHERE eşleşmesi (key) gerekli"));
    sql = "DELETE FROM " + quoted_table + " WHERE ";
    append_joined(sql, c.key, " IS ?", " AND ");
  } else {
    return dv::unexpected("Geçersiz değişiklik türü: \"" + c.kind + "\" (update|insert|delete olmalı)");
  }
  return sql;
}

// Runs one change; answers the rows it changed.
dv::Expected<std::uint64_t> apply_one(sqlite::DatabaseHandle& db, StatementCache& cache,
                                      const std::string& quoted_table, const DataChange& c, std::size_t number) {
  auto sql = statement_of(quoted_table, c);
  if (!sql) return dv::unexpected(std::move(sql).error());
  auto st = cache.get(*sql);
  if (!st) return dv::unexpected(std::move(st).error());
  Statement& s = **st;
  int index = 1;
  // A delete binds its key only, even when the page sent values too.
  if (c.kind != "delete") {
    for (const auto& v : c.values) {
      if (auto b = s.bind(index++, v.value); !b) return dv::unexpected(std::move(b).error());
    }
  }
  if (c.kind != "insert") {
    for (const auto& k : c.key) {
      if (auto b = s.bind(index++, k.value); !b) return dv::unexpected(std::move(b).error());
    }
  }
  auto run = s.run();
  s.reset();
  if (!run) return dv::unexpected(std::move(run).error());
  const std::uint64_t n = db.changes();
  // A grid row stands for one row: a key that matches several (a table
  // without a unique key, duplicate rows) would silently change them all.
  if (c.kind != "insert" && n > 1) {
    return dv::unexpected(fmt::format(
        "{}. değişiklik ({}) tek bir satır yerine {} satırı etkiliyor; anahtar satırı tek başına belirlemiyor, "
        "hiçbir değişiklik uygulanmadı",
        number, c.kind, n));
  }
  return n;
}

}  // namespace

DbResult<QueryResult> SqliteEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& q) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const auto start = std::chrono::steady_clock::now();
  std::string sql = "SELECT * FROM " + quote(q.table) + user_part(" WHERE ", q.where_clause) +
                    user_part(" ORDER BY ", q.order_by) + fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);

  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  auto st = prepare_grid_statement(**lease, sql);
  if (!st) return db_fail(DbError::query(std::move(st).error()));
  QueryResult r;
  if (auto done = sqlite::collect_statement_rows(*st, r); !done) return db_fail(DbError::query(std::move(done).error()));
  r.affected_rows = r.rows.size();
  r.execution_time_ms = sqlite::elapsed_ms(start);
  return r;
}

DbResult<std::uint64_t> SqliteEngine::count_table_rows(const ConnectionHandle& h, const std::string&,
                                                       const std::string& table, const OptText& where_clause) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const std::string sql = "SELECT COUNT(*) FROM " + quote(table) + user_part(" WHERE ", where_clause);
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  auto st = prepare_grid_statement(**lease, sql);
  if (!st) return db_fail(DbError::query(std::move(st).error()));
  auto step = st->step();
  if (!step) return db_fail(DbError::query(std::move(step).error()));
  if (*step != Statement::Step::Row) return std::uint64_t{0};
  const auto n = sqlite3_column_int64(st->raw(), 0);
  return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n);
}

DbResult<std::uint64_t> SqliteEngine::apply_data_changes(const ConnectionHandle& h, const std::string&,
                                                         const std::string& table,
                                                         const std::vector<DataChange>& changes) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  sqlite::DatabaseHandle& db = **lease;
  if (auto b = db.exec("BEGIN"); !b) return db_fail(DbError::query(b.error()));

  auto fail = [&](std::string text) -> DbResult<std::uint64_t> {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    return db_fail(DbError::query(std::move(text)));
  };

  std::uint64_t total = 0;
  {
    // The cached statements are finalised before the commit.
    StatementCache cache(db);
    const std::string quoted_table = quote(table);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      auto n = apply_one(db, cache, quoted_table, changes[i], i + 1);
      if (!n) return fail(std::move(n).error());
      total += *n;
    }
  }
  if (auto c = db.exec("COMMIT"); !c) return fail(c.error());
  return total;
}

}  // namespace dv::db
