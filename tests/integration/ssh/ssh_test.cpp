// MariaDB sessions through an SSH tunnel to the real OpenSSH server: each
// login method, the host-key check against the known-hosts file, a server
// that forbids forwarding, and the keep-alive giving up on a stopped server.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"
#include "db/tunnels/ssh_client.h"
#include "db/tunnels/ssh_tunnel.h"
#include "integration/mariadb/mariadb_env.h"
#include "integration/postgres/postgres_env.h"
#include "platform/folders/user_folders.h"
#include "platform/process/spawn.h"
#include "support/fifo.h"
#include "support/proc_self.h"
#include "support/temp_dir.h"

// libssh is not instrumented: its reads of freed memory go unseen unless
// freed blocks are overwritten, so that a callback table used after it was
// freed calls nowhere and the test crashes.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }

namespace dv::db {
namespace {

using dv::profiles::SessionConfig;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// "type base64" of a public key file.
std::string key_of(const std::string& pub_path) {
  std::string line = read_file(pub_path);
  const auto second_space = line.find(' ', line.find(' ') + 1);
  return line.substr(0, second_space);
}

bool port_accepts(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

class SshTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(db);
    DV_SERVER_VALUE(port, "DV_SSH_PORT");
    DV_SERVER_VALUE(nofwd_port, "DV_SSH_NOFWD_PORT");
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(key, "DV_SSH_KEY");
    DV_SERVER_VALUE(rsa_key, "DV_SSH_RSA_KEY");
    DV_SERVER_VALUE(rsa_pass, "DV_SSH_RSA_KEY_PASSPHRASE");
    DV_SERVER_VALUE(known_hosts, "DV_SSH_KNOWN_HOSTS");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    DV_SERVER_VALUE(other_key, "DV_SSH_OTHER_HOST_KEY_PUB");
    DV_SERVER_VALUE(config, "DV_SSH_CONFIG");
    db_ = db;
    db_.net_type = NetType::SshTunnel;
    ssh_port_ = static_cast<std::uint16_t>(std::stoi(port));
    nofwd_port_ = static_cast<std::uint16_t>(std::stoi(nofwd_port));
    user_ = user;
    password_ = password;
    key_ = key;
    rsa_key_ = rsa_key;
    rsa_pass_ = rsa_pass;
    known_hosts_ = known_hosts;
    host_key_ = key_of(host_key);
    other_key_ = key_of(other_key);
    config_ = config;
    manager_.set_tunnel_starters(make_tunnel_starters({known_hosts_, 30s, 3}));
  }
  // A session outlives its tunnel until its last relay ends; the process
  // must not exit while one is still being closed.
  void TearDown() override {
    for (int i = 0; i < 200 && tunnels::running_ssh_sessions() > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tunnels::running_ssh_sessions(), 0u);
  }

  SessionConfig by_password(std::string password, std::uint16_t port = 0) const {
    SessionConfig p = db_;
    p.ssh = SshConfig{" 127.0.0.1 ", port ? port : ssh_port_, " " + user_ + " ", SshAuthMethod::Password,
                      std::move(password), std::nullopt, std::nullopt};
    return p;
  }
  SessionConfig by_key(std::string path, std::optional<std::string> passphrase = std::nullopt) const {
    SessionConfig p = db_;
    p.ssh = SshConfig{"127.0.0.1", ssh_port_, user_, SshAuthMethod::PublicKey, std::nullopt, std::move(path),
                      std::move(passphrase)};
    return p;
  }

