// SHA-256 of a text in memory, as the generators' hashes and names use it.
#pragma once

#include <string>
#include <string_view>

namespace dv::digest {

// The 64 lower-case hex digits of the SHA-256 of BYTES.
std::string sha256_hex(std::string_view bytes);

}  // namespace dv::digest
