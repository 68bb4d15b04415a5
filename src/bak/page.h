// Database pages as they lie in a backup's data stream: the few header
// fields the readers use, the slot array and the FixedVar record layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dv::bak {

inline constexpr std::size_t kPageSize = 8192;
inline constexpr std::size_t kPageHeaderSize = 96;
inline constexpr std::size_t kMaxSlots = 4048;
inline constexpr std::uint8_t kDataPage = 1;

using PageBytes = std::array<std::uint8_t, kPageSize>;

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

struct PageHeader {
  std::uint8_t type = 0;
  std::uint16_t index_id = 0;
  std::uint16_t slot_count = 0;
  std::uint32_t object_id = 0;
  std::uint32_t page_id = 0;
  std::uint16_t file_id = 0;
};
PageHeader read_page_header(const std::uint8_t* header);

// The allocation unit a page belongs to, as the allocation catalog keys it.
inline std::uint64_t allocation_unit(const PageHeader& h) {
  return (static_cast<std::uint64_t>(h.index_id) << 48) | (static_cast<std::uint64_t>(h.object_id) << 16);
}

// The record offset of slot J, or none when it points outside the records.
std::optional<std::size_t> slot_offset(const PageBytes& page, std::size_t j);
// How many slots of a page are examined (the count, never past kMaxSlots).
std::size_t slots_to_read(const PageHeader& h);

enum class RecordType : std::uint8_t {
  Primary = 0,
  Forwarded = 1,
  ForwardingStub = 2,
  Index = 3,
  Blob = 4,
  GhostIndex = 5,
  GhostData = 6,
  GhostVersion = 7,
};

// Whether a record whose first (status) byte is STATUS_A is a row of its
// table: the record itself or the body of a moved row. Stubs only point at
// the body, which is read where it lies.
constexpr bool record_is_row(std::uint8_t status_a) {
  const auto type = static_cast<RecordType>((status_a >> 1) & 7);
  return type == RecordType::Primary || type == RecordType::Forwarded;
}

struct PageRecord {
  std::uint8_t status_a = 0;
  std::uint8_t status_b = 0;
  std::uint16_t fixed_end = 0;
  std::span<const std::uint8_t> fixed;
  bool has_column_count = false;  // a null bitmap section is present
  std::uint16_t column_count = 0;
  std::span<const std::uint8_t> null_bitmap;
  std::vector<std::span<const std::uint8_t>> var_values;

  RecordType type() const { return static_cast<RecordType>((status_a >> 1) & 7); }
  bool is_row() const { return record_is_row(status_a); }
  bool is_null(std::size_t column) const {
    return column / 8 < null_bitmap.size() && ((null_bitmap[column / 8] >> (column % 8)) & 1) != 0;
  }
};

// The record at the start of BYTES, reading no more than BOUND bytes; none
// when its layout does not fit. The status byte says whether a null bitmap
// and variable columns follow.
std::optional<PageRecord> parse_page_record(const std::uint8_t* bytes, std::size_t bound);

}  // namespace dv::bak
