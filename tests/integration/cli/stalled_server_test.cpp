// dravolin-backup against a server of the test's own that stops answering
// (SIGSTOP) mid-dump: the read timeout fails the run, and a stop signal
// ends a read blocked on it with the signal's code.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "integration/cli/backup_child.h"
#include "support/files.h"
#include "support/own_mariadb.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using dv::test::BackupChild;
using Json = nlohmann::ordered_json;

class StalledServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new dv::test::OwnMariadb;
    server_->sql(
        "CREATE DATABASE shop;\nUSE shop;\nCREATE TABLE t1 (id INT PRIMARY KEY, pad TEXT);\n"
        "INSERT INTO t1 SELECT seq, REPEAT('p', 1000) FROM seq_1_to_20000;\n"
        "CREATE TABLE t2 (id INT PRIMARY KEY);\nINSERT INTO t2 SELECT seq FROM seq_1_to_10;\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    const auto p = server_->profile();
    Json stored = {{"id", "s-shop"}, {"name", "shop"}, {"db_type", "mysql"}, {"host", p.host},
                   {"port", *p.port},  {"user", p.user},  {"timeout", 5},     {"ssl", {{"mode", "disabled"}}}};
    dv::test::write_file(home_.path() / "sessions.json", Json::array({stored}).dump());
  }
  void TearDown() override {
    if (stopped_) server_->continue_signal();
  }

  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"--profile", "shop", "--strategy", "m1", "--database", "shop", "--target-dir",
                               (home_.path() / "backups").string(), "--sessions-file",
                               (home_.path() / "sessions.json").string(), "--password-env", "SHOP_PW",
                               "--chunk-size", "100"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::vector<std::string> env() const { return dv::test::run_env(home_.path(), {"SHOP_PW=" + server_->password()}); }
  // Stops the server once the dump has read its first rows.
  void stall_mid_dump(BackupChild& child) {
    ASSERT_TRUE(child.wait_err("shop / t1 \u2014 100 rows")) << child.err();
    server_->stop_signal();
    stopped_ = true;
  }

  static dv::test::OwnMariadb* server_;
  dv::test::TempDir home_;
  bool stopped_ = false;
};

dv::test::OwnMariadb* StalledServer::server_ = nullptr;

TEST_F(StalledServer, ARunThatHearsNothingForItsReadTimeoutFails) {
  BackupChild child(args({"--read-timeout", "2"}), env());
  stall_mid_dump(child);
  EXPECT_EQ(child.wait().code, 6) << child.err();
  EXPECT_NE(child.err().rfind("\nYedekleme başarısız: "), std::string::npos) << child.err();
  // The cause in words, beside the client library's.
  EXPECT_NE(child.err().find("Sunucu 2 saniye boyunca yanıt vermedi (okuma zaman aşımı): Lost connection"),
            std::string::npos)
      << child.err();
  EXPECT_EQ(child.out(), "");
}

TEST_F(StalledServer, AStopSignalEndsAReadBlockedOnTheServer) {
  // The default timeout: minutes.
  dv::test::expect_stop_signals_end_stalled_runs(args({}), env(), [&](BackupChild& c) { stall_mid_dump(c); }, [&] {
    server_->continue_signal();
    stopped_ = false;
  });
}

}  // namespace
}  // namespace dv::cli
