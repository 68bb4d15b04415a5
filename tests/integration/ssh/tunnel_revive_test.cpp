// A session through an SSH tunnel whose link drops (the server's processes
// serving it killed): the query tab that finds its connection lost says
// so, and its next run, like the session's pool, goes through a new SSH
// session behind the same local port, logged in as the first was and with
// the host key checked again. Against an sshd of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"
#include "db/tunnels/ssh_client.h"
#include "integration/mariadb/mariadb_env.h"
#include "integration/postgres/postgres_env.h"
#include "support/own_sshd.h"
#include "support/tab_script.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

// libssh is not instrumented (see ssh_test.cpp).
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }

namespace dv::db {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kLostWords = "Sunucu bu sekmenin bağlantısını kapattı";

// "type base64" of a public key file.
std::string key_of(const std::string& pub_path) {
  std::ifstream in(pub_path);
  std::string line(std::istreambuf_iterator<char>(in), {});
  return line.substr(0, line.find(' ', line.find(' ') + 1));
}

struct Engine {
  const char* name;
  EngineKind kind;
  const char* session_id;  // the backend the tab is on, as SQL
};

const Engine kEngines[] = {
    {"MariaDB", EngineKind::Mysql, "SELECT CONNECTION_ID()"},
    {"PostgreSQL", EngineKind::Postgres, "SELECT pg_backend_pid()"},
};

class TunnelRevive : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    DV_SERVER_VALUE(other_key, "DV_SSH_OTHER_HOST_KEY_PUB");
    if (GetParam().kind == EngineKind::Mysql) {
      DV_MARIADB_PROFILE(p);
      profile_ = p;
    } else {
      DV_POSTGRES_PROFILE(p);
      profile_ = p;
    }
    known_hosts_ = dir_.path().string() + "/known_hosts";
    bracketed_ = "[127.0.0.1]:" + std::to_string(sshd_.port());
    host_key_ = key_of(host_key);
    other_key_ = key_of(other_key);
    know(host_key_);
    profile_.net_type = NetType::SshTunnel;
    profile_.ssh = dv::profiles::SshConfig{"127.0.0.1", sshd_.port(), user, dv::profiles::SshAuthMethod::Password,
                                           password, std::nullopt, std::nullopt};
    manager_.set_tunnel_starters(make_tunnel_starters({known_hosts_, 30s, 3}));
    auto h = manager_.connect(profile_);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
  }
  void TearDown() override {
    if (!handle_.session_id.empty()) (void)manager_.disconnect(handle_);
    for (int i = 0; i < 200 && tunnels::running_ssh_sessions() > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tunnels::running_ssh_sessions(), 0u);
  }
  void know(const std::string& key) { std::ofstream(known_hosts_) << bracketed_ << " " << key << "\n"; }
  // The tab's run of SQL: its one answer as text, or the error it failed with.
  std::string tab(const std::string& sql) {
    const Json r = dv::test::tab_script(manager_, handle_, "t", sql + ";\n", std::nullopt);
    if (r.is_string()) return "error: " + r.get<std::string>();
    if (!r["failed"].is_null()) return "error: " + r["failed"]["error"].get<std::string>();
    return r["results"][0]["result"]["rows"][0][0].dump();
  }
  std::string pool(const std::string& sql) {
    auto r = manager_.run_query(handle_, sql, std::nullopt);
    if (!r) return "error: " + r.error().message();
    if (r->rows.empty() || r->rows[0].empty()) return "no row";
    const auto* n = std::get_if<std::int64_t>(&r->rows[0][0]);
    return n ? std::to_string(*n) : "not a number";
  }
  bool tab_open() { return manager_.query_tabs().state(handle_.session_id, "t").open; }

  dv::test::OwnSshd sshd_;
  dv::test::TempDir dir_;
  std::string known_hosts_, bracketed_, host_key_, other_key_;
  dv::profiles::SessionConfig profile_;
  DbManager manager_;
  ConnectionHandle handle_;
};

// The link drops under an idle tab: the run that finds it says the
// connection was lost and runs nothing; the next opens a new SSH session
// and a new connection, and the pool gets through it too.
TEST_P(TunnelRevive, ATabAndThePoolGoOnThroughANewSshSession) {
  const std::string first = tab(GetParam().session_id);
  ASSERT_EQ(first.rfind("error", 0), std::string::npos) << first;
  ASSERT_EQ(pool("SELECT 1"), "1");

  sshd_.kill_sessions();
  const std::string lost = tab("SELECT 2");
  EXPECT_NE(lost.find(kLostWords), std::string::npos) << lost;
  EXPECT_FALSE(tab_open());

  const std::string second = tab(GetParam().session_id);
  ASSERT_EQ(second.rfind("error", 0), std::string::npos) << second;
  EXPECT_NE(second, first) << "a new connection";
  EXPECT_TRUE(tab_open());
  // The pool's connections went with the link: a failed call at most, then
  // the new session carries it.
  std::string through = pool("SELECT 3");
  if (through != "3") through = pool("SELECT 3");
  EXPECT_EQ(through, "3");
}

// A new SSH session is held to the known-hosts file as the first was: a
// server whose key no longer matches is refused in the check's words, and
// once the file knows it again the tab goes on.
TEST_P(TunnelRevive, TheHostKeyIsCheckedAgainAtEveryNewSession) {
  ASSERT_EQ(tab("SELECT 1"), "1");
  sshd_.kill_sessions();
  know(other_key_);
  const std::string lost = tab("SELECT 2");
  EXPECT_NE(lost.find(kLostWords), std::string::npos) << lost;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string refused = tab("SELECT 3");
    EXPECT_NE(refused.find("SSH tüneli kurulamadı: SSH sunucusuna bağlanılamadı: sunucunun anahtarı (SHA256:"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("bilinen sunucular dosyasındakinden farklı"), std::string::npos) << refused;
    EXPECT_FALSE(tab_open());
  }
  know(host_key_);
  EXPECT_EQ(tab("SELECT 4"), "4");
  EXPECT_EQ(pool("SELECT 5"), "5");
}

INSTANTIATE_TEST_SUITE_P(Engines, TunnelRevive, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& e) { return std::string(e.param.name); });

}  // namespace
}  // namespace dv::db
