// The folder settings the SQL Server native backup cannot go without.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::backup {

inline constexpr std::string_view kServerBackupDirLabel = "SQL Server yedek dizini";
inline constexpr std::string_view kShareMountDirLabel = "Yerel SMB/UNC bağlama dizini";
inline constexpr std::string_view kSftpRemoteDirLabel = "SFTP sunucu dizini";

// The setting without its surrounding white space, or "{LABEL} belirtilmelidir."
// when it is absent, blank or holds a NUL.
dv::Expected<std::string> require_backup_setting(const std::optional<std::string>& value, std::string_view label);

}  // namespace dv::backup
