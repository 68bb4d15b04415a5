// dravolin-backup's SSH dump through an sshd of the test's own whose
// session stops answering (SIGSTOP) mid-dump: the read timeout fails the
// run, and a stop signal ends it with the signal's code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/cli/backup_child.h"
#include "support/files.h"
#include "support/own_mariadb.h"
#include "support/own_sshd.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace dv::cli {
namespace {

using dv::test::BackupChild;
using Json = nlohmann::ordered_json;

class StalledSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new dv::test::OwnMariadb;
    // Bytes gzip cannot shrink, so the dump is still streaming when the session stops.
    server_->sql("CREATE DATABASE shop;\nUSE shop;\nCREATE TABLE t1 (id INT PRIMARY KEY, pad BLOB);\n"
                 "INSERT INTO t1 SELECT seq, RANDOM_BYTES(1000) FROM seq_1_to_40000;\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    ssh_password_ = password;
    const std::string line = dv::test::read_file(host_key);
    const std::string key = line.substr(0, line.find(' ', line.find(' ') + 1));
    dv::test::write_file(home_.path() / ".ssh" / "known_hosts",
                         "[127.0.0.1]:" + std::to_string(sshd_.port()) + " " + key + "\n");
    const auto p = server_->profile();
    Json stored = {{"id", "s-ssh"},  {"name", "ssh"},      {"db_type", "mysql"},
                   {"host", p.host}, {"port", *p.port},    {"user", p.user},
                   {"timeout", 5},   {"ssl", {{"mode", "disabled"}}},
                   {"ssh", {{"host", "127.0.0.1"}, {"port", sshd_.port()}, {"user", user}, {"auth_method", "password"}}}};
    dv::test::write_file(home_.path() / "sessions.json", Json::array({stored}).dump());
  }

  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"--profile", "ssh", "--strategy", "m2", "--database", "shop", "--target-dir",
                               (home_.path() / "backups").string(), "--sessions-file",
                               (home_.path() / "sessions.json").string(), "--password-env", "DB_PW",
                               "--ssh-password-env", "SSH_PW"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::vector<std::string> env() const {
    return dv::test::run_env(home_.path(), {"DB_PW=" + server_->password(), "SSH_PW=" + ssh_password_});
  }
  // Stops the session once the dump's bytes are coming: a second progress
  // line, after the one of the dump's start.
  void stall_mid_dump(BackupChild& child) {
    ASSERT_TRUE(child.wait_err("ETA 0s\n[0/1] shop / ")) << child.err();
    sshd_.stop_sessions();
  }

  static dv::test::OwnMariadb* server_;
  dv::test::OwnSshd sshd_;
  dv::test::TempDir home_;
  std::string ssh_password_;
};

dv::test::OwnMariadb* StalledSsh::server_ = nullptr;

TEST_F(StalledSsh, ASessionThatAnswersNothingForTheReadTimeoutFails) {
  BackupChild child(args({"--read-timeout", "2"}), env());
  stall_mid_dump(child);
  EXPECT_EQ(child.wait().code, 6) << child.err();
  EXPECT_NE(child.err().rfind("\nYedekleme başarısız: SSH okuma hatası: "), std::string::npos) << child.err();
  EXPECT_EQ(child.out(), "");
}

TEST_F(StalledSsh, AStopSignalEndsARunWaitingOnTheSession) {
  // The default timeout: minutes.
  dv::test::expect_stop_signals_end_stalled_runs(args({}), env(), [&](BackupChild& c) { stall_mid_dump(c); },
                                                 [&] { sshd_.continue_sessions(); });
}

}  // namespace
}  // namespace dv::cli
