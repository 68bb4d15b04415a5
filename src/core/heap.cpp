#include "core/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace dv::heap {

void configure() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A job that frees a batch's buffers and allocates the next one's would
  // otherwise shrink and grow an arena every batch, and each shrink stops
  // every processor running one of its threads (a TLB flush).
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void release_free() { malloc_trim(0); }

void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge = 2u << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  // Only a hint: without huge pages the text is written all the same.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace dv::heap