  SessionConfig db_;
  std::uint16_t ssh_port_ = 0, nofwd_port_ = 0;
  std::string user_, password_, key_, rsa_key_, rsa_pass_, known_hosts_, host_key_, other_key_, config_;
  DbManager manager_;
};

std::string first_text(const QueryResult& r) {
  if (r.rows.empty() || r.rows[0].empty()) return "<no row>";
  if (auto* s = std::get_if<std::string>(&r.rows[0][0])) return *s;
  return "<other>";
}

TEST_F(SshTunnelTest, SessionsThroughTheTunnelWithEachLogin) {
  struct Case {
    const char* what;
    SessionConfig profile;
  };
  const Case cases[] = {
      {"password", by_password(password_)},
      {"key without a pass phrase", by_key(key_)},
      {"RSA key with a pass phrase", by_key(rsa_key_, rsa_pass_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = manager_.connect(c.profile);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->net_type, NetType::SshTunnel);
    ASSERT_TRUE(h->tunnel);
    EXPECT_EQ(h->tunnel->jump_host, "127.0.0.1");
    EXPECT_EQ(h->tunnel->jump_port, ssh_port_);
    EXPECT_FALSE(h->proxy);
    auto r = manager_.run_query(*h, "SELECT CONCAT('via ', 'ssh')", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(first_text(*r), "via ssh");
    // Several engine connections at once: channels of the one SSH session.
    std::vector<std::future<DbResult<QueryResult>>> running;
    for (int i = 0; i < 4; ++i)
      running.push_back(std::async(std::launch::async, [&, i] {
        return manager_.run_query(*h, "SELECT SLEEP(0.3), REPEAT('x', 100000), " + std::to_string(i), std::nullopt);
      }));
    for (auto& f : running) {
      auto one = f.get();
      ASSERT_TRUE(one) << one.error().message();
      EXPECT_EQ(std::get<std::string>(one->rows[0][1]).size(), 100000u);
    }
    const auto local_port = h->tunnel->local_port;
    ASSERT_TRUE(manager_.disconnect(*h));
    EXPECT_FALSE(port_accepts(local_port));  // the listener closed with the session
  }
}

TEST_F(SshTunnelTest, PostgresSessionsThroughTheTunnelWithEachLogin) {
  DV_POSTGRES_PROFILE(pg);
  pg.net_type = NetType::SshTunnel;
  for (const auto& ssh : {by_password(password_).ssh, by_key(key_).ssh, by_key(rsa_key_, rsa_pass_).ssh}) {
    SCOPED_TRACE(ssh->auth_method == SshAuthMethod::Password ? "password" : *ssh->key_path);
    auto p = pg;
    p.ssh = ssh;
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_TRUE(h->tunnel);
    // Long enough to span many channel windows, under TLS when the server offers it.
    auto r = manager_.run_query(*h, "SELECT 'via ' || 'ssh', repeat('x', 3000000)", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(first_text(*r), "via ssh");
    EXPECT_EQ(std::get<std::string>(r->rows[0][1]).size(), 3000000u);
    ASSERT_TRUE(manager_.disconnect(*h));
  }
}

// A large result crosses from the SSH thread to the local socket in
// hand-overs of whole packets or more, not in small slices each costing a
// round trip between the threads (which halved the throughput).
TEST_F(SshTunnelTest, LargeResultCrossesInHandOversOfWholePackets) {
  DV_POSTGRES_PROFILE(pg);
  pg.net_type = NetType::SshTunnel;
  pg.ssh = by_key(key_).ssh;
  pg.ssl = dv::profiles::SslConfig{};  // plain: the server's own packets, not TLS records
  auto h = manager_.connect(pg);
  ASSERT_TRUE(h) << h.error().message();
  const auto before = tunnels::ssh_down_counts();
  auto r = manager_.run_query(*h, "SELECT repeat('x', 1048576) FROM generate_series(1, 32)", std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->rows.size(), 32u);
  const auto after = tunnels::ssh_down_counts();
  const auto bytes = after.bytes - before.bytes, handovers = after.handovers - before.handovers;
  ASSERT_GE(bytes, 32u << 20);
  EXPECT_GE(bytes / handovers, 16384u) << handovers << " hand-overs";
  ASSERT_TRUE(manager_.disconnect(*h));
}

// The program may end while a session still carries data through the tunnel
// (quitting in the middle of a query): the process still ends cleanly, the
// SSH thread never using the crypto library after it was torn down.
TEST_F(SshTunnelTest, ProgramEndingInTheMiddleOfATransferExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DV_POSTGRES_PROFILE(pg);
  pg.net_type = NetType::SshTunnel;
  pg.ssh = by_key(key_).ssh;
  for (int run = 0; run < 3; ++run) {
    EXPECT_EXIT(
        {
          auto h = manager_.connect(pg);
          if (!h) std::_Exit(3);
          std::thread([this, h = *h] {
            (void)manager_.run_query(h, "SELECT repeat('x', 1048576) FROM generate_series(1, 500)", std::nullopt);
          }).detach();
          std::this_thread::sleep_for(300ms);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(SshTunnelTest, RefusedLoginsAndTheirTexts) {
  const std::string missing_key = testing::TempDir() + "/no-such-key";
  dv::test::TempDir dir;
  dv::test::Fifo fifo(dir.path() / "key-fifo");
  // The other host key's private half is a valid key that is not authorized.
  const std::string other_private = config_.substr(0, config_.rfind('/')) + "/other_host_key";
  struct Case {
    const char* what;
    SessionConfig profile;
    DbErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"wrong password", by_password("wrong"), DbErrorKind::Authentication,
       "Kimlik doğrulama başarısız: SSH kullanıcı adı/parola reddedildi"},
      {"a key the server does not know", by_key(other_private), DbErrorKind::Authentication,
       "Kimlik doğrulama başarısız: SSH özel anahtarı reddedildi"},
      {"wrong pass phrase", by_key(rsa_key_, "wrong"), DbErrorKind::SshTunnel,
       "SSH tüneli kurulamadı: Anahtar okunamadı (" + rsa_key_ +
           "): anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)"},
      {"empty pass phrase is a pass phrase", by_key(rsa_key_, ""), DbErrorKind::SshTunnel,
       "SSH tüneli kurulamadı: Anahtar okunamadı (" + rsa_key_ +
           "): anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)"},
      {"missing key file", by_key(missing_key), DbErrorKind::SshTunnel,
       "SSH tüneli kurulamadı: Anahtar okunamadı (" + missing_key + "): " + dv::folders::system_error_text(ENOENT)},
      {"a FIFO for a key", by_key(fifo.path()), DbErrorKind::SshTunnel,
       "SSH tüneli kurulamadı: Anahtar okunamadı (" + fifo.path() + "): düzenli bir dosya değil"},
      {"a relative key path", by_key("id_ed25519"), DbErrorKind::SshTunnel,
       "SSH tüneli kurulamadı: Anahtar okunamadı (id_ed25519): yol mutlak olmalı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = c.profile;
    p.id = "refused";
    auto h = manager_.connect(p);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), c.kind);
    EXPECT_EQ(h.error().message(), c.text);
    EXPECT_FALSE(manager_.lookup_engine_kind("refused"));
  }
  EXPECT_FALSE(fifo.waited()) << "open() waited for a writer";
}

TEST_F(SshTunnelTest, HostKeyMustBeInTheKnownHostsFile) {
  dv::test::TempDir dir;
  const std::string file = dir.path().string() + "/known_hosts";
  const std::string bracketed = "[127.0.0.1]:" + std::to_string(ssh_port_);
  struct Case {
    const char* what;
    std::string contents;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"bracketed host and port", "# comment\n" + bracketed + " " + host_key_ + "\n", ""},
      {"among other hosts", "otherhost " + other_key_ + "\n" + "localhost," + bracketed + " " + host_key_ + "\n", ""},
      {"no file entry for the host", "otherhost " + host_key_ + "\n", "bilinen sunucular dosyasında yok"},
      // A bare name stands for port 22: another server than this port's.
      {"bare host name with the key", "127.0.0.1 " + host_key_ + "\n", "bilinen sunucular dosyasında yok"},
      {"bare host name with another key", "127.0.0.1 " + other_key_ + "\n", "bilinen sunucular dosyasında yok"},
      {"bare entry beside the bracketed one", "127.0.0.1 " + other_key_ + "\n" + bracketed + " " + host_key_ + "\n",
       ""},
      {"empty file", "", "bilinen sunucular dosyasında yok"},
      {"a different key", bracketed + " " + other_key_ + "\n", "bilinen sunucular dosyasındakinden farklı"},
      {"revoked", "@revoked * " + host_key_ + "\n" + bracketed + " " + host_key_ + "\n", "iptal edilmiş"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file, c.contents);
    auto profile = by_password(password_);
    auto started = tunnels::start_ssh_tunnel(profile, {file, 30s, 3});
    if (c.refusal.empty()) {
      ASSERT_TRUE(started) << started.error().message();
      started->stop();
      continue;
    }
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), DbErrorKind::SshTunnel);
    const std::string text = started.error().message();
    EXPECT_EQ(text.rfind("SSH tüneli kurulamadı: SSH sunucusuna bağlanılamadı: sunucunun anahtarı (SHA256:", 0), 0u)
        << text;
    EXPECT_NE(text.find(c.refusal + ": " + file), std::string::npos) << text;
  }
  // A missing file knows no key either.
  auto started = tunnels::start_ssh_tunnel(by_password(password_), {dir.path().string() + "/absent", 30s, 3});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message().find("bilinen sunucular dosyasında yok"), std::string::npos);
}

TEST_F(SshTunnelTest, ServerThatForbidsForwardingFailsTheEnginesConnect) {
  auto p = by_password(password_, nofwd_port_);
  p.id = "nofwd";
  auto h = manager_.connect(p);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), DbErrorKind::Connection) << h.error().message();
  EXPECT_FALSE(manager_.lookup_engine_kind("nofwd"));
}

