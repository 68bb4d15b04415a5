/*
 * Passes finished statements from the thread that reads rows to one thread that gives them to the
 * BackupWriter in the order they came. The mutex guards the queue, the spare buffers and the first
 * error. The writer is used without it: by the thread while it runs, and by finish only after the
 * join in stop.
 */
#include "backup/client_dump/statement_out.h"

namespace dv::backup {

namespace {

// Blocks waiting to be compressed; the producer waits beyond it.
constexpr std::size_t kQueued = 4;

}  // namespace

PipelinedOut::PipelinedOut(BackupWriter writer) : writer_(std::move(writer)), thread_([this] { run(); }) {}

PipelinedOut::~PipelinedOut() { stop(); }

void PipelinedOut::stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void PipelinedOut::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    // Reached with an empty queue only once closing_ is set, so blocks queued before the close are
    // still taken.
    if (queue_.empty()) return;
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    const bool failed = error_.has_value();
    lock.unlock();
    std::optional<std::string> error;
    if (!failed) {
      auto w = writer_.write(block);
      if (!w) error = std::move(w).error();
    }
    // clear usually keeps the capacity, so the producer can fill this buffer again without a new
    // allocation.
    block.clear();
    lock.lock();
    if (error && !error_) error_ = std::move(error);
    if (spare_.size() < kQueued) spare_.push_back(std::move(block));
  }
}

dv::Expected<void> PipelinedOut::write(std::string& block) {
  if (block.empty()) return {};
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kQueued || error_; });
  if (error_) return dv::unexpected(*error_);
  queue_.push_back(std::move(block));
  block = std::string();
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
  return {};
}

dv::Expected<std::uint64_t> PipelinedOut::finish() {
  stop();
  if (error_) return dv::unexpected(*error_);
  return writer_.finish();
}

}  // namespace dv::backup
