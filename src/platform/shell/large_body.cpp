#include "platform/shell/large_body.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/heap.h"

namespace dv::shell {
namespace {

// Small enough to keep ahead of the socket and to keep a growth waiting
// little, large enough to be few calls.
constexpr std::size_t kStep = 4u << 20;
// Below this the faults and the check cost less than the threads.
constexpr std::size_t kThreadsFrom = 16u << 20;
// The threads start once this much has come: a body declared large that
// does not come holds no thread.
constexpr std::size_t kThreadsOnceCome = 1u << 20;
// How far ahead of what came the pages are faulted in, at most.
constexpr std::size_t kAheadMost = 32u << 20;
// The first memory a body gets.
constexpr std::size_t kFirstRoom = 64u << 10;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer follows the allocator's blocks, not a mapping that moves.
char* grow_block(char* old, std::size_t, std::size_t size) { return static_cast<char*>(std::realloc(old, size)); }
void free_block(char* block, std::size_t) { std::free(block); }
void prefer_huge(char* block, std::size_t size) { dv::heap::prefer_huge_pages(block, size); }
#else
// A mapping of its own grows without a copy: its pages, faulted in or
// written, move along.
std::size_t mapped(std::size_t n) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}
char* grow_block(char* old, std::size_t old_size, std::size_t size) {
  void* grown = old == nullptr
                    ? ::mmap(nullptr, mapped(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(old, mapped(old_size), mapped(size), MREMAP_MAYMOVE);
  return grown == MAP_FAILED ? nullptr : static_cast<char*>(grown);
}
void free_block(char* block, std::size_t size) {
  if (block != nullptr) ::munmap(block, mapped(size));
}
// The whole mapping, so that it stays one mapping that mremap can grow.
void prefer_huge(char* block, std::size_t size) { (void)::madvise(block, mapped(size), MADV_HUGEPAGE); }
#endif

// Gives a taken body's memory and its room back when its last reader goes.
struct GiveBack {
  std::shared_ptr<BodyRoom> room;
  std::size_t capacity;
  void operator()(const char* bytes) const {
    free_block(const_cast<char*>(bytes), capacity);
    room->give(capacity);
  }
};

}  // namespace

LargeBody::LargeBody(std::size_t size, std::shared_ptr<BodyRoom> room) : size_(size), room_(std::move(room)) {}

LargeBody::~LargeBody() {
  stop_threads();
  if (bytes_ != nullptr) {
    free_block(bytes_, capacity_);
    room_->give(capacity_);
  }
}

dv::Expected<std::span<char>, std::string_view> LargeBody::room_for(std::size_t piece) {
  const std::size_t want = have_ + std::min(piece, size_ - have_);
  if (want > capacity_) {
    // Twice what came keeps the growths few and what is held within a
    // piece or twice what came.
    std::size_t grown = std::min(size_, std::max({want, have_ * 2, kFirstRoom}));
    if (!room_->take(grown - capacity_)) {
      grown = want;
      if (!room_->take(grown - capacity_)) return dv::unexpected(kBodyRoomFull);
    }
    {
      std::lock_guard hold(memory_);
      const auto place = check_.place(bytes_);
      char* moved = grow_block(bytes_, capacity_, grown);
      if (moved == nullptr) {
        room_->give(grown - capacity_);
        return dv::unexpected(kBodyNoMemory);
      }
      bytes_ = moved;
      capacity_ = grown;
      check_.resume(bytes_, place);
    }
    prefer_huge(bytes_, capacity_);
    wake();
  }
  return std::span<char>(bytes_ + have_, want - have_);
}

void LargeBody::arrived(std::size_t n) {
  have_ += n;
  if (!checking_.joinable() && size_ >= kThreadsFrom && have_ >= kThreadsOnceCome && have_ < size_) start_threads();
  if (!checking_.joinable()) {
    if (have_ < size_) (void)check_.take(bytes_ + have_);
    return;
  }
  arrived_.store(have_, std::memory_order_release);
  wake();
}

bool LargeBody::checked() {
  if (!checking_.joinable()) return check_.finish(bytes_ + size_);
  checking_.join();
  stop_threads();
  return well_formed_;
}

std::shared_ptr<const char[]> LargeBody::take_bytes() {
  stop_threads();
  std::shared_ptr<const char[]> out(bytes_, GiveBack{room_, capacity_});
  bytes_ = nullptr;
  capacity_ = 0;
  return out;
}

void LargeBody::start_threads() {
  // Without threads to spare the body is read and checked all the same.
  arrived_.store(have_, std::memory_order_release);
  try {
    faulting_ = std::thread([this, from = have_] { fault_ahead(from); });
    checking_ = std::thread([this, from = have_] { check_behind(from); });
  } catch (const std::system_error&) {
    stop_threads();
  }
}

void LargeBody::stop_threads() {
  stop_.store(true, std::memory_order_release);
  wake();
  if (faulting_.joinable()) faulting_.join();
  if (checking_.joinable()) checking_.join();
}

void LargeBody::wake() {
  tick_.fetch_add(1, std::memory_order_release);
  tick_.notify_all();
}

void LargeBody::check_behind(std::size_t from) {
  std::size_t seen = from;
  for (;;) {
    const std::uint32_t tick = tick_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    const std::size_t n = arrived_.load(std::memory_order_acquire);
    if (n == seen) {
      tick_.wait(tick, std::memory_order_acquire);
      continue;
    }
    // A step at a time, so that a growth waits for little.
    const std::size_t to = n == size_ ? n : std::min(n, seen + kStep);
    std::lock_guard hold(memory_);
    if (to == size_) {
      well_formed_ = check_.finish(bytes_ + size_);
      return;
    }
    if (!check_.take(bytes_ + to)) return;  // refused whatever comes
    seen = to;
  }
}

void LargeBody::fault_ahead(std::size_t from) {
  std::size_t faulted = from;
  for (;;) {
    const std::uint32_t tick = tick_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    const std::size_t came = arrived_.load(std::memory_order_acquire);
    faulted = std::max(faulted, came);
    {
      std::lock_guard hold(memory_);
      const std::size_t until = std::min(capacity_, came + std::min(came, kAheadMost));
      if (faulted < until) {
        const std::size_t n = std::min(kStep, until - faulted);
        dv::heap::populate(bytes_ + faulted, n);
        faulted += n;
        continue;
      }
    }
    tick_.wait(tick, std::memory_order_acquire);
  }
}

}  // namespace dv::shell
