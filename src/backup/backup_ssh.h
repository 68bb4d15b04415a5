// The SSH session of the SSH dump: one login as the profile's SSH block
// says (the host key only by the backups' known-hosts rule), and the probe
// for the server's dump tool.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/expected.h"
#include "db/tunnels/ssh_client.h"
#include "profiles/session_config.h"

namespace dv::backup {

// An authenticated session, kept alive under the engines' read time limit,
// or the failure in the backups' words.
dv::Expected<std::shared_ptr<dv::db::tunnels::SshClient>> connect_backup_ssh(const dv::profiles::SshConfig& ssh);

// "mariadb-dump" or "mysqldump" (the name, not the path the host printed),
// or nothing when neither is there or the probe cannot run.
std::optional<std::string> find_remote_dump_tool(dv::db::tunnels::SshClient& client);

}  // namespace dv::backup
