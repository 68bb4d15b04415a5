// Reading the live schema of an open session into the schema model: the
// catalog queries one after another (MySQL, MariaDB, PostgreSQL, SQL
// Server) or the SQLite listing and its PRAGMA statements, every one a read.
#pragma once

#include <string>

#include "core/expected.h"
#include "db/traits.h"
#include "schema_core/model/model.h"
#include "schema_live/scope.h"
#include "schema_live/session.h"

namespace dv::db {
class DbManager;
struct ConnectionHandle;
}  // namespace dv::db

namespace dv::schema_live {

// The dialect name of the session: MariaDB told from MySQL by its version
// text. Fails with the session's error text or Firebird's refusal.
Expected<std::string> live_dialect(SchemaSession& session, const db::OptText& database);

// The schema named DATABASE (empty when none), or one error text.
Expected<schema_core::Schema> introspect_live_schema(SchemaSession& session, const db::OptText& database,
                                                     const IntrospectScope& scope);

// `introspect_schema`: the scope argument read before the database is touched.
Expected<schema_core::Schema> introspect_schema(db::DbManager& manager, const db::ConnectionHandle& handle,
                                                const db::OptText& database, const db::OptText& scope_json);

}  // namespace dv::schema_live
