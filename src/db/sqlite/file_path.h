// Which file a SQLite profile names, and the check of "open" (as opposed to
// "new"): connect itself creates a missing file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "profiles/session_config.h"
#include "profiles/sqlite_file.h"

namespace dv::db::sqlite {

// A profile's refusal when it names no file: an empty path would be a
// database of the session's own that no one sees or finds again.
inline constexpr std::string_view kSqliteNoPath =
    "SQLite dosya yolu boş: bir dosya seçin ya da bellekte çalışmak için \":memory:\" yazın";

using dv::profiles::sqlite_database_path;

// Refuses a SQLite profile whose file is not there, so opening never creates
// one; an in-memory profile and other engines pass.
DbResult<void> require_existing_sqlite_file(const dv::profiles::SessionConfig& profile);

}  // namespace dv::db::sqlite
