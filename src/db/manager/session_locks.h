// One lock per session id, kept only while someone holds or waits for it:
// connect, disconnect and reconnect of one session run one at a time, so
// two of them cannot register one's pool with the other's tunnel.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace dv::db {

class SessionLocks {
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;
  };

 public:
  class Guard {
   public:
    Guard(SessionLocks& locks, std::string id) : locks_(locks), id_(std::move(id)) {
      {
        std::lock_guard lock(locks_.mutex_);
        auto& entry = locks_.entries_[id_];
        if (!entry) entry = std::make_unique<Entry>();
        ++entry->users;
        entry_ = entry.get();
      }
      entry_->mutex.lock();
    }
    ~Guard() {
      entry_->mutex.unlock();
      std::lock_guard lock(locks_.mutex_);
      if (--entry_->users == 0) locks_.entries_.erase(id_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    SessionLocks& locks_;
    std::string id_;
    Entry* entry_ = nullptr;
  };

  Guard lock(const std::string& session_id) { return Guard(*this, session_id); }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace dv::db
