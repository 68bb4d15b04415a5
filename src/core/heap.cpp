#include "core/heap.h"

#include <malloc.h>

namespace dv::heap {

void configure() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void release_free() { malloc_trim(0); }

}  // namespace dv::heap
