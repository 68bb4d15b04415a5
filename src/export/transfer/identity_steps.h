// Copied rows carry their own ids: the statements that let a target take
// them into an identity column and that move its counter past them, so the
// next insert that leaves the id out does not collide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog_records.h"
#include "db/server_version.h"

namespace dv::export_ {

// The columns of DEF that count up by themselves, in definition order.
std::vector<std::string> identity_columns(const dv::db::TableDef& def);

// SQL Server refuses explicit ids unless IDENTITY_INSERT is on for the table.
std::string identity_insert_statement(const std::string& qualified_table, bool on);

// PostgreSQL: one SELECT that moves the column's sequence to the copied
// maximum (nothing when the table is empty).
std::string postgres_sequence_resync(const std::string& qualified_table, const std::string& column);

// Firebird 3: the next generated value after RESTART WITH n is n + 1.
std::string firebird_identity_restart(const std::string& qualified_table, const std::string& column,
                                      std::int64_t maximum);

}  // namespace dv::export_
