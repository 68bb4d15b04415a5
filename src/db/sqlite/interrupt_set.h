// The connections of one SQLite session that a disconnect must stop: each
// open connection is listed here from its open to its close, so a statement
// running on any of them (a pooled query, a tab's connection) can be
// interrupted from another thread without racing its close.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_set>

struct sqlite3;

namespace dv::db::sqlite {

class InterruptSet {
 public:
  void add(sqlite3* db);
  void remove(sqlite3* db);
  // Interrupts what runs on every listed connection now, and makes every
  // statement that any of them runs from now on stop at once.
  void stop_all();
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::unordered_set<sqlite3*> open_;
  std::atomic<bool> stopped_{false};
};

}  // namespace dv::db::sqlite
