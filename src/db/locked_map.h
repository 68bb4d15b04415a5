// A hash map behind its own read-write lock.
// Values are copied out under the lock and the lock is let go before the
// caller does anything with them, so no caller ever holds it across a call
// into an engine or a server; a value removed here is also destroyed outside
// the lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dv::db {

template <class V>
class LockedMap {
 public:
  std::optional<V> get(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const std::string& key) const {
    std::shared_lock lock(mutex_);
    return map_.count(key) != 0;
  }

  // Inserts or replaces; answers the replaced value, if any.
  std::optional<V> put(const std::string& key, V value) {
    std::optional<V> old;
    std::unique_lock lock(mutex_);
    auto [it, inserted] = map_.try_emplace(key, std::move(value));
    if (!inserted) {
      old = std::move(it->second);
      it->second = std::move(value);
    }
    return old;
  }

  std::optional<V> take(const std::string& key) {
    std::optional<V> out;
    std::unique_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return out;
    out = std::move(it->second);
    map_.erase(it);
    return out;
  }

  // Removes every entry whose key passes the test and hands them back.
  std::vector<std::pair<std::string, V>> take_if(const std::function<bool(const std::string&)>& test) {
    std::vector<std::pair<std::string, V>> out;
    std::unique_lock lock(mutex_);
    for (auto it = map_.begin(); it != map_.end();) {
      if (test(it->first)) {
        out.emplace_back(it->first, std::move(it->second));
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  // How many keys pass the test.
  std::size_t count_if(const std::function<bool(const std::string&)>& test) const {
    std::shared_lock lock(mutex_);
    std::size_t n = 0;
    for (const auto& entry : map_) n += test(entry.first) ? 1 : 0;
    return n;
  }

  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, V> map_;
};

}  // namespace dv::db
