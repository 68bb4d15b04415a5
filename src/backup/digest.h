// The SHA-256 of a finished backup file, as its manifest records it.
#pragma once

#include <string>

#include "core/expected.h"

namespace dv::backup {

// 64 lowercase hexadecimal characters; the file is read in 64 KiB blocks.
dv::Expected<std::string> sha256_file(const std::string& path);

}  // namespace dv::backup
