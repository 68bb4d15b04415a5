// A design for running plans on real servers: a database schema, identities,
// comments, a cascade, a self-reference, a foreign-key cycle (no cascading
// action on it, so SQL Server takes it too) and keys that need support
// indexes. It passes the rule checker on every dialect.
#pragma once

#include <string>

#include "schema_core/model/model.h"

namespace dv::test {

// SQLite gets no database schemas (its family refuses them).
schema_core::Schema plan_fixture_schema(const std::string& dialect);

}  // namespace dv::test
