// One open SQLite connection. It is used by one thread at a time (the pool
// hands it out exclusively), so it is opened without SQLite's own mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/sqlite/interrupt_set.h"

struct sqlite3;

namespace dv::db::sqlite {

struct OpenOptions {
  std::string path;  // ":memory:" for an in-memory database
  bool in_memory = false;
  std::chrono::milliseconds busy_timeout{3000};
  std::optional<std::string> key;  // applied first, when present and not empty
  // The session's connections, which its disconnect stops; none: not listed.
  std::shared_ptr<InterruptSet> session;
};

class DatabaseHandle {
 public:
  // Opens read-write (creating a missing file), applies the key, turns
  // foreign keys on and sets the busy timeout. The error is SQLite's text.
  static dv::Expected<std::unique_ptr<DatabaseHandle>> open(const OpenOptions& options);

  ~DatabaseHandle();
  DatabaseHandle(const DatabaseHandle&) = delete;
  DatabaseHandle& operator=(const DatabaseHandle&) = delete;

  sqlite3* raw() const { return db_; }
  // SQLite's message for the last failure on this connection.
  std::string last_error() const;

  // Runs every statement of the text, discarding any rows.
  dv::Expected<void> exec(std::string_view sql);

  std::uint64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;

  // Ends the statement running on this connection (from any thread), and
  // any statement it starts until clear_stop(): a stop that comes between
  // two statements, or just before one starts, is not lost.
  void request_stop();
  void clear_stop() { stop_.store(false, std::memory_order_relaxed); }

 private:
  DatabaseHandle(sqlite3* db, std::shared_ptr<InterruptSet> session);
  static int on_progress(void* self);

  sqlite3* db_ = nullptr;
  std::shared_ptr<InterruptSet> session_;
  std::atomic<bool> stop_{false};
};

}  // namespace dv::db::sqlite
