// What a pack records of a server, and the server facts the page shows
// before a full backup: the server's description and its databases.
#pragma once

#include <vector>

#include "core/expected.h"
#include "db/connection_handle.h"
#include "dbpack/pack_records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

// A MySQL-family session's description for a pack; another engine's
// session answers a fixed MySQL-like record without querying.
dv::Expected<ServerInfo> collect_mysql_server_info(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle);

// The description of a session of any engine, from one query.
dv::Expected<ServerInfo> get_server_info(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle);

// Each database with its character set, collation, base tables and their
// size (MySQL family), or the engine's listing.
dv::Expected<std::vector<DatabaseDetails>> get_database_details(dv::db::DbManager& manager,
                                                                const dv::db::ConnectionHandle& handle);

}  // namespace dv::dbpack
