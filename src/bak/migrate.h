// Copying tables of a backup file into a MariaDB database of a session:
// each table created from its columns, then all its rows in INSERTs of 100
// as they are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bak/bak_types.h"
#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbConnection;
}  // namespace dv::db

namespace dv::bak {

struct BakMigrateResult {
  bool success = true;
  std::uint64_t total_tables = 0;
  std::vector<std::string> transferred_tables;
  std::string message;
};

std::string mariadb_create_table(const BakTable& table);

Expected<BakMigrateResult> migrate_bak_to_mariadb(dv::db::DbConnection& db, const dv::db::ConnectionHandle& handle,
                                                  const std::string& file_path,
                                                  const std::vector<std::string>& selected_tables,
                                                  const std::string& target_db);

}  // namespace dv::bak
