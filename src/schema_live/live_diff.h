// The migration plan from a session's live schema to a designed one.
#pragma once

#include <string>

#include "core/expected.h"
#include "db/traits.h"
#include "schema_live/session.h"

namespace dv::db {
class DbManager;
struct ConnectionHandle;
}  // namespace dv::db

namespace dv::schema_live {

// The plan's JSON text, in the designed schema's own dialect whatever the
// session's engine. The design ("Şema") and the scope ("Kapsam") are read
// before anything is sent; introspection errors come back unchanged.
Expected<std::string> diff_with_live_schema(SchemaSession& session, const db::OptText& database,
                                            const std::string& schema_json, const db::OptText& scope_json);

// `diff_schema_with_live` on a session of the manager.
Expected<std::string> diff_schema_with_live(db::DbManager& manager, const db::ConnectionHandle& handle,
                                            const db::OptText& database, const std::string& schema_json,
                                            const db::OptText& scope_json);

}  // namespace dv::schema_live
