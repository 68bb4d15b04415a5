// dravolin-backup's script backup against the scripted SQL Server peer,
// which stops answering once the run reads the catalogue: the read timeout
// fails the run, and a stop signal ends a read blocked on it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/cli/backup_child.h"
#include "peers/mssql/tds_peer.h"
#include "peers/mssql/tds_replies.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

namespace tds = dv::test::tds;
using dv::test::BackupChild;
using Json = nlohmann::ordered_json;

class StalledPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preflight passes on full permissions and empty answers; the
    // script's first catalogue query, its schemas, is never answered.
    peer_.script([](const tds::Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return tds::version_reply();
      if (!q.rpc) return tds::Reply().done(0);
      if (q.sql.find("HAS_PERMS_BY_NAME") != std::string::npos)
        return tds::result_set({tds::intn("v", 4), tds::intn("n", 4)}, {{tds::int_v(4, 1), tds::int_v(4, 0)}});
      if (q.sql.find("SELECT DISTINCT s.name") != std::string::npos) return tds::Reply().stall();
      return tds::result_set({tds::nvarchar("none")}, {});
    });
    Json stored = {{"id", "s-peer"}, {"name", "peer"}, {"db_type", "mssql"}, {"host", "127.0.0.1"},
                   {"port", peer_.port()}, {"user", "sa"}, {"timeout", 5}};
    dv::test::write_file(home_.path() / "sessions.json", Json::array({stored}).dump());
  }

  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"--profile", "peer", "--strategy", "s1", "--database", "Shop", "--target-dir",
                               (home_.path() / "backups").string(), "--sessions-file",
                               (home_.path() / "sessions.json").string(), "--password-env", "PEER_PW"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::vector<std::string> env() const { return dv::test::run_env(home_.path(), {"PEER_PW=secret"}); }

  tds::Peer peer_;
  dv::test::TempDir home_;
};

TEST_F(StalledPeer, ARunThatHearsNothingForItsReadTimeoutFails) {
  BackupChild child(args({"--read-timeout", "2"}), env());
  EXPECT_EQ(child.wait().code, 6) << child.err();
  EXPECT_NE(child.err().rfind("\nYedekleme başarısız: MSSQL özel şema metaverisi alınamadı: "), std::string::npos)
      << child.err();
  EXPECT_EQ(child.out(), "");
}

TEST_F(StalledPeer, AStopSignalEndsAReadBlockedOnThePeer) {
  // The default timeout: minutes; the script's start is the stall.
  dv::test::expect_stop_signals_end_stalled_runs(
      args({}), env(), [](BackupChild& c) { ASSERT_TRUE(c.wait_err("[0/1] Shop / ")) << c.err(); }, [] {});
}

}  // namespace
}  // namespace dv::cli
