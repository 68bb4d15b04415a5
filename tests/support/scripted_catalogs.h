// The catalogs of two small databases as their servers answer the
// introspection queries, for a scripted session, and the page's edit of
// the design read from them.
#pragma once

#include "schema_core/model/model.h"
#include "support/scripted_session.h"

namespace dv::test {

// Oracle MySQL 8 (no MariaDB in its version text): customers and orders,
// orders keyed to customers with the index the server made for the key.
void script_mysql_catalogs(ScriptedSession& s);

// The same two tables in SQL Server's dbo, with a comment on orders.
void script_mssql_catalogs(ScriptedSession& s);

// What the page does: a design read from the database, then edited. A
// table renamed (customers, which also loses its unique index), a column
// renamed by id and widened, one dropped, one added, an index replaced, a
// key's action changed and the comments touched.
schema_core::Schema edited_catalog_design(schema_core::Schema s);

}  // namespace dv::test
