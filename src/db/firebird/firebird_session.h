// The session's client behind its lock. Every operation of a session holds
// the lock from its first statement to its last row, so one session runs one
// operation at a time; an operation that ends abnormally marks the lock
// broken, and a broken session refuses all further work until it is replaced.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "db/error.h"
#include "db/firebird/firebird_client.h"

namespace dv::db {

class FirebirdSession {
 public:
  explicit FirebirdSession(std::unique_ptr<FirebirdClient> client) : client_(std::move(client)) {}

  // Runs WORK(FirebirdClient&) under the lock; WORK answers a DbResult.
  template <class Work>
  auto with_client(Work&& work) -> std::invoke_result_t<Work, FirebirdClient&> {
    std::lock_guard lock(mutex_);
    if (broken_) return db_fail(DbError::unknown("bağlantı kilidi alınamadı: poisoned lock: another task failed inside"));
    try {
      auto result = work(*client_);
      // The operation's last row is read: the session is idle until the next.
      client_->release_idle_statements();
      return result;
    } catch (const std::exception& e) {
      broken_ = true;
      return db_fail(DbError::unknown(std::string("görev iptal edildi: ") + e.what()));
    } catch (...) {
      broken_ = true;
      return db_fail(DbError::unknown("görev iptal edildi: unknown failure"));
    }
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  std::unique_ptr<FirebirdClient> client_;
};

}  // namespace dv::db
