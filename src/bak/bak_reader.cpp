/*
 * Opens a backup, finds the region holding its database pages, and serves those pages by offset
 * from the region's start. The index and the file order are filled once, either by a scan of
 * headers or by the first walk, and indexed_ makes sure the two never both do it. Later walks
 * replay the recorded order. All page reads share one buffer, so a caller must finish with a page
 * before asking for another.
 */
#include "bak/bak_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "bak/mtf_scan.h"
#include "platform/folders/user_file.h"

namespace dv::bak {
namespace {

std::string os_text(int err) { return std::system_category().message(err); }

// The file id sits above the 32 bits of the page id, so two different pairs never share a key:
// page 9 of file 1 gives 4294967296 + 9 = 4294967305.
std::uint64_t page_key(std::uint32_t page_id, std::uint16_t file_id) {
  return static_cast<std::uint64_t>(page_id) | (static_cast<std::uint64_t>(file_id) << 32);
}

}  // namespace

bool read_at(int fd, void* into, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<char*>(into);
  // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated until
  // the count is met.
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file sets no errno; zero marks it, so read_page can tell a file that shrank from a
      // system error.
      if (got == 0) errno = 0;
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

BakReader::BakReader(int fd, std::uint64_t file_size, std::uint64_t data_start, std::uint64_t data_length)
    : fd_(fd), file_size_(file_size), data_start_(data_start), data_length_(data_length) {}

BakReader::~BakReader() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with descriptor -1, so its destructor does not close the file now owned here.
// The buffer is copied: page pointers taken from the source still point into the source.
BakReader::BakReader(BakReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      file_size_(o.file_size_),
      data_start_(o.data_start_),
      data_length_(o.data_length_),
      index_(std::move(o.index_)),
      order_(std::move(o.order_)),
      indexed_(o.indexed_),
      read_error_(std::move(o.read_error_)),
      buffer_(o.buffer_) {}

const PageBytes* BakReader::read_page(std::uint64_t offset) {
  // Comparing by subtraction avoids overflow in data_start_ + offset. With a size of 20000, a
  // start of 4096 and offset 8192, only 7712 bytes remain, so there is no whole page. Such a miss
  // sets no read_error_, which separates it from a failed read.
  if (data_start_ > file_size_ || offset > file_size_ - data_start_) return nullptr;
  const std::uint64_t at = data_start_ + offset;
  if (file_size_ - at < kPageSize) return nullptr;
  if (!read_at(fd_, buffer_.data(), kPageSize, at)) {
    const int err = errno;
    read_error_ = err != 0 ? fmt::format("Dosya okunamadı: {}", os_text(err))
                           : std::string("Dosya okunamadı: dosya açıldıktan sonra kısaldı");
    return nullptr;
  }
  return &buffer_;
}

std::optional<std::uint64_t> BakReader::find_page(std::uint32_t page_id, std::uint16_t file_id) {
  build_page_index();
  auto it = index_.find(page_key(page_id, file_id));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t BakReader::total_pages() {
  build_page_index();
  return order_.size();
}

// Returns true only for a page newly indexed. File id 0 is not indexed, and of pages with the same
// ids the first in the file stays; neither kind counts in total_pages.
bool BakReader::index_page(const std::uint8_t* header, std::uint64_t offset) {
  const PageHeader h = read_page_header(header);
  if (h.file_id == 0) return false;
  if (!index_.emplace(page_key(h.page_id, h.file_id), offset).second) return false;
  order_.push_back(offset);
  return true;
}

// Page k is looked at while its 96-byte header lies in the file.
void BakReader::build_page_index() {
  if (indexed_) return;
  // Set before reading, so a scan that stops early is not started again.
  indexed_ = true;
  std::uint8_t header[kPageHeaderSize];
  if (data_start_ > file_size_) return;
  // Only whole pages count: a region of 20000 bytes gives k = 0 and 1.
  for (std::uint64_t k = 0; data_length_ / kPageSize > k; ++k) {
    const std::uint64_t rel = k * kPageSize;
    // The first test keeps the subtraction in the second from wrapping.
    if (rel > file_size_ - data_start_ || file_size_ - data_start_ - rel < kPageHeaderSize) break;
    if (!read_at(fd_, header, kPageHeaderSize, data_start_ + rel)) break;
    index_page(header, rel);
  }
}

Expected<void> BakReader::walk_pages(const std::function<bool(const PageBytes&)>& fn) {
  if (indexed_) {
    for (const std::uint64_t offset : order_) {
      const PageBytes* page = read_page(offset);
      if (page == nullptr) {
        if (read_error_) return unexpected(*read_error_);
        // No read error means the page is merely cut off by the end of the file, so it is passed
        // over.
        continue;
      }
      if (!fn(*page)) break;
    }
    return {};
  }
  // The first walk builds the index from the pages it reads.
  indexed_ = true;
  // Turns false once fn has had enough. The loop then goes on reading headers alone, so the index
  // still becomes complete. Until the loop ends, find_page called from fn sees only the pages
  // indexed so far.
  bool wanted = true;
  std::uint8_t header[kPageHeaderSize];
  if (data_start_ > file_size_) return {};
  for (std::uint64_t k = 0; data_length_ / kPageSize > k; ++k) {
    const std::uint64_t rel = k * kPageSize;
    if (rel > file_size_ - data_start_ || file_size_ - data_start_ - rel < kPageHeaderSize) break;
    const PageBytes* page = wanted ? read_page(rel) : nullptr;
    if (page == nullptr) {
      if (read_error_) return unexpected(*read_error_);
      if (!read_at(fd_, header, kPageHeaderSize, data_start_ + rel)) break;
      index_page(header, rel);
      continue;
    }
    // Pages that index_page turns down are not handed to fn and leave wanted as it was.
    if (index_page(page->data(), rel)) wanted = fn(*page);
  }
  return {};
}

Expected<BakReader> open_bak_stream(const std::string& path) {
  auto file = dv::folders::open_user_file(path);
  if (!file) return unexpected(fmt::format("Dosya açılamadı: {}", file.error()));
  const std::uint64_t size = file->size();
  // From here the descriptor belongs to this function until a BakReader takes it, so the failure
  // path has to close it.
  const int fd = file->release();
  auto region = find_data_region(fd, size);
  if (!region) {
    ::close(fd);
    return unexpected(std::move(region).error());
  }
  return BakReader(fd, size, region->start, region->length);
}

Expected<BakReader> open_whole_bak(const std::string& path) {
  auto reader = open_bak_stream(path);
  if (!reader || !reader->truncated()) return reader;
  // Falls back to 0 when the region would start past the end of the file, where the subtraction
  // would wrap.
  const std::uint64_t present =
      reader->file_size() > reader->data_start() ? reader->file_size() - reader->data_start() : 0;
  return unexpected(fmt::format("Yedek dosyası eksik (kesilmiş): veri bölgesinin {} baytından yalnızca {} baytı dosyada.",
                                reader->data_length(), present));
}

}  // namespace dv::bak
