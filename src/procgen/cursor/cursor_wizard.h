// The cursor procedure wizard: a row-by-row job turned into the text of a
// MySQL/MariaDB procedure, with its warnings and rewrites.
#pragma once

#include "core/expected.h"
#include "db/connection_handle.h"
#include "procgen/cursor/cursor_spec.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::procgen::cursor {

// Text only: the request's checks, the procedure, the warnings.
dv::Expected<CursorPreview> build_cursor_preview(const CursorProcedureSpec& spec);

// The session's engine first (MySQL's kind only); nothing is sent.
dv::Expected<CursorPreview> preview_cursor_procedure(dv::db::DbManager& manager,
                                                     const dv::db::ConnectionHandle& handle,
                                                     const CursorProcedureSpec& spec);

}  // namespace dv::procgen::cursor
