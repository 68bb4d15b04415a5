// Items made on a thread of their own while the caller works on the ones
// before: a data job reads and converts its next batch while the server
// writes and commits the current one. The items come out in the order they
// were made, and at most a few wait, so memory stays at a few batches. A
// taken item can be given back for the maker to fill again: its memory is
// then allocated and freed on the maker's thread alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace dv {

template <class T>
class ReadAhead {
 public:
  // What the maker is given.
  class Hands {
   public:
    // Hands an item over, waiting while DEPTH items wait; false once the
    // taker has stopped, after which the maker should return.
    bool put(T&& item) { return owner_.put(std::move(item)); }
    // An item the taker gave back, if any, to be filled again.
    std::optional<T> spare() { return owner_.spare(); }

   private:
    friend class ReadAhead;
    explicit Hands(ReadAhead& owner) : owner_(owner) {}
    ReadAhead& owner_;
  };
  using Maker = std::function<void(Hands&)>;

  ReadAhead(std::size_t depth, Maker make) : depth_(depth == 0 ? 1 : depth) {
    thread_ = std::thread([this, make = std::move(make)] {
      try {
        Hands hands(*this);
        make(hands);
      } catch (...) {
        std::lock_guard lock(mutex_);
        thrown_ = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      made_ = true;
      changed_.notify_all();
    });
  }
  // Stops the maker at its next put and waits for it to return.
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next item; none once the maker has returned and every item it put
  // is taken. What the maker threw is thrown here, after its items.
  std::optional<T> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || made_; });
    if (items_.empty()) {
      if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
      return std::nullopt;
    }
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    changed_.notify_all();
    return out;
  }

  // ITEM, taken and used, for the maker's spare().
  void give_back(T&& item) {
    std::lock_guard lock(mutex_);
    spares_.push_back(std::move(item));
  }

 private:
  bool put(T&& item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < depth_ || stopped_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  std::optional<T> spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return std::nullopt;
    std::optional<T> out(std::move(spares_.front()));
    spares_.pop_front();
    return out;
  }

  const std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  std::deque<T> spares_;
  std::exception_ptr thrown_;
  bool made_ = false;
  bool stopped_ = false;
  std::thread thread_;  // started once the rest is built
};

}  // namespace dv
