// glibc keeps what a thread frees in that thread's arena, and every worker
// of the pool gets one: after a large reply or job the process would stay
// near its peak size while idle, after every disconnect too.
#pragma once

namespace dv::heap {

// Blocks of a megabyte and more (reply texts, request texts, large
// buffers) get mappings of their own, given back as they are freed, instead
// of glibc's moving threshold that keeps them in the arenas after the first.
void configure();

// Gives the free pages of every arena back to the system.
void release_free();

}  // namespace dv::heap
