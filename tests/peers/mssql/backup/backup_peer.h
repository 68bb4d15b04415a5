// What the tests of the native backup and the bacpac export share: a
// session on the scripted peer through DbManager, as the strategies are
// given one, and a run's request, job and progress records.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_options.h"
#include "backup/progress.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "db/session_id.h"
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {

struct PeerSession {
  // Connects once the peer answers SCRIPT (after the version probe), with
  // PASSWORD instead of the peer profile's; the requests of the connection
  // itself are cleared.
  void open(Peer::Script script, std::optional<std::string> password = std::nullopt) {
    peer.script([script = std::move(script)](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      return script(q);
    });
    profile = peer_profile(peer.port());
    if (password) profile.password = *password;
    auto h = manager.connect(profile);
    ASSERT_TRUE(h) << h.error().message();
    handle = *h;
    peer.clear_requests();
  }
  ~PeerSession() { (void)manager.disconnect(handle); }

  Peer peer;
  dv::db::DbManager manager;
  dv::db::ConnectionHandle handle;
  dv::profiles::SessionConfig profile;
};

// A request for STRATEGY over DBS into TARGET.
inline dv::backup::LocalBackupOptions backup_request(dv::backup::StrategyKind strategy, std::vector<std::string> dbs,
                                                     const std::filesystem::path& target) {
  dv::backup::LocalBackupOptions o;
  o.strategy = strategy;
  o.databases = std::move(dbs);
  o.target_dir = target.string();
  return o;
}

// The native backup's request over a share mounted at MOUNT.
inline dv::backup::LocalBackupOptions s2_share_request(std::vector<std::string> dbs, const std::filesystem::path& target,
                                                       std::string server_dir, std::string mount) {
  auto o = backup_request(dv::backup::StrategyKind::S2MssqlBak, std::move(dbs), target);
  o.compression = dv::backup::BackupCompression::None;
  o.mssql_server_backup_dir = std::move(server_dir);
  o.mssql_share_mount_dir = std::move(mount);
  return o;
}

// A run's job under a new id, and the progress records its sink keeps.
class BackupRunTest : public ::testing::Test {
 protected:
  std::string job_id_ = dv::db::new_uuid_v4();
  dv::jobs::JobRegistration job_ = dv::jobs::register_job(job_id_);
  std::vector<dv::backup::LocalBackupProgress> records_;
  dv::backup::BackupProgressSink sink_ = [this](const dv::backup::LocalBackupProgress& p) -> dv::Expected<void> {
    records_.push_back(p);
    return {};
  };
};

}  // namespace dv::test::tds
