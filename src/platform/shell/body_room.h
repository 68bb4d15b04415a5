// What all request bodies in flight may hold at once, in bytes: a body read
// past the parser takes its memory from here as it grows and gives it back
// when its bytes are freed (after the command that read them is done). Owned
// by the server; each body holds it by a shared pointer, so a command still
// reading its arguments after the server stops gives back into a live count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dv::shell {

class BodyRoom {
 public:
  explicit BodyRoom(std::size_t bytes) : limit_(bytes) {}

  // Takes N bytes; false (nothing taken) when they do not fit.
  bool take(std::size_t n);
  void give(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
  // What is left for a new body.
  std::size_t free() const;
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// The room for a machine with PHYSICAL bytes of memory: a quarter of it,
// from 1 GiB (the largest single body) to 4 GiB.
std::size_t body_room_for_memory(std::uint64_t physical);

// The same for this machine.
std::size_t default_body_room();

}  // namespace dv::shell
