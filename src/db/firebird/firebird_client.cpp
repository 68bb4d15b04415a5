#include "db/firebird/firebird_client.h"

#include "db/firebird/catalogue_reads.h"

namespace dv::db::firebird {

FirebirdRowReader::FirebirdRowReader(FirebirdRowReader&& o) noexcept
    : client_(std::exchange(o.client_, nullptr)),
      sql_(std::move(o.sql_)),
      st_(std::move(o.st_)),
      changed_(o.changed_),
      read_failed_(o.read_failed_) {}

namespace {

bool has_cursor(const fbw::PreparedStatement& st) {
  return st.kind == fbw::StatementKind::Select || st.kind == fbw::StatementKind::SelectForUpd;
}

// EXECUTE PROCEDURE with output parameters and INSERT ... RETURNING: one
// row, answered with the execution itself.
bool answers_row(const fbw::PreparedStatement& st) {
  return st.kind == fbw::StatementKind::ExecProcedure && !st.columns.empty();
}

// Whether the statement's columns come from a table other than the
// server's own catalogue. A kept statement goes on reading such a table's
// former columns after another attachment altered it (no one says so), so
// it is prepared anew each time.
bool reads_user_table(const fbw::PreparedStatement& st) {
  for (const auto& c : st.columns) {
    if (c.relation.empty()) continue;
    const bool system = c.relation.rfind("RDB$", 0) == 0 || c.relation.rfind("MON$", 0) == 0 ||
                        c.relation.rfind("SEC$", 0) == 0;
    if (!system) return true;
  }
  return false;
}

}  // namespace

fbw::FbResult<std::optional<fbw::FbRow>> FirebirdRowReader::next() {
  // A statement without a cursor (an INSERT sent as a query) has run and
  // has no rows but the one its execution answered, if any; the server
  // would only answer "Cursor is not open".
  if (!has_cursor(st_)) {
    if (st_.rows.empty()) return std::optional<fbw::FbRow>();
    fbw::FbRow row = std::move(st_.rows.front());
    st_.rows.pop_front();
    return std::optional<fbw::FbRow>(std::move(row));
  }
  auto t = client_->transaction();
  if (!t) {
    read_failed_ = true;
    return fbw::fb_fail(std::move(t).error());
  }
  auto row = fbw::fetch_row_batch(client_->wire_, *t, st_);
  if (!row) read_failed_ = true;
  return row;
}

void FirebirdRowReader::close() {
  if (!client_) return;
  FirebirdClient& c = *std::exchange(client_, nullptr);
  c.give_back(sql_, std::move(st_));
  c.end_implicit(read_failed_ ? fbw::TransactionEnd::Rollback : fbw::TransactionEnd::Commit);
}

FirebirdClient::~FirebirdClient() {
  std::vector<std::uint32_t> statements;
  statements.reserve(cache_.size());
  for (const auto& [sql, kept] : cache_) statements.push_back(kept.st.handle);
  fbw::detach_on_drop(wire_, statements, held_);
}

fbw::FbResult<std::uint32_t> FirebirdClient::transaction() {
  if (held_) return *held_;
  auto t = fbw::start_transaction(wire_, options_);
  if (!t) return fbw::fb_fail(std::move(t).error());
  held_ = *t;
  return *t;
}

fbw::FbResult<void> FirebirdClient::end_held(fbw::TransactionEnd end) {
  if (!held_) return {};
  const std::uint32_t t = *std::exchange(held_, std::nullopt);
  auto done = fbw::transaction_op(wire_, t, end);
  if (!done && end == fbw::TransactionEnd::Commit) (void)fbw::transaction_op(wire_, t, fbw::TransactionEnd::Rollback);
  return done;
}

fbw::FbResult<fbw::PreparedStatement> FirebirdClient::take_statement(const std::string& sql,
                                                                      std::uint32_t transaction) {
  if (auto it = by_sql_.find(sql); it != by_sql_.end()) {
    fbw::PreparedStatement st = std::move(it->second->second.st);
    cache_.erase(it->second);
    by_sql_.erase(it);
    return st;
  }
  auto st = fbw::prepare_statement(wire_, transaction, sql);
  // A cached statement holds the tables it reads: a DROP or ALTER of one of
  // them would fail as "in use" by this very session.
  if (st && st->kind == fbw::StatementKind::Ddl) clear_cache();
  return st;
}

void FirebirdClient::clear_cache() {
  for (const auto& [text, kept] : cache_) drop(kept.st);
  cache_.clear();
  by_sql_.clear();
}

void FirebirdClient::release_idle_statements() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.catalogue_only) {
      ++it;
      continue;
    }
    drop(it->second.st);
    by_sql_.erase(it->first);
    it = cache_.erase(it);
  }
}

void FirebirdClient::drop(const fbw::PreparedStatement& st) {
  (void)fbw::free_statement(wire_, st.handle, fbw::FreeOption::Drop);
}

