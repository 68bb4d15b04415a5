// How many connections the shell holds, and which it lets go first.
//
// Any local program may connect without the key and stay idle; those are
// capped per peer address and in all. When a cap (or the process's
// descriptors) has no room for a new connection, connections are closed in
// this order until it has:
//   1. the oldest connection that has not shown the key;
//   2. then, only against the cap in all (a page that leaks its
//      connections holds them all at once), the keyed request connection
//      idle the longest: the page opens another when it needs one;
//   3. then the event socket idle the longest, as the page's events go on
//      its socket and it has one open at a time.
// A connection with a call in flight (a request read or being read up to its
// reply written, a socket's call up to its reply sent) is never closed to
// make room: when every one held has a call in flight, the new connection
// is the one closed. So the page's own new connections always get in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace dv::shell {

struct ConnectionCaps {
  std::size_t unkeyed_per_peer = 32;
  std::size_t unkeyed_in_all = 128;
  std::size_t in_all = 512;
};

// The caps for a process that may open DESCRIPTORS files: half of them at
// most for connections, the rest left to database clients and files.
ConnectionCaps caps_for_descriptors(std::uint64_t descriptors);

class ConnectionLimits {
 public:
  class Ticket;

  explicit ConnectionLimits(ConnectionCaps caps = {});

  // Counts a new connection from PEER, which CLOSE ends (from any thread),
  // after closing the connections the caps have no room for (in the order
  // above). Nothing when every connection held has a call in flight and the
  // cap in all is reached: the new one is to be closed.
  std::shared_ptr<Ticket> admit(const std::string& peer, std::function<void()> close);
  // Closes the connection that comes first in the order above (no
  // descriptor is free); false when none may be closed.
  bool close_one_idle();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::uint64_t id;
    std::string peer;
    bool keyed;
    bool events;  // an event socket
    std::size_t calls;  // in flight
    Clock::time_point used;  // its last call's start or end
    std::function<void()> close;
  };
  struct State {
    std::mutex mutex;
    std::list<Entry> entries;  // oldest first
    std::uint64_t next_id = 0;
  };
  class Call;

  ConnectionCaps caps_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A connection's place in the count, given up when the connection ends.
class ConnectionLimits::Ticket {
 public:
  Ticket(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // The connection showed the key: it is closed to make room only when idle.
  void keyed();
  // The connection became an event socket.
  void events();
  // A call in flight on the connection, for as long as the result is held.
  std::shared_ptr<void> call();

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace dv::shell
