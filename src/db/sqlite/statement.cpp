/*
 * Compiles, binds and steps SQL on one DatabaseHandle through the SQLite C API, and walks texts
 * that hold several statements. A Statement owns its sqlite3_stmt and finalizes it when destroyed
 * or assigned over. It also points to its handle for error texts, which are read straight after
 * the failing call, before another call on that connection replaces them.
 */
#include "db/sqlite/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace dv::db::sqlite {

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

dv::Expected<Statement> Statement::prepare(DatabaseHandle& db, std::string_view sql, std::string_view* rest) {
  // The length goes to SQLite as an int, and a negative one would mean "up to the first NUL".
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return dv::unexpected(std::string("string or blob too big"));
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return dv::unexpected(db.last_error());
  }
  if (rest) {
    // For "SELECT 1; SELECT 2" the tail is 9 bytes in, so the rest is " SELECT 2".
    std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    *rest = sql.substr(std::min(used, sql.size()));
  }
  // Text with only white space or a comment compiles without error to a null stmt, so success can
  // still carry an empty Statement.
  return Statement(db, stmt);
}

dv::Expected<void> Statement::bind(int index, const CellValue& value) {
  int rc = SQLITE_OK;
  switch (cell_kind(value)) {
    case CellKind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case CellKind::Bool: rc = sqlite3_bind_int64(stmt_, index, std::get<bool>(value) ? 1 : 0); break;
    case CellKind::Int: rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(value)); break;
    case CellKind::Float: rc = sqlite3_bind_double(stmt_, index, std::get<double>(value)); break;
    case CellKind::Text: return bind_text(index, std::get<std::string>(value));
    case CellKind::Blob: {
      const auto& b = std::get<Bytes>(value);
      // An empty blob is still a blob, not NULL.
      rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                     : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_STATIC);
      break;
    }
  }
  if (rc != SQLITE_OK) return dv::unexpected(db_->last_error());
  return {};
}

// SQLITE_STATIC makes no copy: the caller's bytes must stay unchanged until the statement is done
// with them or the parameter is bound anew.
dv::Expected<void> Statement::bind_text(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return dv::unexpected(db_->last_error());
  return {};
}

dv::Expected<Statement::Step> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  return dv::unexpected(db_->last_error());
}

void Statement::reset() {
  // The return code only repeats the error of the last step, which step() has already reported.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

dv::Expected<void> Statement::run() {
  for (;;) {
    auto s = step();
    if (!s) return dv::unexpected(std::move(s).error());
    if (*s == Step::Done) return {};
  }
}

bool holds_no_statement(DatabaseHandle& db, std::string_view sql) {
  std::string_view rest = sql;
  while (!rest.empty()) {
    std::string_view next;
    auto st = Statement::prepare(db, rest, &next);
    // SQL that fails to compile also counts as holding a statement.
    if (!st || *st) return false;
    if (next.size() >= rest.size()) return true;
    rest = next;
  }
  return true;
}

dv::Expected<void> for_each_statement(DatabaseHandle& db, std::string_view sql,
                                      const std::function<dv::Expected<void>(Statement&)>& visit) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return dv::unexpected(std::string("string or blob too big"));
  const char* cur = sql.data();
  const char* end = sql.data() + sql.size();
  while (cur < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Compiled only after the previous visit, so an INSERT can use a table that an earlier CREATE
    // TABLE in the same text made when visited.
    int rc = sqlite3_prepare_v2(db.raw(), cur, static_cast<int>(end - cur), &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return dv::unexpected(db.last_error());
    }
    Statement st(db, raw);
    if (tail == nullptr || tail <= cur) tail = end;
    cur = tail;
    if (!st) continue;  // only white space or a comment
    if (auto r = visit(st); !r) return r;
  }
  return {};
}

}  // namespace dv::db::sqlite
