#include "dbpack/deflate_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <zlib.h>

namespace dv::dbpack {

namespace {

constexpr std::size_t kWindow = 32 * 1024;

}  // namespace

DeflatedBlock deflate_block(std::string_view input, std::string_view dict, bool last, std::string buffer) {
  DeflatedBlock out;
  out.data = std::move(buffer);
  out.data.clear();
  out.size = input.size();
  out.crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(input.data()),
                                               input.size()));
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    out.error = "deflate başlatılamadı";
    return out;
  }
  if (dict.size() > kWindow) dict = dict.substr(dict.size() - kWindow);
  if (!dict.empty()) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
  // Room for the input's bound and the flush marker; grown if ever short.
  out.data.resize(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.data.size() - z.total_out);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) {
      out.error = z.msg ? z.msg : "deflate";
      out.data.clear();
      deflateEnd(&z);
      return out;
    }
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0);
    if (done) break;
    out.data.resize(out.data.size() * 2);
  }
  out.data.resize(z.total_out);
  deflateEnd(&z);
  return out;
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

  void run() {
    DeflatedBlock r = deflate_block(input, dict, last, std::move(out));
    input.clear();
    r.input = std::move(input);
    std::string().swap(dict);
    std::lock_guard lock(mutex);
    result = std::move(r);
    done = true;
    ready.notify_all();
  }
};

struct BlockDeflater::Workers {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> queue;
  bool stopping = false;
  std::vector<std::thread> threads;

  explicit Workers(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { loop(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      queue.clear();
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }
  void loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job->run();
    }
  }
  void push(std::shared_ptr<Job> job) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(job));
    }
    wake.notify_one();
  }
  void drop_queued() {
    std::lock_guard lock(mutex);
    queue.clear();
  }
};

BlockDeflater::BlockDeflater(unsigned threads) : threads_(std::max(1u, threads)) {
  if (threads_ > 1) workers_ = std::make_unique<Workers>(threads_);
}

BlockDeflater::~BlockDeflater() = default;

void BlockDeflater::submit(std::string input, std::string dict, bool last, std::string out) {
  auto job = std::make_shared<Job>();
  job->input = std::move(input);
  job->dict = std::move(dict);
  job->out = std::move(out);
  job->last = last;
  // Nothing to overlap with: the caller would only wait for it.
  if (!workers_ || (last && order_.empty())) {
    job->run();
  } else {
    workers_->push(job);
  }
  order_.push_back(std::move(job));
}

DeflatedBlock BlockDeflater::next() {
  std::shared_ptr<Job> job = std::move(order_.front());
  order_.pop_front();
  std::unique_lock lock(job->mutex);
  job->ready.wait(lock, [&] { return job->done; });
  return std::move(job->result);
}

void BlockDeflater::clear() {
  if (workers_) workers_->drop_queued();
  order_.clear();
}

unsigned default_deflate_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned n = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  return std::clamp(n, 1u, 8u);
}

}  // namespace dv::dbpack
