// One generic blocking connection pool for every engine that pools.
//
// Connections open on demand up to max_size. An idle connection is tested
// before it is handed out; idle ones past the idle timeout and any past the
// lifetime are closed instead of reused. A returned connection is first put
// back into a clean state by the engine's reset hook (a connection that
// cannot be reset is closed). close() stops the pool for good; connections
// still in use are closed as they come back.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace dv::db {

struct PoolSettings {
  std::size_t max_size = 5;
  std::size_t min_idle = 0;
  std::chrono::milliseconds acquire_timeout{std::chrono::seconds(3)};
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
  std::chrono::milliseconds max_lifetime{std::chrono::seconds(1800)};
  bool test_before_acquire = true;
};

// The acquire timeout of a profile's timeout in seconds: at least 3 s.
std::chrono::milliseconds pool_acquire_timeout(std::uint32_t timeout_s);
// The settings every MySQL and PostgreSQL session pool uses.
PoolSettings engine_pool_settings(std::uint32_t timeout_s);

const char* pool_closed_text();
const char* pool_timeout_text();

// Every 30 seconds, calls each registered task until it answers false; so
// idle connections close on time even in a pool that sees no traffic. The
// one thread starts with the first registration and lives with the process.
void pool_reaper_watch(std::function<bool()> reap);

// Says that idle connections were closed: the reaper's next round gives
// back what they held, as the runtime does when its tasks end.
void pool_connections_closed();

// An engine keeps one pool per session, and every operation leases a
// connection for its statements:
//
//   auto pool = BlockingPool<PgConnection>::create(engine_pool_settings(timeout_s),
//       {.open = [o] { return PgConnection::open(*o); },
//        .test = [](PgConnection& c) { return c.ping(); },
//        .reset = reset_pg_connection});
//   auto lease = pool->acquire();  // waits at most the acquire timeout
//   if (!lease) return error(lease.error());
//   if (!run_on(**lease)) lease->discard();  // a broken connection is not reused
//   // back in the pool when `lease` ends
template <class Conn>
class BlockingPool : public std::enable_shared_from_this<BlockingPool<Conn>> {
 public:
  using Clock = std::chrono::steady_clock;
  using ConnPtr = std::unique_ptr<Conn>;
  // Opens one connection or answers the client's error text.
  using Open = std::function<dv::Expected<ConnPtr>()>;
  // True when the connection still answers.
  using Test = std::function<bool(Conn&)>;
  // Cleans a returned connection; false means close it instead.
  using Reset = std::function<bool(Conn&)>;

  struct Hooks {
    Open open;
    Test test;
    Reset reset;
  };

  // A connection on loan; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : pool_(std::move(o.pool_)), slot_(std::move(o.slot_)) {}
    Lease& operator=(Lease&& o) noexcept {
      if (this != &o) {
        release();
        pool_ = std::move(o.pool_);
        slot_ = std::move(o.slot_);
      }
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { release(); }

    Conn& operator*() const { return *slot_.conn; }
    Conn* operator->() const { return slot_.conn.get(); }
    Conn* get() const { return slot_.conn.get(); }
    // The connection is unusable: close it when the lease ends.
    void discard() { slot_.broken = true; }

   private:
    friend class BlockingPool;
    struct Slot {
      ConnPtr conn;
      Clock::time_point created{};
      Clock::time_point last_used{};
      bool broken = false;
    };
    Lease(std::shared_ptr<BlockingPool> pool, Slot slot) : pool_(std::move(pool)), slot_(std::move(slot)) {}
    void release() {
      if (pool_ && slot_.conn) pool_->give_back(std::move(slot_));
      pool_.reset();
    }
    std::shared_ptr<BlockingPool> pool_;
    Slot slot_;
  };

  static std::shared_ptr<BlockingPool> create(PoolSettings settings, Hooks hooks) {
    std::shared_ptr<BlockingPool> pool(new BlockingPool(settings, std::move(hooks)));
    pool_reaper_watch([weak = std::weak_ptr<BlockingPool>(pool)] {
      auto p = weak.lock();
      return p && p->reap_idle();
    });
    return pool;
  }

  // Closes the idle connections past their time; false once the pool is
  // closed.
  bool reap_idle() {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    reap_locked(lock);
    return true;
  }

  ~BlockingPool() = default;

  // Waits at most the acquire timeout. The error is the client's text of
  // the last failed open, or the pool's own text.
  dv::Expected<Lease> acquire() { return acquire_until(Clock::now() + settings_.acquire_timeout); }

