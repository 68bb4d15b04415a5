/*
 * Turns a JSON array of arrays into a row source that passes each row to a visitor as cell views.
 * The source reads the cursor forward as it goes, so it serves one pass, and the cursor must
 * outlive it.
 */
#include "commands/export/cursor_rows.h"

#include <functional>
#include <utility>
#include <vector>

namespace dv::commands {

dv::export_::RowSource cursor_rows(dv::json::Cursor& c, std::string_view text) {
  return [&c, text](const dv::export_::RowVisitor& visit) {
    const auto in_text = [text](std::string_view s) {
      // The function objects order unrelated pointers reliably, which the plain operators do not
      // promise.
      return text.empty() || (std::greater_equal<>()(s.data(), text.data()) &&
                              std::less_equal<>()(s.data() + s.size(), text.data() + text.size()));
    };
    std::vector<dv::db::CellView> cells;
    std::string copies;
    std::vector<std::pair<std::size_t, std::size_t>> copied;  // cell, start in copies
    if (c.kind() != dv::json::Kind::Array) c.fail_invalid_type("a sequence");
    c.enter_array();
    while (c.next_element()) {
      if (c.kind() != dv::json::Kind::Array) c.fail_invalid_type("a sequence");
      cells.clear();
      copies.clear();
      copied.clear();
      c.enter_array();
      while (c.next_element()) {
        dv::db::CellView& cell = cells.emplace_back();
        dv::db::read_cell_view(c, cell);
        if (cell.kind != dv::db::CellKind::Text || in_text(cell.text)) continue;
        // With cells ab, c\n and d\"e, the last two are copied: (1, 0) and (2, 2), since the
        // decoded c\n takes two bytes.
        copied.emplace_back(cells.size() - 1, copies.size());
        copies.append(cell.text);
      }
      // Viewed once the row is whole: the copies may have moved as they grew.
      for (const auto& [i, at] : copied) cells[i].text = std::string_view(copies).substr(at, cells[i].text.size());
      // The views end with this call: the next row clears the buffers.
      visit(cells);
    }
  };
}

}  // namespace dv::commands
