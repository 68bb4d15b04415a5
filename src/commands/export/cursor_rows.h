// The rows argument of the export commands read as it is written: each row
// visited as views into the request's text, never held as cells.
#pragma once

#include <string_view>

#include "core/json/cursor.h"
#include "export/grid/grid_export.h"

namespace dv::commands {

// TEXT: the rows' request text, when they are read from one (empty: from a
// value built in code, whose strings stay put). A string with an escape is
// not in that text but in the cursor's own buffer, which the next one
// overwrites: such a cell is copied for its row.
dv::export_::RowSource cursor_rows(dv::json::Cursor& c, std::string_view text);

}  // namespace dv::commands
