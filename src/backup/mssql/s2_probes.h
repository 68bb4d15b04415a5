// Before a native backup: proof that the way home works, by a small test
// file written and removed where the backup will be picked up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "core/expected.h"
#include "profiles/session_config.h"

namespace dv::backup {

struct TransferProbe {
  BackupPreflightCheck check;        // the warning that only the backup proves the mapping
  std::uint64_t share_free_bytes = 0;  // 0 over SFTP
};

inline constexpr std::string_view kProbeContents = "dravolin backup preflight";

dv::Expected<TransferProbe> probe_smb_transfer(const std::string& server_dir, const LocalBackupOptions& options);
dv::Expected<TransferProbe> probe_sftp_transfer(const std::string& server_dir, const LocalBackupOptions& options,
                                                const std::optional<dv::profiles::SessionConfig>& profile);

}  // namespace dv::backup
