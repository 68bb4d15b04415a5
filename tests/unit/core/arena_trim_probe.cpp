// Each worker of a pool of eight fills its own arena with blocks and frees
// them, all at once so that no two share a thread; once the pool has gone
// idle the program prints its anonymous resident size in KiB before the
// tasks, at their peak and after, as "before peak after". Built without the
// sanitizers, whose allocators replace the arenas.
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

}  // namespace

int main() {
  using namespace std::chrono_literals;
  constexpr std::size_t kWorkers = 8;
  // 6 MiB each, under the size past which an arena gives its top back
  // itself, in blocks under the size that gets a mapping of its own.
  constexpr std::size_t kBlocks = 96, kBlock = 64 << 10;
  dv::heap::configure();
  dv::Runtime pool({kWorkers, kWorkers, 10s});
  std::this_thread::sleep_for(100ms);
  const long before = anon_kib();
  std::latch started(kWorkers), filled(kWorkers), measured(1), ended(kWorkers);
  for (std::size_t w = 0; w < kWorkers; ++w) {
    pool.spawn([&] {
      started.arrive_and_wait();
      std::vector<char*> blocks;
      blocks.reserve(kBlocks);  // nothing of its own between the blocks
      for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(new char[kBlock]);
        std::memset(blocks.back(), 1, kBlock);
      }
      filled.count_down();
      measured.wait();
      // The last one first: each joins the arena's free top.
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) delete[] *it;
      ended.count_down();
    });
  }
  filled.wait();
  const long peak = anon_kib();
  measured.count_down();
  ended.wait();
  // The pool gives back once it has stayed idle 200 ms.
  long after = anon_kib();
  for (int i = 0; i < 50 && after > before + 4096; ++i) {
    std::this_thread::sleep_for(100ms);
    after = anon_kib();
  }
  std::printf("%ld %ld %ld\n", before, peak, after);
  return before < 0 ? 1 : 0;
}
