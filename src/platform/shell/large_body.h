// A request body too large for the HTTP parser's string: read into memory
// of its own (never zeroed first), and checked as JSON piece by piece as it
// comes, so that the check is done when the last byte is. From 16 MiB on,
// one thread beside the socket's faults the pages in ahead of the read and
// another checks behind it, so that the socket's thread only copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "core/json/well_formed.h"

namespace dv::shell {

class LargeBody {
 public:
  explicit LargeBody(std::size_t size);
  ~LargeBody();
  LargeBody(const LargeBody&) = delete;
  LargeBody& operator=(const LargeBody&) = delete;

  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // The first N bytes are there (the socket's thread says so as they come).
  void arrived(std::size_t n);
  // Every byte is there: true when the whole is one JSON value.
  bool checked();
  // The bytes, to be kept as long as something reads them.
  std::shared_ptr<const char[]> bytes() const { return bytes_; }
  std::string_view text() const { return {bytes_.get(), size_}; }

 private:
  void check_behind();

  std::shared_ptr<char[]> bytes_;
  std::size_t size_;
  dv::json::WellFormedCheck check_;
  bool well_formed_ = false;  // the checking thread's answer
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> arrived_{0};
  std::thread faulting_;
  std::thread checking_;
};

}  // namespace dv::shell
