// What an administration command knows of its session before it picks its
// SQL: the engine kind, the server family and, when the version text the
// server reported at connect could be read, its version.
#pragma once

#include <optional>
#include <string>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::commands {

struct SessionFamily {
  dv::db::EngineKind kind;
  dv::db::ServerFlavour flavour;
  // None: a current server.
  std::optional<dv::db::ServerVersion> version;
};

// The server is not asked again: the family comes from the engine kind and
// the handle's server_version. An unknown session is SessionNotFound.
dv::db::DbResult<SessionFamily> session_family(const dv::db::DbManager& manager,
                                               const dv::db::ConnectionHandle& handle);

// A failure of the manager as the command's one error text, beside the
// command's own refusals.
inline dv::Unexpected<std::string> failed(const dv::db::DbError& e) { return dv::unexpected(e.message()); }

}  // namespace dv::commands