TEST_F(SshTunnelTest, FailedEngineConnectStopsTheTunnel) {
  std::uint16_t started_port = 0;
  auto real = make_tunnel_starters({known_hosts_, 30s, 3});
  TunnelStarters spy = real;
  spy.start_ssh = [&](const SessionConfig& working) {
    auto t = real.start_ssh(working);
    if (t) started_port = t->local_port;
    return t;
  };
  manager_.set_tunnel_starters(spy);
  auto p = by_password(password_);
  p.password = "not the database password";
  auto h = manager_.connect(p);
  ASSERT_FALSE(h);
  ASSERT_NE(started_port, 0);
  EXPECT_FALSE(port_accepts(started_port));
}

// What is left of SSH sessions in this process: libssh sessions, their
// threads, and connections to the SSH server on PORT.
struct SshRemains {
  std::size_t sessions = 0, threads = 0, connections = 0;
  std::string states;
  bool operator==(const SshRemains& o) const {
    return sessions == o.sessions && threads == o.threads && connections == o.connections;
  }
};

void PrintTo(const SshRemains& r, std::ostream* os) {
  *os << r.sessions << " sessions, " << r.threads << " threads, " << r.connections << " connections" << r.states;
}

SshRemains ssh_remains(std::uint16_t port) {
  SshRemains r{tunnels::running_ssh_sessions(), dv::test::threads_named("dv-ssh-tunnel"), 0, {}};
  for (const auto& s : dv::test::own_tcp_sockets()) {
    if (s.remote_port != port) continue;
    ++r.connections;
    r.states += " " + s.state;
  }
  return r;
}

