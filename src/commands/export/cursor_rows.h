// The rows argument of the export commands read as it is written: each row
// visited as views into the request's text, never held as cells.
#pragma once

#include "core/json/cursor.h"
#include "export/grid/grid_export.h"

namespace dv::commands {

dv::exchange::RowSource cursor_rows(dv::json::Cursor& c);

}  // namespace dv::commands
