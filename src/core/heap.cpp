#include "core/heap.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace dv::heap {

namespace {

constexpr int kTrimThreshold = 8 << 20;
constexpr int kTopPad = 128 << 10;
constexpr int kArenas = 8;

// The threshold is one setting of the whole process: while any thread gives
// back its arena's top it stays low, and the last one sets it back.
std::mutex lowered_mutex;
int lowered = 0;

// Below the frame that gives back its stack: what the calls from there (the
// madvise, a signal handler) may still use.
constexpr std::uintptr_t kStackMargin = 64 << 10;

}  // namespace

void configure() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A job that frees a batch's buffers and allocates the next one's would
  // otherwise shrink and grow an arena every batch, and each shrink stops
  // every processor running one of its threads (a TLB flush).
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void release_free_pages() { malloc_trim(0); }

void release_arena_top() {
  // malloc_trim leaves a thread arena's free top, and an arena gives it back
  // only when a free of 64 KiB or more finds the top past the threshold: one
  // such free with the threshold (and the pad kept above the top) lowered
  // gives back the calling thread's.
  {
    std::lock_guard lock(lowered_mutex);
    if (lowered++ == 0) {
      mallopt(M_TRIM_THRESHOLD, kTopPad);
      mallopt(M_TOP_PAD, 0);
    }
  }
  void* volatile block = std::malloc(64 << 10);  // volatile: the pair is not optimised away
  std::free(block);
  std::lock_guard lock(lowered_mutex);
  if (--lowered == 0) {
    mallopt(M_TOP_PAD, kTopPad);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  }
}

void release_unused_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* base = nullptr;
  std::size_t size = 0;
  const int got = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  if (got != 0 || base == nullptr) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto low = (reinterpret_cast<std::uintptr_t>(base) + page - 1) & ~(page - 1);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Only a frame inside the stack it was told (not a sanitizer's own).
  if (here <= low || here - low <= kStackMargin || here > reinterpret_cast<std::uintptr_t>(base) + size) return;
  const auto high = (here - kStackMargin) & ~(page - 1);
  if (high > low) (void)madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge = 2u << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  // Only a hint: without huge pages the text is written all the same.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void populate(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = 4096;
  const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(data) + size;
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace dv::heap
