/*
 * Reads a table's rows by working out once where each column lies and then cutting every record at
 * those places. The catalog supplies both halves: the columns in id order for the layout, and the
 * map from allocation unit to table that picks the pages. Cells point into the page being read, so
 * read_bak_table_rows turns them into text inside the callback. It reads the catalog first and
 * then goes over the pages again for the rows.
 */
#include "bak/bak_table_rows.h"

#include <fmt/format.h>

#include "bak/page_walk.h"
#include "bak/value_text.h"

namespace dv::bak {
namespace {

// Where a column's value lies in a record.
struct ColumnPlace {
  enum Kind : std::uint8_t { Fixed, Bit, Variable } kind = Fixed;
  std::size_t offset = 0;  // in the fixed part; the ordinal for Variable
  std::size_t length = 0;
  std::uint8_t bit = 0;
};

// Types not listed count as fixed and take up c.length bytes, so a wrong entry here shifts each
// fixed column after it.
bool is_variable_type(std::uint8_t type_id) {
  switch (type_id) {
    case 34: case 35: case 98: case 99: case 165: case 167: case 231: case 240: case 241: return true;
    default: return false;
  }
}

// Fixed columns lie back to back in column order, bit columns eight to a
// byte at the first one's place; variable columns by their ordinal.
std::vector<ColumnPlace> place_columns(const BakTable& table) {
  std::vector<ColumnPlace> out;
  out.reserve(table.columns.size());
  std::size_t fixed = 0, variable = 0, bit_byte = 0;
  // Starting at 8, as if a byte were full, makes the first bit column open a new one; the ninth
  // does so again.
  std::uint8_t bits = 8;
  for (const auto& c : table.columns) {
    ColumnPlace p;
    if (is_variable_type(c.type_id)) {
      p.kind = ColumnPlace::Variable;
      // The ordinal counts variable columns alone, matching the index into var_values.
      p.offset = variable++;
    } else if (c.type_kind.type == BakType::Bit) {
      if (bits == 8) {
        // An Int of 4 bytes, two Bits and another Int of 4 give offset 0, byte 4 bit 0, byte 4 bit
        // 1, and offset 5.
        bit_byte = fixed++;
        bits = 0;
      }
      p.kind = ColumnPlace::Bit;
      p.offset = bit_byte;
      p.bit = bits++;
    } else {
      p.offset = fixed;
      p.length = c.length;
      fixed += c.length;
    }
    out.push_back(p);
  }
  return out;
}

// Bit cells point here because a BakCell holds only a span, and a local byte would be gone when
// cell_at returns.
constexpr std::uint8_t kBitValues[2] = {0, 1};

// k is the column's position among all columns, as the null test needs, while p locates the value.
// A place outside the record gives a null cell instead of a read past its end.
BakCell cell_at(const PageRecord& r, std::size_t k, const ColumnPlace& p) {
  if (r.is_null(k)) return {true, {}};
  switch (p.kind) {
    case ColumnPlace::Variable:
      // Trailing variable columns that are null are left out of the record.
      if (p.offset >= r.var_values.size()) return {true, {}};
      return {false, r.var_values[p.offset]};
    case ColumnPlace::Bit:
      if (p.offset >= r.fixed.size()) return {true, {}};
      // A byte of 0x06 at bit 1 gives (6 >> 1) & 1 = 1.
      return {false, ByteSpan(&kBitValues[(r.fixed[p.offset] >> p.bit) & 1], 1)};
    case ColumnPlace::Fixed:
      break;
  }
  // Checking the offset first keeps the subtraction from wrapping.
  if (p.offset > r.fixed.size() || r.fixed.size() - p.offset < p.length) return {true, {}};
  return {false, r.fixed.subspan(p.offset, p.length)};
}

}  // namespace

Expected<void> for_each_bak_row(BakReader& reader, const BakCatalog& catalog, const BakTable& table,
                                const BakRowFn& on_row) {
  const std::size_t count = table.columns.size();
  if (count == 0) return {};
  const auto places = place_columns(table);
  // One vector is refilled for every row, so the callback must copy whatever it wants to keep.
  std::vector<BakCell> cells(count);
  return for_each_data_page(reader, [&](const PageBytes& page, const PageHeader& h) {
    auto owner = catalog.unit_table.find(allocation_unit(h));
    // Returning true skips a page of another table without ending the walk.
    if (owner == catalog.unit_table.end() || owner->second != table.id) return true;
    return for_each_row_record(page, h, [&](const PageRecord& r) {
      if (r.has_column_count && r.column_count < count) return true;
      for (std::size_t k = 0; k < count; ++k) cells[k] = cell_at(r, k, places[k]);
      return on_row(std::span<const BakCell>(cells));
    });
  });
}

std::string bak_cell_text(const BakColumn& column, const BakCell& cell) {
  if (cell.null) return "NULL";
  return format_bak_value(column.type_kind, cell.bytes, column.scale);
}

Expected<BakTablePreview> read_bak_table_rows(BakReader& reader, std::string_view table_name, std::uint64_t limit) {
  auto catalog = read_bak_catalog(reader);
  if (!catalog) return unexpected(std::move(catalog).error());
  // Points into catalog, which therefore has to stay alive until the rows are read.
  const BakTable* table = find_bak_table(catalog->inspection, table_name);
  if (table == nullptr) return unexpected(fmt::format("'{}' tablosu bulunamadı.", table_name));
  if (auto missing = columns_missing_text(*table)) return unexpected(std::move(*missing));
  BakTablePreview out;
  out.table_name = table->name;
  for (const auto& c : table->columns) out.columns.push_back(c.name);
  // The callback adds a row before it tests the limit, so a limit of 0 would still give one row;
  // skipping the walk returns just the column names.
  if (limit > 0) {
    auto walked = for_each_bak_row(reader, *catalog, *table, [&](std::span<const BakCell> cells) {
      std::vector<std::string> row;
      row.reserve(cells.size());
      for (std::size_t k = 0; k < cells.size(); ++k) row.push_back(bak_cell_text(table->columns[k], cells[k]));
      out.rows.push_back(std::move(row));
      // With a limit of 2, the first row gives 1 < 2 and goes on, and the second gives 2 < 2 and
      // stops.
      return out.rows.size() < limit;
    });
    if (!walked) return unexpected(std::move(walked).error());
  }
  out.total_rows_shown = out.rows.size();
  return out;
}

}  // namespace dv::bak
