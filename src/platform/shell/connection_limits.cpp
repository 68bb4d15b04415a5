/*
 * Keeps one list entry per admitted connection and picks which to close when a cap is reached.
 * admit() adds an entry and returns a Ticket; the ticket marks the entry as keyed or as an event
 * socket, counts its calls, and removes it when destroyed. Tickets and calls share the State and
 * find their entry by id, so they do nothing once it has been evicted. The mutex guards the list,
 * and close callbacks run after it is released.
 */
#include "platform/shell/connection_limits.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dv::shell {

ConnectionCaps caps_for_descriptors(std::uint64_t descriptors) {
  ConnectionCaps caps;
  // Each cap only shrinks from its default. 256 descriptors give 128 in all, 32 unkeyed and 16 per
  // peer; 4 descriptors fall to the floors of 8, 2 and 1.
  const auto half = static_cast<std::size_t>(std::max<std::uint64_t>(descriptors / 2, 8));
  caps.in_all = std::min(caps.in_all, half);
  caps.unkeyed_in_all = std::min(caps.unkeyed_in_all, std::max<std::size_t>(caps.in_all / 4, 2));
  caps.unkeyed_per_peer = std::min(caps.unkeyed_per_peer, std::max<std::size_t>(caps.unkeyed_in_all / 2, 1));
  return caps;
}

namespace {

template <class Entries>
auto oldest_unkeyed(Entries& entries) {
  return std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e.keyed; });
}

// The keyed connection without a call in flight whose last call is the
// oldest, a request connection before an event socket.
template <class Entries>
auto idlest_keyed(Entries& entries) {
  auto best = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!it->keyed || it->calls > 0) continue;
    // false sorts before true, so a request connection wins over an event socket however recently
    // it was used; the time decides only within the same kind.
    if (best == entries.end() || std::pair(it->events, it->used) < std::pair(best->events, best->used)) best = it;
  }
  return best;
}

}  // namespace

class ConnectionLimits::Call {
 public:
  Call(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) { count(+1); }
  ~Call() { count(-1); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  // Both the start and the end of a call renew the time, so idleness is measured from the end of
  // the last call.
  void count(int by) {
    std::lock_guard lock(state_->mutex);
    for (auto& e : state_->entries) {
      if (e.id != id_) continue;
      e.calls = by > 0 ? e.calls + 1 : e.calls - 1;
      e.used = Clock::now();
    }
  }
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

ConnectionLimits::ConnectionLimits(ConnectionCaps caps) : caps_(caps) {}

std::shared_ptr<ConnectionLimits::Ticket> ConnectionLimits::admit(const std::string& peer,
                                                                  std::function<void()> close) {
  // Callbacks are gathered here and run after the lock is released: one that led to a ticket's
  // destruction would otherwise lock the same mutex again.
  std::vector<std::function<void()>> closing;
  std::shared_ptr<Ticket> ticket;
  {
    std::lock_guard lock(state_->mutex);
    auto& entries = state_->entries;
    auto evict = [&](std::list<Entry>::iterator it) {
      if (it == entries.end()) return false;
      closing.push_back(std::move(it->close));
      entries.erase(it);
      return true;
    };
    auto evict_oldest = [&](auto&& matches) {
      return evict(std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& e) { return !e.keyed && matches(e); }));
    };
    auto unkeyed = [&](auto&& matches) {
      return static_cast<std::size_t>(
          std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return !e.keyed && matches(e); }));
    };
    auto from_peer = [&](const Entry& e) { return e.peer == peer; };
    auto any = [](const Entry&) { return true; };
    // Makes room for the newcomer before it is added: with a cap of 32 and 32 held, the oldest
    // goes and 31 remain.
    while (unkeyed(from_peer) >= caps_.unkeyed_per_peer && evict_oldest(from_peer)) {
    }
    while (unkeyed(any) >= caps_.unkeyed_in_all && evict_oldest(any)) {
    }
    while (entries.size() >= caps_.in_all && (evict_oldest(any) || evict(idlest_keyed(entries)))) {
    }
    // Still full when no unkeyed entry is left and each keyed one has a call in flight; the ticket
    // then stays null and the new connection's close is not called.
    if (entries.size() < caps_.in_all) {
      const auto id = state_->next_id++;
      entries.push_back({id, peer, false, false, 0, Clock::now(), std::move(close)});
      ticket = std::make_shared<Ticket>(state_, id);
    }
  }
  for (auto& c : closing) c();
  return ticket;
}

bool ConnectionLimits::close_one_idle() {
  std::function<void()> close;
  {
    std::lock_guard lock(state_->mutex);
    auto& entries = state_->entries;
    auto it = oldest_unkeyed(entries);
    if (it == entries.end()) it = idlest_keyed(entries);
    if (it == entries.end()) return false;
    // Taken out before the erase, which destroys the entry and its callback.
    close = std::move(it->close);
    entries.erase(it);
  }
  close();
  return true;
}

ConnectionLimits::Ticket::~Ticket() {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->entries, [&](const Entry& e) { return e.id == id_; });
}

void ConnectionLimits::Ticket::keyed() {
  std::lock_guard lock(state_->mutex);
  for (auto& e : state_->entries) {
    if (e.id != id_) continue;
    e.keyed = true;
    e.used = Clock::now();
  }
}

void ConnectionLimits::Ticket::events() {
  std::lock_guard lock(state_->mutex);
  for (auto& e : state_->entries) {
    if (e.id == id_) e.events = true;
  }
}

// Copies of the result share one Call, so the count drops once, when the last copy goes.
std::shared_ptr<void> ConnectionLimits::Ticket::call() { return std::make_shared<Call>(state_, id_); }

}  // namespace dv::shell
