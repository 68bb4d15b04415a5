// The tables of the script backup: their catalog entries, keys and
// identities, each table's CREATE TABLE rebuilt from sys.columns, and the
// export of its rows as INSERT statements.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_records.h"
#include "backup/mssql/catalog_query.h"
#include "backup/mssql/script_output.h"
#include "core/expected.h"

namespace dv::backup {

inline constexpr std::string_view kNoRowKeyWarning =
    "Birincil anahtar veya uygun benzersiz indeks yok; tablo tek seferde okunur.";

struct MssqlTableInfo {
  std::string schema;
  std::string name;
  std::vector<std::string> pk_columns;
  std::vector<std::string> key_columns;  // the row key the data is paged by
  std::string pk_name;
  bool pk_clustered = false;
  std::optional<std::pair<std::string, std::string>> identity;  // seed, increment

  std::string qualified() const;
  // [s].[t] as an N'...' literal, for OBJECT_ID().
  std::string name_literal() const;
  // schema.table, unquoted, as the manifest lists it.
  std::string entry_name() const { return schema + "." + name; }
};

// Every user table in schema and name order, which is the script's order.
dv::Expected<std::vector<MssqlTableInfo>> read_table_catalog(const MssqlCatalog& catalog);

// IF OBJECT_ID(...) DROP TABLE; CREATE TABLE (...), without its GO.
dv::Expected<std::string> create_table_statement(const MssqlCatalog& catalog, const MssqlTableInfo& table);

// The rows of table POSITION (from 1) of COUNT as INSERTs, paged by the row
// key where there is one.
dv::Expected<BackupTableEntry> export_table_data(const MssqlCatalog& catalog, ScriptOutput& out,
                                                 const MssqlTableInfo& table, std::size_t position,
                                                 std::size_t count);

}  // namespace dv::backup
