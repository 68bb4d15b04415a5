// An opened backup file (or raw data file): where its database pages lie
// and an index of them by (page id, file id). Pages are read with pread into
// one 8 KiB buffer, so a file that shrinks while open gives a failed read,
// never a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bak/page.h"
#include "core/expected.h"

namespace dv::bak {

class BakReader {
 public:
  BakReader(int fd, std::uint64_t file_size, std::uint64_t data_start, std::uint64_t data_length);
  ~BakReader();
  BakReader(BakReader&&) noexcept;
  BakReader& operator=(BakReader&&) = delete;
  BakReader(const BakReader&) = delete;
  BakReader& operator=(const BakReader&) = delete;

  std::uint64_t file_size() const { return file_size_; }
  std::uint64_t data_start() const { return data_start_; }
  std::uint64_t data_length() const { return data_length_; }
  // The pages announced run past the end of the file.
  bool truncated() const { return data_start_ > file_size_ || data_length_ > file_size_ - data_start_; }

  // The page at OFFSET (relative to the data start) in the reader's buffer,
  // valid until the next read; null when its bytes do not lie wholly within
  // the file as opened, or when the read fails (then read_error() says why).
  const PageBytes* read_page(std::uint64_t offset);
  const std::optional<std::string>& read_error() const { return read_error_; }

  // The index is built on first use: by the first walk, which reads every
  // page once anyway, or else from the page headers alone.
  std::optional<std::uint64_t> find_page(std::uint32_t page_id, std::uint16_t file_id);
  std::uint64_t total_pages();

  // Calls FN with each indexed page in file order until it returns false;
  // fails on a page whose read failed. Pages not wholly in the file are
  // indexed but not handed to FN.
  Expected<void> walk_pages(const std::function<bool(const PageBytes&)>& fn);

 private:
  int fd_;
  std::uint64_t file_size_;
  std::uint64_t data_start_;
  std::uint64_t data_length_;
  std::unordered_map<std::uint64_t, std::uint64_t> index_;
  std::vector<std::uint64_t> order_;
  void build_page_index();
  bool index_page(const std::uint8_t* header, std::uint64_t offset);

  bool indexed_ = false;
  std::optional<std::string> read_error_;
  PageBytes buffer_{};
};

// Reads N bytes at OFFSET; false on a failed or short read (errno kept).
bool read_at(int fd, void* into, std::size_t n, std::uint64_t offset);

Expected<BakReader> open_bak_stream(const std::string& path);

// What the offline roads read through: a file that ends before the pages it
// announces is refused, since the pages still there may lack any table's
// rows and no one can tell which.
Expected<BakReader> open_whole_bak(const std::string& path);

}  // namespace dv::bak
