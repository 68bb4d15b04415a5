/*
 * Decodes page headers, slots and records from raw bytes, checking stored offsets and counts
 * against the page or record bound before following them. The spans in a PageRecord point into the
 * caller's buffer and are valid only as long as it is.
 */
#include "bak/page.h"

namespace dv::bak {
namespace {

constexpr std::uint8_t kHasNullBitmap = 0x10;
constexpr std::uint8_t kHasVarColumns = 0x20;

}  // namespace

PageHeader read_page_header(const std::uint8_t* h) {
  PageHeader out;
  out.type = h[1];
  out.index_id = le16(h + 6);
  out.slot_count = le16(h + 22);
  out.object_id = le32(h + 24);
  out.page_id = le32(h + 32);
  out.file_id = le16(h + 36);
  return out;
}

std::optional<std::size_t> slot_offset(const PageBytes& page, std::size_t j) {
  if (j >= kMaxSlots) return std::nullopt;
  // Slots grow backwards from the page end: slot 0 is at 8190, slot 1 at 8188, and the last
  // allowed, 4047, at 96, right behind the header.
  const std::size_t at = kPageSize - 2 - 2 * j;
  const std::size_t off = le16(page.data() + at);
  if (off < kPageHeaderSize || off >= kPageSize) return std::nullopt;
  return off;
}

std::size_t slots_to_read(const PageHeader& h) {
  return h.slot_count < kMaxSlots ? h.slot_count : kMaxSlots;
}

std::optional<PageRecord> parse_page_record(const std::uint8_t* b, std::size_t bound) {
  if (bound < 4) return std::nullopt;
  PageRecord r;
  r.status_a = b[0];
  r.status_b = b[1];
  r.fixed_end = le16(b + 2);
  if (r.fixed_end < 4 || r.fixed_end > bound) return std::nullopt;
  // fixed_end counts from the record's start, including the 4 leading bytes that the fixed span
  // leaves out.
  r.fixed = {b + 4, static_cast<std::size_t>(r.fixed_end - 4)};
  std::size_t at = r.fixed_end;
  if (r.status_a & kHasNullBitmap) {
    if (at + 2 > bound) return r;
    r.has_column_count = true;
    r.column_count = le16(b + at);
    // One bit per column, rounded up to bytes: 17 columns take 3.
    const std::size_t bitmap = (static_cast<std::size_t>(r.column_count) + 7) / 8;
    if (at + 2 + bitmap > bound) return std::nullopt;
    r.null_bitmap = {b + at + 2, bitmap};
    at += 2 + bitmap;
  }
  if (!(r.status_a & kHasVarColumns) || at + 2 > bound) return r;
  const std::size_t count = le16(b + at);
  const std::size_t start = at + 2 + 2 * count;
  if (count == 0 || start > bound) return r;
  r.var_values.reserve(count);
  // Only end offsets are stored, so each value starts where the last good one ended: with start 26
  // and ends 30 and 35, the values are 4 and 5 bytes long.
  std::size_t prev = start;
  for (std::size_t i = 0; i < count; ++i) {
    // The top bit marks a value kept off the row; the offset is the rest.
    const std::size_t end = le16(b + at + 2 + 2 * i) & 0x7FFF;
    if (end >= prev && end <= bound) {
      r.var_values.emplace_back(b + prev, end - prev);
      prev = end;
    } else {
      // An empty entry keeps later values at their own index.
      r.var_values.emplace_back();
    }
  }
  return r;
}

}  // namespace dv::bak
