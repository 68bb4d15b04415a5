// How many connections the shell holds, and which it lets go first. Any
// local program may connect without the key and stay idle; those are
// capped per peer address and in all, and the oldest of them is closed to
// make room, so the page's own connections always get in.
#pragma once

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
  // after closing the oldest connections without the key that a cap has no
  // room for. Nothing when every connection held has shown the key and the
  // cap in all is reached: the new one is to be closed.
  std::shared_ptr<Ticket> admit(const std::string& peer, std::function<void()> close);
  // Closes the oldest connection that has not shown the key; false when
  // there is none.
  bool close_oldest_unkeyed();

 private:
  struct Entry {
    std::uint64_t id;
    std::string peer;
    bool keyed;
    std::function<void()> close;
  };
  struct State {
    std::mutex mutex;
    std::list<Entry> entries;  // oldest first
    std::uint64_t next_id = 0;
  };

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

  // The connection showed the key: it is never closed to make room.
  void keyed();

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace dv::shell
