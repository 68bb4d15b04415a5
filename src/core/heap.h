// glibc keeps what a thread frees in that thread's arena, and every worker
// of the pool gets one: after a large reply or job the process would stay
// near its peak size while idle, after every disconnect too.
#pragma once

#include <cstddef>

namespace dv::heap {

// Blocks of a megabyte and more (reply texts, request texts, large
// buffers) get mappings of their own, given back as they are freed, instead
// of glibc's moving threshold that keeps them in the arenas after the first.
// An arena gives back its free top only past 8 MiB; the idle pool's
// workers give back the rest. At most eight arenas, where glibc would make
// eight a core: the pool's dozens of workers each kept an arena of their
// own, with the partly used pages no trim gives back (a day's battery, 30 s
// idle: 82.8 MiB resident with 24 arenas, 70.2 with 8). Called first thing
// at start, before any thread allocates, and again by the pool.
void configure();

// Gives the free pages inside every arena back to the system.
void release_free_pages();

// Gives back the free top of the calling thread's arena, which
// release_free_pages leaves: each thread that allocated runs it for its own.
void release_arena_top();

// Gives back the calling thread's stack pages below its current frame, less
// a margin: a worker that once ran a deep task (a client's handshake, a
// 64 KiB copy buffer) would keep those pages resident for as long as it
// waits. A thread whose stack cannot be told is left as it is.
void release_unused_stack();

// Asks for huge pages under the SIZE bytes at DATA, a large text about to be
// written: each fresh page costs a fault, and a reply of tens of megabytes
// would otherwise take thousands of them.
void prefer_huge_pages(void* data, std::size_t size);

// Faults in the SIZE bytes at DATA without changing what they hold, so that
// a thread writing into them later finds them there: a fresh page is zeroed
// by the kernel at its first touch, which is slow enough to halve the rate of
// a large read. Nothing happens on a kernel that cannot.
void populate(void* data, std::size_t size);

}  // namespace dv::heap
