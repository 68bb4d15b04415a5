// Checking backup files against their manifests: present, readable, and of
// the recorded digest.
#pragma once

#include <vector>

#include "backup/backup_records.h"

namespace dv::backup {

// One message per failing manifest, in order; never fails itself.
BackupVerifyResult verify_backups(const std::vector<LocalBackupManifest>& manifests);

}  // namespace dv::backup
