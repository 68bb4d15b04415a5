// Statements for what hangs off the tables and views of the script backup:
// foreign keys, indexes, CHECK constraints and triggers, each list from one
// catalog query in catalog order, or the first row's error.
#pragma once

#include <string>
#include <vector>

#include "backup/mssql/catalog_query.h"
#include "core/expected.h"

namespace dv::backup {

// Drop: a guarded DROP CONSTRAINT per key, for the top of the script; add:
// the keys again once all data is in.
enum class ForeignKeyMode { Drop, Add };
dv::Expected<std::vector<std::string>> build_mssql_foreign_keys(const MssqlCatalog& catalog, ForeignKeyMode mode);

// Indexes of tables ('U') or of views ('V'), primary keys left out (CREATE
// TABLE has them).
dv::Expected<std::vector<std::string>> build_mssql_indexes(const MssqlCatalog& catalog, char object_type);

dv::Expected<std::vector<std::string>> build_mssql_check_constraints(const MssqlCatalog& catalog);

// One script text per trigger row (its GO lines inside, none at the end).
dv::Expected<std::vector<std::string>> build_mssql_trigger_scripts(const std::vector<dv::db::Row>& rows);
dv::Expected<std::vector<std::string>> read_mssql_trigger_scripts(const MssqlCatalog& catalog);

}  // namespace dv::backup