// Nothing of a session stays behind its disconnect: neither its thread and
// libssh session nor its connection to sshd (which the server closes, and
// which was left in CLOSE-WAIT).
TEST_F(SshTunnelTest, DisconnectLeavesNothingOfTheSession) {
  DV_POSTGRES_PROFILE(pg);
  pg.net_type = NetType::SshTunnel;
  pg.ssh = by_key(key_).ssh;
  const SshRemains none{};
  ASSERT_EQ(ssh_remains(ssh_port_), none) << "before the first session";
  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    auto h = manager_.connect(cycle % 2 ? pg : by_password(password_));
    ASSERT_TRUE(h) << h.error().message();
    auto r = manager_.run_query(*h, "SELECT 'cycle " + std::to_string(cycle) + "'", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(first_text(*r), "cycle " + std::to_string(cycle));
    EXPECT_EQ(ssh_remains(ssh_port_).connections, 1u);
    ASSERT_TRUE(manager_.disconnect(*h));
    EXPECT_EQ(ssh_remains(ssh_port_), none);
  }
}

// A target that takes whatever arrives and throws it away, so that sshd
// keeps consuming and granting window.
class Sink {
 public:
  Sink() : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Sink() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Drain : std::enable_shared_from_this<Drain> {
    explicit Drain(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    void read() {
      socket.async_read_some(boost::asio::buffer(buffer), [self = shared_from_this()](auto ec, std::size_t) {
        if (!ec) self->read();
      });
    }
    boost::asio::ip::tcp::socket socket;
    std::array<char, 65536> buffer;
  };
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      std::make_shared<Drain>(std::move(s))->read();
      accept();
    });
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// A local client that resets its connection in the middle of sending (a
// driver killed, a socket closed with unread data) makes its relay free the
// channel while the server still answers it: libssh keeps such a channel
// until the server's close and runs its callbacks for the window the server
// grants meanwhile. They pointed at the channel entry already freed, and a
// later session's allocations made that a crash on the next connect.
TEST_F(SshTunnelTest, ClientsResettingTheirConnectionsLeaveTheSessionWhole) {
  Sink sink;
  auto profile = by_password(password_);
  profile.host = "127.0.0.1";
  profile.port = sink.port();
  auto started = tunnels::start_ssh_tunnel(profile, {known_hosts_, 30s, 3});
  ASSERT_TRUE(started) << started.error().message();
  boost::asio::io_context io;
  const std::string chunk(256 * 1024, 'x');
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::address_v4::loopback(), started->local_port});
    boost::asio::write(s, boost::asio::buffer(chunk));
    if (i % 2) std::this_thread::sleep_for(20ms);  // some resets while the window comes back
    s.set_option(boost::asio::socket_base::linger(true, 0));
    s.close();  // a reset, not an end of stream
  }
  // The session still carries new connections.
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 3; ++i) {
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::address_v4::loopback(), started->local_port});
    boost::asio::write(s, boost::asio::buffer(chunk));
  }
  auto client = std::static_pointer_cast<tunnels::SshClient>(started->client);
  EXPECT_TRUE(client->alive());
  started->stop();
  EXPECT_EQ(ssh_remains(ssh_port_), SshRemains{});
}

