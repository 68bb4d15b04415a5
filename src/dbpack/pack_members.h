// The fixed texts and the closing members of a pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "dbpack/pack_records.h"
#include "dbpack/pack_writer.h"

namespace dv::dbpack {

// The settings every database's statements load under, and their undoing.
extern const std::string_view kDumpHeader;
extern const std::string_view kDumpFooter;

// Indented JSON of the records (two spaces a level, no final line feed).
dv::Expected<std::string> server_info_json(const ServerInfo& info);
dv::Expected<std::string> restore_plan_json(const std::vector<RestoreStep>& steps);
dv::Expected<std::string> pack_manifest_json(const PackManifest& manifest);

// The plan's title of the step that loads TABLE of DATABASE, and the table
// a step of DATABASE with that title loads (none for any other title).
std::string data_step_title(std::string_view database, std::string_view table);
std::optional<std::string> data_step_table(std::string_view title, std::string_view database);

// "restore_readme.txt": CREATED_AT is the local time in RFC 3339.
std::string restore_readme(const ServerInfo& source, const std::vector<PackDatabaseEntry>& databases,
                           std::string_view created_at);
// "checksums.sha256": "{sha256}  {path}\n" per member.
std::string checksum_list(const std::vector<PackFileEntry>& files);

// The members after the databases': server_info.json, restore_plan.json,
// restore_readme.txt, checksums.sha256 and manifest.json. CREATED_AT (RFC
// 3339) dates the readme and the manifest alike.
dv::Expected<void> close_pack(PackWriter& writer, const ServerInfo& source, const PackOptions& options,
                              const std::vector<PackDatabaseEntry>& databases, const std::vector<RestoreStep>& steps,
                              std::string_view created_at);

// Now, as RFC 3339: local time with its offset, or UTC with "+00:00".
std::string local_now_rfc3339();
std::string utc_now_rfc3339();

}  // namespace dv::dbpack
