#include "db/sqlite/sqlite_pool.h"

#include <sqlite3.h>

namespace dv::db::sqlite {

PoolSettings sqlite_pool_settings(bool in_memory, std::uint32_t timeout_s) {
  PoolSettings s = engine_pool_settings(timeout_s);
  if (in_memory) {
    // Closing the one connection would lose the database, so it is kept for
    // the whole session (a century stands in for "never").
    constexpr std::chrono::hours kNever(24 * 365 * 100);
    s.max_size = 1;
    s.min_idle = 1;
    s.idle_timeout = kNever;
    s.max_lifetime = kNever;
  }
  return s;
}

SqlitePool::SqlitePool(OpenOptions options, PoolSettings settings)
    : in_memory_(options.in_memory), options_(std::move(options)) {
  if (!options_.session) options_.session = std::make_shared<InterruptSet>();
  Pool::Hooks hooks;
  hooks.open = [options = options_]() { return DatabaseHandle::open(options); };
  hooks.test = [](DatabaseHandle& db) { return static_cast<bool>(db.exec("SELECT 1")); };
  const bool memory = in_memory_;
  hooks.reset = [memory](DatabaseHandle& db) {
    // A transaction left open by the user's own BEGIN would keep the write
    // lock of a file while the connection sits idle and starve every other
    // writer. The in-memory database has no other connection to starve, and
    // losing its one connection would lose the data.
    if (!memory && db.in_transaction()) return static_cast<bool>(db.exec("ROLLBACK"));
    return true;
  };
  pool_ = Pool::create(settings, std::move(hooks));
}

void SqlitePool::close() {
  pool_->close();
  options_.session->stop_all();
}

}  // namespace dv::db::sqlite