TEST_F(SshTunnelTest, ConnectAndLoginFailures) {
  boost::asio::io_context io;
  // Accepts into its backlog and never says a word.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto closed_port = closed.local_endpoint().port();
  closed.close();

  auto refused = by_password(password_, closed_port);
  auto r = manager_.connect(refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "SSH tüneli kurulamadı: SSH sunucusuna bağlanılamadı: Connection refused");

  auto quiet = by_password(password_, silent.local_endpoint().port());
  quiet.timeout = 1;  // counts as 3 seconds
  const auto began = std::chrono::steady_clock::now();
  auto q = manager_.connect(quiet);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().message(), "Bağlantı zaman aşımına uğradı");
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 6s);
}

// The pids of every descendant of `root`.
std::set<pid_t> descendants(pid_t root) {
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0 || found.count(pid)) continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close_paren = text.rfind(')');
      if (close_paren == std::string::npos) continue;
      char state;
      pid_t ppid = 0;
      if (std::sscanf(text.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && found.count(ppid)) {
        found.insert(pid);
        grew = true;
      }
    }
    closedir(d);
  }
  return found;
}

TEST_F(SshTunnelTest, KeepAliveGivesUpOnAStoppedServer) {
  // A server of the test's own, so that stopping it disturbs nobody else.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto port = probe.local_endpoint().port();
  probe.close();
  const std::string port_option = "Port=" + std::to_string(port);
  auto started_sshd = dv::process::spawn(dv::process::SpawnOptions(
      {"/usr/sbin/sshd", "-D", "-f", config_, "-o", port_option, "-o", "PidFile=none"}));
  ASSERT_TRUE(started_sshd) << started_sshd.error();
  struct Reap {
    dv::process::Child child;
    ~Reap() {
      for (pid_t p : descendants(child.pid())) kill(p, SIGCONT);
      kill(child.pid(), SIGTERM);
      (void)child.wait();
    }
  } reap{std::move(*started_sshd)};
  const pid_t sshd = reap.child.pid();
  for (int i = 0; i < 100 && !port_accepts(port); ++i) std::this_thread::sleep_for(50ms);

  dv::test::TempDir dir;
  const std::string file = dir.path().string() + "/known_hosts";
  write_file(file, "[127.0.0.1]:" + std::to_string(port) + " " + host_key_ + "\n");
  auto started = tunnels::start_ssh_tunnel(by_password(password_, port), {file, 1s, 3});
  ASSERT_TRUE(started) << started.error().message();
  auto client = std::static_pointer_cast<tunnels::SshClient>(started->client);
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(client->alive());  // an answering server keeps the session

  for (pid_t p : descendants(sshd)) kill(p, SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  while (client->alive() && std::chrono::steady_clock::now() - stopped < 10s) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(client->alive());
  // Three unanswered keep-alives, one interval apart (the first may have
  // gone out just before the stop), and then the end.
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, 1900ms);
  started->stop();
}

}  // namespace
}  // namespace dv::db
