/*
 * Makes session ids and wall-clock timestamps; a profile's own id is returned as it is, so its
 * sessions share one id.
 */
#include "db/session_id.h"

#include <chrono>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace dv::db {

// Each thread has its own generator, so concurrent callers need no lock.
std::string new_uuid_v4() {
  // The generator seeds from the operating system's random source.
  thread_local boost::uuids::random_generator gen;
  return boost::uuids::to_string(gen());
}

std::string session_id_for(const std::string& profile_id) {
  return profile_id.empty() ? new_uuid_v4() : profile_id;
}

std::uint64_t now_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Casting a negative count to unsigned would give a huge time.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace dv::db
