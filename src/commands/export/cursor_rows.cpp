#include "commands/export/cursor_rows.h"

namespace dv::commands {

dv::exchange::RowSource cursor_rows(dv::json::Cursor& c) {
  return [&c](const dv::exchange::RowVisitor& visit) {
    if (c.kind() != dv::json::Kind::Array) c.fail_invalid_type("a sequence");
    std::vector<dv::db::CellView> cells;
    c.enter_array();
    while (c.next_element()) {
      if (c.kind() != dv::json::Kind::Array) c.fail_invalid_type("a sequence");
      cells.clear();
      c.enter_array();
      while (c.next_element()) dv::db::read_cell_view(c, cells.emplace_back());
      visit(cells);
    }
  };
}

}  // namespace dv::commands
