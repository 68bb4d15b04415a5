// Free space for the calling user on the volume a backup goes to.
#pragma once

#include <cstdint>
#include <string>

#include "core/expected.h"

namespace dv::backup {

// Measured at PATH's nearest folder that exists (a target folder is made
// only when the backup starts). A relative path's empty parent is not taken
// as the working folder.
dv::Expected<std::uint64_t> free_disk_bytes(const std::string& path);

}  // namespace dv::backup
