/*
 * Works out a session's server family from the engine kind the manager holds for its id and the
 * version text in the handle; a failed lookup is passed on unchanged.
 */
#include "commands/support/session_family.h"

#include "db/manager/manager.h"

namespace dv::commands {

dv::db::DbResult<SessionFamily> session_family(const dv::db::DbManager& manager,
                                               const dv::db::ConnectionHandle& handle) {
  auto kind = manager.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::db::db_fail(std::move(kind).error());
  auto [flavour, version] = dv::db::detect_server_flavour(*kind, handle.server_version);
  return SessionFamily{*kind, flavour, std::move(version)};
}

}  // namespace dv::commands
