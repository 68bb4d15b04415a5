// The session's client behind its lock. Every operation of a session holds
// the lock from its first statement to its last row, so one session runs one
// operation at a time; an operation that ends abnormally marks the lock
// broken, and a broken session refuses all further work until it is replaced.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "db/error.h"
#include "db/firebird/firebird_client.h"

namespace dv::db::firebird {

class FirebirdSession {
 public:
  // Another attachment made as the session's was, for a connection of the
  // session's own outside it.
  using Attach = std::function<DbResult<std::unique_ptr<FirebirdClient>>()>;

  explicit FirebirdSession(std::unique_ptr<FirebirdClient> client, Attach attach_another = {})
      : client_(std::move(client)), attach_another_(std::move(attach_another)) {}

  // Runs WORK(FirebirdClient&) under the lock; WORK answers a DbResult.
  template <class Work>
  auto with_client(Work&& work) -> std::invoke_result_t<Work, FirebirdClient&> {
    std::lock_guard lock(mutex_);
    if (broken_) return db_fail(DbError::unknown("bağlantı kilidi alınamadı: poisoned lock: another task failed inside"));
    Running running(*this);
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

  // Asks the server to end the operation running now, from any thread;
  // false when none runs (nothing is sent then) or the cancel could not be
  // sent.
  bool cancel();

  const Attach& attach_another() const { return attach_another_; }

 private:
  // Marks an operation running for cancel() from its start to its end.
  class Running {
   public:
    explicit Running(FirebirdSession& s) : s_(s) { s_.set_running(true); }
    ~Running() { s_.set_running(false); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    FirebirdSession& s_;
  };
  void set_running(bool on) {
    std::lock_guard lock(running_mutex_);
    running_ = on;
  }

  mutable std::mutex mutex_;
  bool broken_ = false;
  std::unique_ptr<FirebirdClient> client_;
  Attach attach_another_;
  std::mutex running_mutex_;
  bool running_ = false;
};

}  // namespace dv::db::firebird
