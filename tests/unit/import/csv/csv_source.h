// In-memory byte sources for the reader: given read sizes, or a failure.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "import/csv/csv_reader.h"

namespace dv::test {

class MemorySource final : public dv::import::CsvByteSource {
 public:
  // Each read hands out the next of SIZES bytes (cycling; 0 means the chunk
  // size); FAIL_ERRNO, when set, is the failure after all bytes.
  MemorySource(std::string bytes, std::vector<std::size_t> sizes = {}, int fail_errno = 0)
      : bytes_(std::move(bytes)), sizes_(std::move(sizes)), fail_(fail_errno) {}

  dv::Expected<std::size_t, int> read(char* buf, std::size_t size) override {
    if (at_ >= bytes_.size() && fail_ != 0) return dv::unexpected(fail_);
    std::size_t n = size;
    if (!sizes_.empty()) {
      const std::size_t want = sizes_[next_++ % sizes_.size()];
      if (want > 0 && want < n) n = want;
    }
    n = std::min(n, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> sizes_;
  int fail_;
  std::size_t at_ = 0;
  std::size_t next_ = 0;
};

}  // namespace dv::test
