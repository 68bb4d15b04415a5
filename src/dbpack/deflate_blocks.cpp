/*
 * Compresses blocks of input into pieces of one raw Deflate stream, on the calling thread or on
 * shared workers. submit puts a Job at the back of the deflater's order_ and, when workers are to
 * run it, into their common queue_ as well. A worker runs it with the zlib state its thread keeps,
 * and next waits for the front Job, so the order of completion does not matter. A Job's result is
 * guarded by the Job's own mutex, the queue by the workers' mutex.
 */
#include "dbpack/deflate_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <zlib.h>

namespace dv::dbpack {

namespace {

constexpr std::size_t kWindow = 32 * 1024;

// zlib's state (about 270 KiB at level 6) lives in mappings of its own.
// Freed into a thread's heap arena it would stay there as the arena's free
// top after the thread ends, which trimming the heap does not give back:
// a pack left a few megabytes behind in its workers' arenas.
constexpr std::size_t kMapHead = 16;  // the mapping's length, keeping zlib's alignment

// The product is taken in size_t, since uInt times uInt could wrap at 32 bits. A failed mapping
// returns Z_NULL, which makes deflateInit2 fail and leaves the Stream not ready.
voidpf map_state(voidpf, uInt items, uInt size) {
  const std::size_t n = static_cast<std::size_t>(items) * size + kMapHead;
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Z_NULL;
  *static_cast<std::size_t*>(p) = n;
  return static_cast<char*>(p) + kMapHead;
}

void unmap_state(voidpf, voidpf address) {
  char* p = static_cast<char*>(address) - kMapHead;
  ::munmap(p, *reinterpret_cast<std::size_t*>(p));
}

// One raw Deflate 6 stream, reset for each block: the same bytes as a
// fresh one.
class Stream {
 public:
  Stream() {
    z_.zalloc = map_state;
    z_.zfree = unmap_state;
    ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Stream() {
    if (ready_) deflateEnd(&z_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // The stream at its start, or none where zlib could not set it up.
  z_stream* fresh() {
    // The reset keeps the allocated state but forgets the dictionary and sets total_out to 0, on
    // which deflate_with's output offsets rely.
    if (!ready_ || deflateReset(&z_) != Z_OK) return nullptr;
    return &z_;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

DeflatedBlock deflate_with(Stream& stream, std::string_view input, std::string_view dict, bool last,
                           std::string buffer) {
  DeflatedBlock out;
  out.data = std::move(buffer);
  out.data.clear();
  out.size = input.size();
  // Taken over the input alone, not the dictionary, and before zlib is asked for a stream, so it
  // is filled in even when out.error is.
  out.crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(input.data()),
                                               input.size()));
  z_stream* zs = stream.fresh();
  if (!zs) {
    out.error = "deflate başlatılamadı";
    return out;
  }
  z_stream& z = *zs;
  // Deflate cannot refer further back: of a 40960-byte dictionary the first 8192 bytes are
  // dropped.
  if (dict.size() > kWindow) dict = dict.substr(dict.size() - kWindow);
  if (!dict.empty()) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
  // Room for the input's bound and the flush marker; grown if ever short.
  out.data.resize(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  // A sync flush ends on a byte boundary without marking a final block, so the next block's bytes
  // can follow directly; Z_FINISH marks the end.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.data.size() - z.total_out);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) {
      out.error = z.msg ? z.msg : "deflate";
      out.data.clear();
      return out;
    }
    // With a sync flush, an output filled to the last byte may mean that zlib still holds some
    // back, so avail_out must be left over too. With Z_FINISH, Z_STREAM_END alone tells that all
    // is out.
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0);
    if (done) break;
    out.data.resize(out.data.size() * 2);
  }
  out.data.resize(z.total_out);
  return out;
}

}  // namespace

DeflatedBlock deflate_block(std::string_view input, std::string_view dict, bool last, std::string buffer) {
  Stream stream;
  return deflate_with(stream, input, dict, last, std::move(buffer));
}

struct BlockDeflater::Job {
  std::string input;
  std::string dict;
  std::string out;
  bool last = false;
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  DeflatedBlock result;

  // Compresses without the lock, as no other thread touches the inputs by then; the mutex covers
  // result and done, which next reads. The emptied input goes back for reuse, while dict's memory
  // is released at once, since the Job may wait long in order_.
  void run(Stream& stream) {
    DeflatedBlock r = deflate_with(stream, input, dict, last, std::move(out));
    input.clear();
    r.input = std::move(input);
    std::string().swap(dict);
    std::lock_guard lock(mutex);
    result = std::move(r);
    done = true;
    ready.notify_all();
  }
};

class DeflateWorkers {
 public:
  explicit DeflateWorkers(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  // Queued blocks are dropped unrun and running ones finish before the join. A BlockDeflater
  // shares ownership of the workers, so this cannot begin while one is still waiting in next.
  ~DeflateWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }
  void push(std::shared_ptr<BlockDeflater::Job> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  // Takes MINE out of the queue; other deflaters' blocks stay.
  void drop_queued(const std::deque<std::shared_ptr<BlockDeflater::Job>>& mine) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const auto& j) { return std::find(mine.begin(), mine.end(), j) != mine.end(); });
  }

 private:
  void loop() {
    Stream stream;
    for (;;) {
      std::shared_ptr<BlockDeflater::Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->run(stream);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<BlockDeflater::Job>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::shared_ptr<DeflateWorkers> start_deflate_workers(unsigned threads) {
  if (threads < 2) return nullptr;
  return std::make_shared<DeflateWorkers>(threads);
}

BlockDeflater::BlockDeflater(unsigned threads) : BlockDeflater(start_deflate_workers(threads)) {}

// threads_ is declared before workers_, so the size is read before the pointer is moved from.
BlockDeflater::BlockDeflater(std::shared_ptr<DeflateWorkers> workers)
    : threads_(workers ? workers->size() : 1), workers_(std::move(workers)) {}

BlockDeflater::~BlockDeflater() { clear(); }

void BlockDeflater::submit(std::string input, std::string dict, bool last, std::string out) {
  auto job = std::make_shared<Job>();
  job->input = std::move(input);
  job->dict = std::move(dict);
  job->out = std::move(out);
  job->last = last;
  // Nothing to overlap with: the caller would only wait for it.
  if (!workers_ || (last && order_.empty())) {
    Stream stream;
    job->run(stream);
  } else {
    workers_->push(job);
  }
  order_.push_back(std::move(job));
}

// Needs pending() above zero, since front() of an empty deque is undefined. If blocks 1 to 3 are
// out and 2 finishes first, this still waits for 1.
DeflatedBlock BlockDeflater::next() {
  std::shared_ptr<Job> job = std::move(order_.front());
  order_.pop_front();
  std::unique_lock lock(job->mutex);
  job->ready.wait(lock, [&] { return job->done; });
  return std::move(job->result);
}

void BlockDeflater::clear() {
  if (workers_ && !order_.empty()) workers_->drop_queued(order_);
  order_.clear();
}

unsigned default_deflate_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned n = 1;
  // Counts the cores in the calling thread's affinity mask, not the machine's: 4 allowed out of 16
  // give 4, 16 allowed give 8, and a failed call gives 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  return std::clamp(n, 1u, 8u);
}

}  // namespace dv::dbpack
