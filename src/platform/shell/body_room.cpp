/*
 * Counts bytes against a fixed limit with one atomic, and sizes such a limit from physical memory.
 */
#include "platform/shell/body_room.h"

#include <unistd.h>

#include <algorithm>

namespace dv::shell {

bool BodyRoom::take(std::size_t n) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    // The first test keeps limit_ - n from wrapping. With a limit of 100 and 70 held, 40 fails
    // because 70 > 60. A failed exchange reloads held and tests again.
    if (n > limit_ || held > limit_ - n) return false;
  } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
  return true;
}

std::size_t BodyRoom::free() const {
  const std::size_t held = held_.load(std::memory_order_relaxed);
  return held >= limit_ ? 0 : limit_ - held;
}

std::size_t body_room_for_memory(std::uint64_t physical) {
  constexpr std::uint64_t kLeast = 1ull << 30;
  constexpr std::uint64_t kMost = 4ull << 30;
  return static_cast<std::size_t>(std::clamp(physical / 4, kLeast, kMost));
}

std::size_t default_body_room() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  // Unknown memory counts as 0, which clamps to 1 GiB.
  const std::uint64_t physical =
      pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
  return body_room_for_memory(physical);
}

}  // namespace dv::shell
