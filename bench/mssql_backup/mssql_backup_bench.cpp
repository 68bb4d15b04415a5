// The native backup's transfers alone, for bench/mssql_backup/run.sh:
//   sftp REMOTE WORK  (SSH settings from DV_SSH_HOST, DV_SSH_PORT, DV_SSH_USER, DV_SSH_KEY)
//   share FILE WORK
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backup/mssql/s2_sftp.h"
#include "backup/mssql/s2_transfer.h"
#include "core/jobs/job_registry.h"

// Runs one transfer; both modes leave their result in got, so the check at the end reports a
// failure of either.
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  dv::Expected<std::uint64_t> got = 0;
  if (mode == "share") {
    got = dv::backup::copy_s2_share_backup(argv[2], argv[3], argv[3]);
  } else {
    // DV_SSH_PORT and DV_SSH_KEY must be set: atoi and std::string cannot take the null that
    // getenv returns for an unset variable.
    dv::profiles::SshConfig ssh{std::getenv("DV_SSH_HOST"),
                                static_cast<std::uint16_t>(std::atoi(std::getenv("DV_SSH_PORT"))),
                                std::getenv("DV_SSH_USER"),
                                dv::profiles::SshAuthMethod::PublicKey,
                                std::nullopt,
                                std::string(std::getenv("DV_SSH_KEY")),
                                std::nullopt};
    auto conn = dv::backup::open_s2_sftp_session(ssh);
    if (!conn) {
      std::fprintf(stderr, "%s\n", conn.error().c_str());
      return 1;
    }
    const auto job = dv::jobs::register_job("bench");
    // Progress is dropped, and returning success each time means the sink itself never reports an
    // error to the download.
    const dv::backup::BackupProgressSink sink = [](const dv::backup::LocalBackupProgress&) -> dv::Expected<void> {
      return {};
    };
    got = dv::backup::download_s2_sftp_backup(*conn, argv[2], argv[3], {"bench", "db", 0, 1}, sink, job);
    // Closed before got is checked, so the session is closed after a failed download as well.
    conn->close();
  }
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().c_str());
    return 1;
  }
  return 0;
}
