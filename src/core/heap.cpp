#include "core/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace dv::heap {

namespace {

constexpr int kTrimThreshold = 8 << 20;
constexpr int kTopPad = 128 << 10;

// The threshold is one setting of the whole process: while any thread gives
// back its arena's top it stays low, and the last one sets it back.
std::mutex lowered_mutex;
int lowered = 0;

}  // namespace

void configure() {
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
