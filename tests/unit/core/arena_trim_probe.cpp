// Each worker of a pool of eight fills its own arena with blocks and frees
// them, all at once so that no two share a thread; once the pool has gone
// idle the program prints its anonymous resident size in KiB before the
// tasks, at their peak and after, as "before peak after". With "late" the
// workers keep their blocks and the main thread frees them once the pool
// has gone idle and given back what it had (as a pool's reaper closes a
// connection ten minutes later); it prints "before peak kept after", kept
// before and after asking the pool to give back. With "stack" each worker
// instead writes 2 MiB of its own stack in a deep call and returns from it,
// and the program prints "before peak after" as the first form does. Built
// without the sanitizers, whose allocators replace the arenas.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "core/runtime.h"

namespace {

long anon_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

constexpr std::size_t kStackBytes = 2 << 20;

// A deep frame: the pages it writes stay the thread's once it returns.
[[gnu::noinline]] void write_deep_frame() {
  char frame[kStackBytes];
  std::memset(frame, 1, sizeof frame);
  asm volatile("" : : "r"(frame) : "memory");  // the writes are kept
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const bool late = argc > 1 && std::strcmp(argv[1], "late") == 0;
  const bool stack = argc > 1 && std::strcmp(argv[1], "stack") == 0;
  constexpr std::size_t kWorkers = 8;
  // 6 MiB each, under the size past which an arena gives its top back
  // itself, in blocks under the size that gets a mapping of its own.
  constexpr std::size_t kBlocks = 96, kBlock = 64 << 10;
  dv::heap::configure();
  dv::Runtime pool({kWorkers, kWorkers, 10s});
  std::this_thread::sleep_for(100ms);
  const long before = anon_kib();
  std::vector<std::vector<char*>> blocks(kWorkers);
  for (auto& b : blocks) b.reserve(kBlocks);  // nothing of its own between the blocks
  // The last one first: each joins the arena's free top.
  const auto free_blocks = [&](std::vector<char*>& b) {
    for (auto it = b.rbegin(); it != b.rend(); ++it) delete[] *it;
  };
  std::latch started(kWorkers), filled(kWorkers), measured(1), ended(kWorkers);
  for (std::size_t w = 0; w < kWorkers; ++w) {
    pool.spawn([&, w] {
      started.arrive_and_wait();
      if (stack) write_deep_frame();
      for (std::size_t i = 0; !stack && i < kBlocks; ++i) {
        blocks[w].push_back(new char[kBlock]);
        std::memset(blocks[w].back(), 1, kBlock);
      }
      filled.count_down();
      measured.wait();
      if (!late) free_blocks(blocks[w]);  // none in the stack form
      ended.count_down();
    });
  }
  filled.wait();
  const long peak = anon_kib();
  measured.count_down();
  ended.wait();
  // The pool gives back once it has stayed idle 200 ms.
  const auto settled = [&] {
    long now = anon_kib();
    for (int i = 0; i < 50 && now > before + 4096; ++i) {
      std::this_thread::sleep_for(100ms);
      now = anon_kib();
    }
    return now;
  };
  if (!late) {
    std::printf("%ld %ld %ld\n", before, peak, settled());
    return before < 0 ? 1 : 0;
  }
  std::this_thread::sleep_for(500ms);
  for (auto& b : blocks) free_blocks(b);
  std::this_thread::sleep_for(300ms);
  const long kept = anon_kib();
  pool.give_back_memory();
  std::printf("%ld %ld %ld %ld\n", before, peak, kept, settled());
  return before < 0 ? 1 : 0;
}
