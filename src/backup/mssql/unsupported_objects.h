// What the script backup cannot rebuild without loss, found before any file
// is made: the first object of the first kind refuses the whole backup.
#pragma once

#include <string>

#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

// CLR and extended modules, synonyms, sequences, temporal, memory-optimized
// and FILETABLE tables, modules without a readable definition, columns of
// user-defined, CLR, XML-schema, sql_variant and spatial or hierarchy types,
// and database-level DDL triggers, checked in this order.
dv::Expected<void> check_s1_unsupported_objects(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                const std::string& database);

}  // namespace dv::backup