void FirebirdClient::give_back(const std::string& sql, fbw::PreparedStatement st) {
  if (st.kind == fbw::StatementKind::Ddl || reads_user_table(st)) {
    drop(st);
    return;
  }
  // Only a select has a cursor to close.
  if (has_cursor(st) && !fbw::free_statement(wire_, st.handle, fbw::FreeOption::Close)) {
    drop(st);
    return;
  }
  st.rows.clear();
  st.end_of_cursor = false;
  // The same text prepared twice meanwhile (a nested query) keeps one entry.
  if (auto it = by_sql_.find(sql); it != by_sql_.end()) {
    drop(it->second->second.st);
    cache_.erase(it->second);
    by_sql_.erase(it);
  }
  cache_.emplace_front(sql, Kept{std::move(st), reads_only_catalogue(sql)});
  by_sql_[sql] = cache_.begin();
  if (cache_.size() > kStatementCacheSize) {
    drop(cache_.back().second.st);
    by_sql_.erase(cache_.back().first);
    cache_.pop_back();
  }
}

fbw::FbResult<FirebirdClient::Executed> FirebirdClient::run(const std::string& sql, std::vector<fbw::FbValue> params,
                                                            bool report_rollback) {
  auto t = transaction();
  if (!t) return fbw::fb_fail(std::move(t).error());
  auto st = take_statement(sql, *t);
  if (st) last_kind_ = st->kind;
  std::optional<std::uint32_t> apart;
  if (st && ddl_apart_ && explicit_ && st->kind == fbw::StatementKind::Ddl) {
    auto own = fbw::start_transaction(wire_, options_);
    drop(*st);
    if (!own) return fbw::fb_fail(std::move(own).error());
    apart = *own;
    // Prepared in its own transaction too: what it makes is then seen by
    // the statements after it.
    st = fbw::prepare_statement(wire_, *apart, sql);
  }
  fbw::FbResult<std::uint64_t> ran =
      !st               ? fbw::FbResult<std::uint64_t>(fbw::fb_fail(st.error()))
      : answers_row(*st) ? fbw::execute_returning(wire_, apart.value_or(*t), *st, std::move(params))
                         : fbw::execute_statement(wire_, apart.value_or(*t), *st, std::move(params));
  if (apart) {
    auto done = fbw::transaction_op(wire_, *apart, ran ? fbw::TransactionEnd::Commit : fbw::TransactionEnd::Rollback);
    if (ran && !done) {
      (void)fbw::transaction_op(wire_, *apart, fbw::TransactionEnd::Rollback);
      ran = fbw::fb_fail(std::move(done).error());
    }
  }
  if (ran) return Executed{*ran, std::move(*st)};
  if (st) drop(*st);
  if (!explicit_) {
    auto rolled = end_held(fbw::TransactionEnd::Rollback);
    if (!rolled && report_rollback) return fbw::fb_fail(std::move(rolled).error());
  }
  return fbw::fb_fail(std::move(ran).error());
}

fbw::FbResult<FirebirdRowReader> FirebirdClient::query(const std::string& sql, std::vector<fbw::FbValue> params) {
  auto ran = run(sql, std::move(params), false);
  if (!ran) return fbw::fb_fail(std::move(ran).error());
  return FirebirdRowReader(*this, sql, std::move(ran->st), ran->rows);
}

fbw::FbResult<std::uint64_t> FirebirdClient::execute(const std::string& sql, std::vector<fbw::FbValue> params) {
  auto ran = run(sql, std::move(params), true);
  if (!ran) return fbw::fb_fail(std::move(ran).error());
  give_back(sql, std::move(ran->st));
  if (!explicit_) {
    if (auto done = end_held(fbw::TransactionEnd::Commit); !done) return fbw::fb_fail(std::move(done).error());
  }
  return ran->rows;
}

fbw::FbResult<void> FirebirdClient::begin() {
  auto t = transaction();
  if (!t) return fbw::fb_fail(std::move(t).error());
  explicit_ = true;
  return {};
}

fbw::FbResult<void> FirebirdClient::begin_as(const std::string& sql) {
  rollback();
  auto st = fbw::prepare_statement(wire_, 0, sql);
  if (!st) return fbw::fb_fail(std::move(st).error());
  auto started = fbw::execute_start_transaction(wire_, *st);
  drop(*st);
  if (!started) return fbw::fb_fail(std::move(started).error());
  held_ = *started;
  explicit_ = true;
  return {};
}

fbw::FbResult<void> FirebirdClient::commit() {
  explicit_ = false;
  return end_held(fbw::TransactionEnd::Commit);
}

void FirebirdClient::rollback() {
  explicit_ = false;
  (void)end_held(fbw::TransactionEnd::Rollback);
}

}  // namespace dv::db::firebird
