// The rows of one table of an opened backup: only records of the table's own
// allocation units, each column taken from where its layout puts it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bak/bak_catalog.h"
#include "core/expected.h"

namespace dv::bak {

// One stored value: a null, or its bytes (a bit column's as one byte 0 or 1),
// valid during the row callback only.
struct BakCell {
  bool null = false;
  ByteSpan bytes;
};

struct BakTablePreview {
  std::string table_name;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::uint64_t total_rows_shown = 0;
};

// Calls ON_ROW with each row's cells in column id order, in file order, until
// it returns false; fails on a page that could not be read.
using BakRowFn = std::function<bool(std::span<const BakCell>)>;
Expected<void> for_each_bak_row(BakReader& reader, const BakCatalog& catalog, const BakTable& table,
                                const BakRowFn& on_row);

// A null reads "NULL" here; other values their decoded text.
std::string bak_cell_text(const BakColumn& column, const BakCell& cell);

Expected<BakTablePreview> read_bak_table_rows(BakReader& reader, std::string_view table_name, std::uint64_t limit);

}  // namespace dv::bak
