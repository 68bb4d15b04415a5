// Raw Deflate of a stream cut into blocks that compress side by side: each
// block is primed with the 32 KiB of input before it and all but the last
// end with a sync flush, so the blocks joined in order are one Deflate
// stream, the same bytes for any number of threads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace dv::dbpack {

struct DeflatedBlock {
  std::string data;
  std::uint32_t crc = 0;  // CRC-32 of the block's input
  std::uint64_t size = 0;  // its input length
  std::string error;       // zlib's refusal; data is then empty
  std::string input;       // the input's buffer, emptied, for the next block
};

// One block at level 6; DICT is the input that came before it (its last
// 32 KiB are used). The output goes into OUT's buffer.
DeflatedBlock deflate_block(std::string_view input, std::string_view dict, bool last, std::string out = {});

// Threads that compress the blocks of any number of deflaters, each
// deflater's blocks taken back in its own order.
class DeflateWorkers;
// None below two threads: blocks then compress in submit.
std::shared_ptr<DeflateWorkers> start_deflate_workers(unsigned threads);

// Blocks handed to worker threads and taken back in the order given. One
// deflater is used from one thread at a time; the workers are shared.
class BlockDeflater {
 public:
  explicit BlockDeflater(unsigned threads);
  explicit BlockDeflater(std::shared_ptr<DeflateWorkers> workers);
  ~BlockDeflater();
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  unsigned threads() const { return threads_; }
  const std::shared_ptr<DeflateWorkers>& workers() const { return workers_; }
  // OUT: a buffer for the output (one handed back before, or none).
  void submit(std::string input, std::string dict, bool last, std::string out = {});
  std::size_t pending() const { return order_.size(); }
  // The oldest block given and not yet taken, once it is done.
  DeflatedBlock next();
  // Forgets every block not yet taken (those being compressed finish
  // unseen).
  void clear();

  struct Job;

 private:
  unsigned threads_;
  std::shared_ptr<DeflateWorkers> workers_;  // null with one thread
  std::deque<std::shared_ptr<Job>> order_;
};

// Worker threads for a writer: one per usable core, at most 8.
unsigned default_deflate_threads();

}  // namespace dv::dbpack
