#include "db/sqlite/interrupt_set.h"

#include <sqlite3.h>

namespace dv::db::sqlite {

void InterruptSet::add(sqlite3* db) {
  std::lock_guard lock(mutex_);
  open_.insert(db);
}

void InterruptSet::remove(sqlite3* db) {
  std::lock_guard lock(mutex_);
  open_.erase(db);
}

void InterruptSet::stop_all() {
  stopped_.store(true, std::memory_order_relaxed);
  // Under the lock: a connection is removed before it closes, so none is
  // interrupted after its close.
  std::lock_guard lock(mutex_);
  for (sqlite3* db : open_) sqlite3_interrupt(db);
}

}  // namespace dv::db::sqlite
