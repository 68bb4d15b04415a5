// The files on this machine a profile names: the SQLite database, the TLS
// CA, certificate and key, the SSH key. Checked before any connection is
// made, so that a FIFO or a device never reaches a client library (which
// would wait on it or read it without end), and SQLite never creates a file
// in the studio's working folder or through a link.
#pragma once

#include "db/error.h"
#include "profiles/session_config.h"

namespace dv::db {

DbResult<void> check_profile_files(const dv::profiles::SessionConfig& profile);

}  // namespace dv::db
