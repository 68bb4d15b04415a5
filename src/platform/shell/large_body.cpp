#include "platform/shell/large_body.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/heap.h"

namespace dv::shell {
namespace {

// Small enough to keep ahead of the socket, large enough to be few calls.
constexpr std::size_t kFaultStep = 8u << 20;
// Below this the faults and the check cost less than the threads.
constexpr std::size_t kThreadsFrom = 16u << 20;
// What the checking thread finds in place of a count when the body is let go.
constexpr std::size_t kLetGo = std::numeric_limits<std::size_t>::max();

}  // namespace

LargeBody::LargeBody(std::size_t size) : bytes_(new char[size]), size_(size), check_(bytes_.get()) {
  dv::heap::prefer_huge_pages(bytes_.get(), size_);
  if (size_ < kThreadsFrom) return;
  // Without threads to spare the body is read and checked all the same.
  try {
    faulting_ = std::thread([this] {
      for (std::size_t at = 0; at < size_ && !stop_.load(std::memory_order_relaxed); at += kFaultStep)
        dv::heap::populate(bytes_.get() + at, std::min(kFaultStep, size_ - at));
    });
    checking_ = std::thread([this] { check_behind(); });
  } catch (const std::system_error&) {
  }
}

LargeBody::~LargeBody() {
  stop_ = true;
  if (faulting_.joinable()) faulting_.join();
  if (checking_.joinable()) {
    arrived_.store(kLetGo, std::memory_order_release);
    arrived_.notify_one();
    checking_.join();
  }
}

void LargeBody::arrived(std::size_t n) {
  if (!checking_.joinable()) {
    check_.take(bytes_.get() + n);
    return;
  }
  arrived_.store(n, std::memory_order_release);
  arrived_.notify_one();
}

bool LargeBody::checked() {
  if (!checking_.joinable()) return check_.finish(bytes_.get() + size_);
  // The read's last piece is told by its end, not by a count.
  arrived(size_);
  checking_.join();
  return well_formed_;
}

void LargeBody::check_behind() {
  std::size_t seen = 0;
  for (;;) {
    const std::size_t n = arrived_.load(std::memory_order_acquire);
    if (n == kLetGo) return;
    if (n == seen) {
      arrived_.wait(seen, std::memory_order_acquire);
      continue;
    }
    seen = n;
    if (n == size_) {
      well_formed_ = check_.finish(bytes_.get() + size_);
      return;
    }
    if (!check_.take(bytes_.get() + n)) return;  // refused whatever comes
  }
}

}  // namespace dv::shell
