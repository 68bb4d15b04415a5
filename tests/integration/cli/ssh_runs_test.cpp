// dravolin-backup's SSH dump through the test sshd: the built program with
// both passwords from variables, and in process a run whose connection
// will not close.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "db/manager/manager.h"
#include "integration/cli/backup_child.h"
#include "integration/mariadb/mariadb_env.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using dv::test::BackupChild;
using Json = nlohmann::ordered_json;

// Runs the backup program's SSH strategy through a test sshd, once as a child process and once in
// process with a database engine whose close fails. SetUp writes the known_hosts file and the
// stored profile under a temporary home and fills a small database through admin_. Both runs must
// therefore have HOME set to that folder. The passwords are kept out of the profile and reach a
// run through two variables.
class SshRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    DV_SERVER_VALUE(port, "DV_SSH_PORT");
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    db_password_ = *p.password;
    ssh_password_ = password;
    // The backups trust only ~/.ssh/known_hosts.
    const std::string line = dv::test::read_file(host_key);
    // This keeps the first two fields of the public key file: "ssh-ed25519 AAAA me@box" becomes
    // "ssh-ed25519 AAAA". Without a third field the search gives npos and the whole text stays.
    const std::string key = line.substr(0, line.find(' ', line.find(' ') + 1));
    // known_hosts writes a host with a port of its own as [host]:port.
    dv::test::write_file(home_.path() / ".ssh" / "known_hosts", "[127.0.0.1]:" + port + " " + key + "\n");
    Json profile = {{"id", "s-ssh"},    {"name", "ssh"},       {"db_type", "mysql"},
                    {"host", p.host},   {"port", *p.port},     {"user", p.user},
                    {"ssh", {{"host", "127.0.0.1"}, {"port", std::stoi(port)}, {"user", user}, {"auth_method", "password"}}}};
    dv::test::write_file(sessions_, Json::array({profile}).dump());
    // A database of the test's own: other programs make and drop tables in
    // the test database while the dump reads it.
    auto h = admin_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    admin_handle_ = *h;
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the name, so the list below starts with a DROP.
    db_ = "dv_cli_ssh_" + std::to_string(::getpid());
    for (const auto& sql : {"DROP DATABASE IF EXISTS " + db_, "CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4",
                            "CREATE TABLE " + db_ + ".t (id INT PRIMARY KEY)", "INSERT INTO " + db_ + ".t VALUES (1)"}) {
      auto r = admin_.execute(admin_handle_, sql, std::nullopt);
      ASSERT_TRUE(r) << sql << ": " << r.error().message();
    }
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped early; an empty session id means there is no
    // connection to clean up through.
    if (admin_handle_.session_id.empty()) return;
    (void)admin_.execute(admin_handle_, "DROP DATABASE IF EXISTS " + db_, std::nullopt);
    (void)admin_.disconnect(admin_handle_);
  }

  std::vector<std::string> args() const {
    return {"--profile", "ssh", "--strategy", "m2", "--database", db_, "--target-dir", (home_.path() / "out").string(),
            "--sessions-file", sessions_.string(), "--password-env", "DB_PW", "--ssh-password-env", "SSH_PW"};
  }

  dv::db::DbManager admin_;
  dv::db::ConnectionHandle admin_handle_;
  dv::test::TempDir home_;
  // Initialised from home_, so home_ must stay declared before it.
  fs::path sessions_ = home_.path() / "sessions.json";
  std::string db_, db_password_, ssh_password_;
};

TEST_F(SshRuns, TheSshDumpWithPasswordsFromVariablesExitsWith0) {
  auto env = dv::test::sanitizer_env();
  for (std::string e : {std::string("PATH=/usr/bin:/bin"), "HOME=" + home_.path().string(), "DB_PW=" + db_password_,
                        "SSH_PW=" + ssh_password_})
    env.push_back(e);
  BackupChild child(args(), env);
  ASSERT_EQ(child.wait().code, 0) << child.err();
  std::smatch m;
  const std::string out = child.out();
  // args() sets no compression, and the file is expected to end in .sql.gz.
  ASSERT_TRUE(std::regex_match(out, m, std::regex("BAŞARILI (.+\\.sql\\.gz) \\| ([0-9]+) bayt \\| SHA-256 [0-9a-f]{64}\n")))
      << out;
  EXPECT_EQ(fs::file_size(m[1].str()), std::stoull(m[2]));
  const std::string err = child.err();
  for (const auto& secret : {db_password_, ssh_password_}) {
    EXPECT_EQ(err.find(secret), std::string::npos);
    EXPECT_EQ(out.find(secret), std::string::npos);
  }
}

TEST_F(SshRuns, ABackupWhoseConnectionWillNotCloseExitsWith7) {
  // The run shares this process's environment, so HOME has to be changed here for it to find the
  // known_hosts file.
  setenv("HOME", home_.path().c_str(), 1);
  dv::db::DbManager manager;
  auto engine = std::make_unique<dv::test::ServerlessMysql>();
  // The failure is set before the engine moves into the manager, as the pointer is empty
  // afterwards.
  engine->close_failure = dv::db::DbError::connection("kapatılamadı");
  manager.set_engine(dv::db::EngineKind::Mysql, std::move(engine));
  dv::test::ManualStop stop;
  const auto r = dv::test::run_cli_here(args(), {{"DB_PW", db_password_}, {"SSH_PW", ssh_password_}}, manager, stop);
  // The backup is complete but the close failed, so the code is neither 0 nor that of a failed
  // dump, and the result line opens with other words than BAŞARILI.
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("YEDEK TAMAMLANDI .+\\.sql\\.gz \\| [0-9]+ bayt \\| SHA-256 [0-9a-f]{64}\n")))
      << r.out;
  // The connection error puts its own prefix before the text given above: "kapatılamadı" comes out
  // as "Bağlantı kurulamadı: kapatılamadı".
  EXPECT_TRUE(r.err.ends_with("Yedek tamamlandı ancak bağlantı kapatılamadı: Bağlantı kurulamadı: kapatılamadı\n"))
      << r.err;
}

}  // namespace
}  // namespace dv::cli
