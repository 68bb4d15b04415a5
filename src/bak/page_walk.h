// The one walk over a backup's data pages and their row records, in file
// order, shared by the catalog and the row readers.
#pragma once

#include "bak/bak_reader.h"
#include "bak/page.h"
#include "core/expected.h"

namespace dv::bak {

// Calls FN(page, header) for each readable data page holding records until
// it returns false; fails on a page whose read failed.
template <class Fn>
Expected<void> for_each_data_page(BakReader& reader, Fn&& fn) {
  return reader.walk_pages([&](const PageBytes& page) {
    const PageHeader h = read_page_header(page.data());
    if (h.slot_count == 0 || h.type != kDataPage) return true;
    return static_cast<bool>(fn(page, h));
  });
}

// Calls FN(record) for each record of the page that decodes and is a row,
// until it returns false.
template <class Fn>
bool for_each_row_record(const PageBytes& page, const PageHeader& h, Fn&& fn) {
  for (std::size_t j = 0, n = slots_to_read(h); j < n; ++j) {
    const auto at = slot_offset(page, j);
    if (!at) continue;
    const auto r = parse_page_record(page.data() + *at, kPageSize - *at);
    if (!r || !r->is_row()) continue;
    if (!fn(*r)) return false;
  }
  return true;
}

}  // namespace dv::bak
