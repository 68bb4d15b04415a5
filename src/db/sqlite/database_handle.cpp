#include "db/sqlite/database_handle.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "db/quoting/quoting.h"

namespace dv::db::sqlite {

dv::Expected<std::unique_ptr<DatabaseHandle>> DatabaseHandle::open(const OpenOptions& options) {
  // No URI flag: the path is a plain file name, so a profile cannot smuggle
  // in mode=ro, immutable=1 or a shared cache.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (options.in_memory) flags |= SQLITE_OPEN_MEMORY;
  // Debian's SQLite is built to read names that begin with "file:" as URIs
  // even without the flag; such a (relative) name is opened as the plain
  // file it names.
  std::string name = options.path;
  if (!options.in_memory && name.rfind("file:", 0) == 0) name.insert(0, "./");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return dv::unexpected(std::move(msg));
  }
  std::unique_ptr<DatabaseHandle> db(new DatabaseHandle(raw, options.session));
  sqlite3_extended_result_codes(raw, 0);

  // The key must come before anything else touches the file.
  if (options.key && !options.key->empty()) {
    auto r = db->exec("PRAGMA key = " + quote_literal_by_family(ServerFlavour::Sqlite, *options.key));
    if (!r) return dv::unexpected(std::move(r).error());
  }
  if (auto r = db->exec("PRAGMA foreign_keys = ON"); !r) return dv::unexpected(std::move(r).error());
  auto ms = std::clamp<long long>(options.busy_timeout.count(), 0, INT_MAX);
  sqlite3_busy_timeout(raw, static_cast<int>(ms));
  return db;
}

namespace {
// Virtual machine steps between two looks at a stop: often enough to end a
// runaway statement at once, rarely enough to cost nothing measurable.
constexpr int kStepsBetweenLooks = 1000;
}  // namespace

DatabaseHandle::DatabaseHandle(sqlite3* db, std::shared_ptr<InterruptSet> session)
    : db_(db), session_(std::move(session)) {
  if (session_) session_->add(db_);
  sqlite3_progress_handler(db_, kStepsBetweenLooks, &DatabaseHandle::on_progress, this);
}

int DatabaseHandle::on_progress(void* self) {
  const auto* h = static_cast<const DatabaseHandle*>(self);
  return h->stop_.load(std::memory_order_relaxed) || (h->session_ && h->session_->stopped()) ? 1 : 0;
}

void DatabaseHandle::request_stop() {
  stop_.store(true, std::memory_order_relaxed);
  sqlite3_interrupt(db_);
}

DatabaseHandle::~DatabaseHandle() {
  // Off the session's list first: nothing interrupts a closed connection.
  if (session_) session_->remove(db_);
  // v2 defers the close until stray statements are finalised, so a leaked
  // statement can never leave a dangling handle.
  sqlite3_close_v2(db_);
}

std::string DatabaseHandle::last_error() const { return sqlite3_errmsg(db_); }

dv::Expected<void> DatabaseHandle::exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return dv::unexpected(std::move(msg));
  }
  return {};
}

std::uint64_t DatabaseHandle::changes() const {
  auto n = sqlite3_changes64(db_);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::int64_t DatabaseHandle::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool DatabaseHandle::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace dv::db::sqlite
