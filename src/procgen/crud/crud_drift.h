// Reading a generated procedure's header back: was its text edited, and
// have its table's columns changed since it was generated?
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::procgen::crud {

// The value after KEY= in a header line's ";"-separated pieces (first
// match), still percent-encoded.
std::optional<std::string> crud_header_value(std::string_view line, std::string_view key);

// True when the text below the header no longer hashes to its "hash";
// fails without a header line or without a hash value.
dv::Expected<bool> crud_procedure_drift(std::string_view sql);

// True when the header's table now has other columns than its "schema"
// hash; none when the header cannot say or the session is not MySQL's.
dv::Expected<std::optional<bool>> check_crud_schema_drift(dv::db::DbManager& manager,
                                                          const dv::db::ConnectionHandle& handle,
                                                          const std::string& database, std::string_view sql);

}  // namespace dv::procgen::crud