  // Tells whether an idle connection is in the state a caller wants.
  using Match = std::function<bool(const Conn&)>;
  // Prefers an idle connection that matches. With REQUIRED a connection
  // that does not match is never handed out: a new one is opened, and when
  // the pool is full an idle one that does not match is closed to make room.
  dv::Expected<Lease> acquire_matching(const Match& match, bool required) {
    return acquire_until(Clock::now() + settings_.acquire_timeout, &match, required);
  }

  dv::Expected<Lease> acquire_until(Clock::time_point deadline, const Match* match = nullptr, bool required = false) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_) return dv::unexpected(std::string(pool_closed_text()));
      reap_locked(lock);
      auto pick = idle_.end();
      if (match) {
        for (auto it = idle_.end(); it != idle_.begin();) {
          --it;
          if ((*match)(*it->conn)) {
            pick = it;
            break;
          }
        }
      }
      if (pick == idle_.end() && !idle_.empty() && !(match && required)) pick = std::prev(idle_.end());
      if (pick != idle_.end()) {
        Slot slot = std::move(*pick);
        idle_.erase(pick);
        lock.unlock();
        const auto now = Clock::now();
        if (expired(slot, now) || (settings_.test_before_acquire && hooks_.test && !hooks_.test(*slot.conn))) {
          discard_slot(std::move(slot));
          lock.lock();
          continue;
        }
        slot.last_used = now;
        return Lease(this->shared_from_this(), std::move(slot));
      }
      if (size_ >= settings_.max_size && !idle_.empty()) {
        // Full, and no idle connection will do: the oldest idle one makes room.
        Slot old = std::move(idle_.front());
        idle_.pop_front();
        lock.unlock();
        discard_slot(std::move(old));
        lock.lock();
        continue;
      }
      if (size_ < settings_.max_size) {
        ++size_;
        lock.unlock();
        auto opened = hooks_.open();
        if (!opened) {
          lock.lock();
          --size_;
          changed_.notify_one();
          return dv::unexpected(std::move(opened).error());
        }
        Slot slot;
        slot.conn = std::move(*opened);
        slot.created = slot.last_used = Clock::now();
        return Lease(this->shared_from_this(), std::move(slot));
      }
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
        if (closed_) return dv::unexpected(std::string(pool_closed_text()));
        if (!idle_.empty() || size_ < settings_.max_size) continue;
        return dv::unexpected(std::string(pool_timeout_text()));
      }
    }
  }

  // Stops handing out connections and closes the idle ones, then returns:
  // a connection still in use is closed when its lease ends, so neither a
  // long statement nor a caller closing the pool it holds a lease of waits.
  void close() {
    std::deque<Slot> idle;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      idle.swap(idle_);
      size_ -= idle.size();
      changed_.notify_all();
    }
    idle.clear();  // closes them, outside the lock
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return size_;
  }
  std::size_t idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
  }
  const PoolSettings& settings() const { return settings_; }

 private:
  using Slot = typename Lease::Slot;

  BlockingPool(PoolSettings settings, Hooks hooks) : settings_(settings), hooks_(std::move(hooks)) {}

  bool expired(const Slot& s, Clock::time_point now) const {
    return now - s.created >= settings_.max_lifetime || now - s.last_used >= settings_.idle_timeout;
  }

  // Closes idle connections past their time, outside the lock.
  void reap_locked(std::unique_lock<std::mutex>& lock) {
    const auto now = Clock::now();
    std::vector<Slot> old;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(*it, now)) {
        old.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    if (old.empty()) return;
    size_ -= old.size();
    lock.unlock();
    old.clear();
    pool_connections_closed();
    lock.lock();
    changed_.notify_all();
  }

  void discard_slot(Slot slot) {
    slot.conn.reset();
    std::lock_guard lock(mutex_);
    --size_;
    changed_.notify_all();
  }

  void give_back(Slot slot) {
    const auto now = Clock::now();
    bool keep = !slot.broken && now - slot.created < settings_.max_lifetime;
    if (keep) {
      std::lock_guard lock(mutex_);
      keep = !closed_;
    }
    if (keep && hooks_.reset) keep = hooks_.reset(*slot.conn);
    if (!keep) {
      discard_slot(std::move(slot));
      return;
    }
    slot.last_used = now;
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      discard_slot(std::move(slot));
      return;
    }
    idle_.push_back(std::move(slot));
    changed_.notify_one();
    reap_locked(lock);
  }

  const PoolSettings settings_;
  const Hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> idle_;  // most recently used at the back
  std::size_t size_ = 0;   // idle + in use + being opened
  bool closed_ = false;
};

}  // namespace dv::db
