// What writing copied rows into one target table runs besides the rows:
// dropping and creating it where the family has no IF [NOT] EXISTS, and the
// identity steps around rows that carry their own ids. The table copy and
// the sync share them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::export_ {

class TargetTable {
 public:
  TargetTable(dv::db::DbManager& manager, dv::db::ConnectionHandle handle, std::string database, std::string table,
              dv::db::ServerFlavour family);

  // The table's name quoted for the family, without database or schema.
  const std::string& quoted() const { return quoted_; }
  const dv::db::ConnectionHandle& handle() const { return handle_; }
  const std::string& database() const { return database_; }
  const std::string& table() const { return table_; }

  // Failures are format_db_error texts.
  std::optional<std::string> drop();
  // CREATE_SQL unless a Firebird target already has the table (Firebird 3
  // has no IF NOT EXISTS: its catalogue answers first).
  std::optional<std::string> create(const std::string& create_sql);

  // Before the rows: of DEF's identity columns, those among COPIED get
  // their values from the rows (SQL Server needs IDENTITY_INSERT for that).
  std::optional<std::string> begin_rows(const dv::db::TableDef& def, const std::vector<std::string>& copied);
  // After the rows: IDENTITY_INSERT off again; when ROWS_WRITTEN, the
  // PostgreSQL and Firebird identities moved past the copied maximum, or
  // the next insert that leaves the id out collides.
  std::optional<std::string> end_rows(bool rows_written);

 private:
  std::optional<std::string> run(const std::string& sql);
  dv::Expected<bool> firebird_has_table();

  dv::db::DbManager& manager_;
  dv::db::ConnectionHandle handle_;
  std::string database_;
  std::string table_;
  dv::db::ServerFlavour family_;
  std::string quoted_;
  std::vector<std::string> identities_;
  bool identity_insert_ = false;
};

}  // namespace dv::export_
