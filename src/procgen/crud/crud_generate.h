// The CRUD preview of a table of an open session: its definition read, the
// statements built, then refused when a generated name is already in use.
#pragma once

#include <optional>
#include <string>

#include "core/expected.h"
#include "db/connection_handle.h"
#include "procgen/crud/crud_preview.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::procgen::crud {

// Reads the table and the database's routine names; sends nothing else.
dv::Expected<CrudPreview> generate_crud_preview(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                const std::string& database, const std::string& table,
                                                const std::optional<CrudOptions>& options);

}  // namespace dv::procgen::crud
