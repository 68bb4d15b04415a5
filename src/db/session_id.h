// Session ids: the profile's id when it has one, else a fresh random UUID.
#pragma once

#include <cstdint>
#include <string>

namespace dv::db {

// A version 4 UUID, 36 lower-case characters in the 8-4-4-4-12 form.
std::string new_uuid_v4();
std::string session_id_for(const std::string& profile_id);

// Wall-clock milliseconds since the Unix epoch (0 before it).
std::uint64_t now_unix_ms();

}  // namespace dv::db
