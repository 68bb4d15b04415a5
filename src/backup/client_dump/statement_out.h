// Where the client dump's statements go: a backup writer whose compression
// runs on a thread of its own, so that reading rows and compressing them
// overlap. Memory stays at a few statements in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_writer.h"
#include "core/expected.h"

namespace dv::backup {

class StatementOut {
 public:
  virtual ~StatementOut() = default;
  // Takes BLOCK's bytes and leaves it empty (perhaps another buffer).
  virtual dv::Expected<void> write(std::string& block) = 0;
  dv::Expected<void> write_text(std::string_view text) {
    std::string block(text);
    return write(block);
  }
};

class PipelinedOut final : public StatementOut {
 public:
  explicit PipelinedOut(BackupWriter writer);
  ~PipelinedOut() override;  // writes what is still queued, then closes
  PipelinedOut(const PipelinedOut&) = delete;
  PipelinedOut& operator=(const PipelinedOut&) = delete;

  // A failure of the compressing thread comes out of a later write.
  dv::Expected<void> write(std::string& block) override;
  // Waits for the queue, ends the writer and answers the file's size.
  dv::Expected<std::uint64_t> finish();

 private:
  void run();
  void stop();

  BackupWriter writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  std::optional<std::string> error_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace dv::backup
