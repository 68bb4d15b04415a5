// A query tab's own PostgreSQL connection: opened as the session's pools
// open theirs but outside them, it sends the user's statements by the simple
// query protocol, as the server's own client does, reads rows one at a time
// and can be stopped from another thread.
#pragma once

#include <memory>

#include "db/postgres/connect_options.h"
#include "db/traits.h"

namespace dv::db::postgres {

DbResult<std::unique_ptr<LeasedConnection>> pg_open_tab_connection(const PostgresConnectOptions& options);

}  // namespace dv::db::postgres
