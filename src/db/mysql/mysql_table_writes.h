// Writing a table's changes (a grid's edits, a job's batch) on one MySQL
// connection inside the transaction open there: runs of inserts or of
// updates by a unique key travel as one statement where the table refuses
// such a statement's rows as it would refuse them one by one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/mysql/mysql_connection.h"
#include "db/server_version.h"

namespace dv::db::mysql {

// The server family of H, which quotes names and compares keys.
ServerFlavour mysql_family(const ConnectionHandle& h);
// DATABASE.TABLE quoted for FAMILY.
std::string mysql_qualified_table(ServerFlavour family, const std::string& database, const std::string& table);

// The rows of a catalog question about one table, its database and name
// bound in that order; none when it fails.
std::optional<QueryResult> mysql_table_catalog(MysqlConnection& c, const char* sql, const std::string& database,
                                               const std::string& table);

// Whether one INSERT or UPDATE of many rows refuses exactly the rows that
// single statements would refuse and leaves nothing behind when it does:
// only for a transactional table under a strict mode. The mode is the
// connection's own, so the answer holds for that connection only.
bool mysql_inserts_fail_alike(MysqlConnection& c, const std::string& database, const std::string& table);

// What writing one table's changes on one connection asked of the table,
// each asked the first time it matters.
struct MysqlTableWrites {
  std::optional<bool> rows_together;  // mysql_inserts_fail_alike
  std::map<std::vector<std::string>, bool> unique_keys;  // by key columns
};

// Writes CHANGES into DATABASE.TABLE of a FAMILY server on C, adding the
// rows written to TOTAL. The failure's text, and in REFUSED (when given) the
// position of the change whose statement failed, where one did; the
// transaction is then the caller's to roll back.
std::optional<std::string> mysql_write_changes(MysqlConnection& c, ServerFlavour family, const std::string& database,
                                               const std::string& table, std::span<const DataChange> changes,
                                               MysqlTableWrites& known, std::uint64_t& total,
                                               std::optional<std::size_t>* refused = nullptr);

// After a failed write was rolled back on C: the line that tells of the
// WRITTEN rows TABLE kept, when its engine keeps writes through a ROLLBACK;
// empty otherwise.
std::string mysql_kept_writes(MysqlConnection& c, const std::string& database, const std::string& table,
                              std::uint64_t written);

}  // namespace dv::db::mysql
