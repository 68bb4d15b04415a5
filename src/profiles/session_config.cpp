/*
 * Converts a profile from and to JSON by the field tables in its header, adding no checks of its
 * own.
 */
#include "profiles/session_config.h"

namespace dv::profiles {

dv::Expected<SessionConfig> read_session_config(const dv::json::Json& value) {
  return dv::json::read_json<SessionConfig>(value);
}

dv::json::Json write_session_config(const SessionConfig& profile) { return dv::json::write(profile); }

}  // namespace dv::profiles

DV_JSON_INSTANTIATE(dv::profiles::SessionConfig);
