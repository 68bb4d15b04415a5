// A SQL Server backup file described by the connected SQL Server, which
// reads it where it stands: its header and its files, nothing restored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "db/records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

struct BakFileListEntry {
  std::string logical_name;
  std::string physical_name;
  std::string file_type = "D";
  std::uint64_t size_bytes = 0;
};

constexpr auto json_record(dv::json::Tag<BakFileListEntry>) {
  using dv::json::field;
  using F = BakFileListEntry;
  return dv::json::record<F>("BakFileListEntry", field("logicalName", &F::logical_name),
                             field("physicalName", &F::physical_name), field("fileType", &F::file_type),
                             field("sizeBytes", &F::size_bytes));
}

struct BakFileInfo {
  std::string database_name = "UnknownDb";
  std::string backup_type = "Full (Tam)";
  std::string backup_start_date;
  std::string collation = "Turkish_CI_AS";
  std::uint32_t compatibility_level = 150;
  std::uint32_t software_version_major = 16;
  bool is_compressed = false;
  bool is_copy_only = false;
  std::vector<BakFileListEntry> files;
};

constexpr auto json_record(dv::json::Tag<BakFileInfo>) {
  using dv::json::field;
  using B = BakFileInfo;
  return dv::json::record<B>("BakFileInfo", field("databaseName", &B::database_name),
                             field("backupType", &B::backup_type), field("backupStartDate", &B::backup_start_date),
                             field("collation", &B::collation), field("compatibilityLevel", &B::compatibility_level),
                             field("softwareVersionMajor", &B::software_version_major),
                             field("isCompressed", &B::is_compressed), field("isCopyOnly", &B::is_copy_only),
                             field("files", &B::files));
}

// The record from the two results, each column found by its name; a
// column that is absent or unusable gives its default. NOW stands for the
// start date when the header has none.
BakFileInfo bak_file_info(const dv::db::QueryResult& header, const dv::db::QueryResult& files, std::string now);

// RESTORE HEADERONLY and FILELISTONLY of FILE_PATH on a SQL Server session;
// other engines are refused before any statement.
dv::Expected<BakFileInfo> inspect_bak_file(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                           const std::string& file_path);

}  // namespace dv::dbpack
