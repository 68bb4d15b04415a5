// The SSH session a backup opens on the real OpenSSH server, step by step:
// connect with a host-key check, log in with each method and key format,
// each failure by its kind; then commands on it: input, output held back
// while nobody reads it, the end of the error output, the exit status, and
// the session ended in the middle of a stream.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "db/tunnels/known_hosts.h"
#include "db/tunnels/ssh_client.h"
#include "db/tunnels/ssh_login.h"
#include "support/files.h"
#include "support/free_port.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace dv::db::tunnels {
namespace {

using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BackupSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(port, "DV_SSH_PORT");
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(key, "DV_SSH_KEY");
    DV_SERVER_VALUE(rsa_key, "DV_SSH_RSA_KEY");
    DV_SERVER_VALUE(rsa_pass, "DV_SSH_RSA_KEY_PASSPHRASE");
    DV_SERVER_VALUE(ec_key, "DV_SSH_EC_KEY");
    DV_SERVER_VALUE(known_hosts, "DV_SSH_KNOWN_HOSTS");
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    user_ = user;
    password_ = password;
    key_ = key;
    rsa_key_ = rsa_key;
    rsa_pass_ = rsa_pass;
    ec_key_ = ec_key;
    known_hosts_ = known_hosts;
  }

  SshConfig by_password(std::optional<std::string> password) const {
    return SshConfig{"127.0.0.1", port_, user_, SshAuthMethod::Password, std::move(password), {}, {}};
  }
  SshConfig by_key(std::optional<std::string> path, std::optional<std::string> passphrase = {}) const {
    return SshConfig{"127.0.0.1", port_, user_, SshAuthMethod::PublicKey, {}, std::move(path), std::move(passphrase)};
  }

  HostKeyCheck known_by(const std::string& file) const {
    return [file, port = port_](ssh_key k) { return check_backup_host_key_in(file, "127.0.0.1", port, k); };
  }

  // What one whole attempt ends with: "ok" or the failure's kind and text.
  std::string attempt(const SshConfig& ssh, const HostKeyCheck& check) const {
    auto session = connect_ssh(ssh.host, ssh.port, std::nullopt, check);
    if (!session) return describe(session.error());
    auto login = login_ssh(session->get(), ssh, ssh.user, std::nullopt);
    return login ? "ok" : describe(login.error());
  }
  static std::string describe(const SshLoginError& e) {
    static const char* kinds[] = {"connect", "timed out", "host key", "not configured",
                                  "request failed", "refused", "key unreadable"};
    return fmt::format("{}: {}", kinds[static_cast<int>(e.kind)], e.text);
  }

  std::shared_ptr<SshClient> client() const {
    auto session = connect_ssh("127.0.0.1", port_, std::nullopt, known_by(known_hosts_));
    EXPECT_TRUE(session);
    if (!session) return nullptr;
    auto login = login_ssh(session->get(), by_key(key_), user_, std::nullopt);
    EXPECT_TRUE(login);
    return std::make_shared<SshClient>(std::move(*session), std::nullopt);
  }

  std::uint16_t port_ = 0;
  std::string user_, password_, key_, rsa_key_, rsa_pass_, ec_key_, known_hosts_;
  dv::test::TempDir dir_;
};

std::string run_ok(const std::vector<std::string>& argv) {
  auto r = dv::test::run_process(argv, "");
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
  return r.out;
}

TEST_F(BackupSsh, KnownHostsAsOpenSshWritesThem) {
  const std::string scanned =
      run_ok({"ssh-keyscan", "-t", "ed25519", "-p", std::to_string(port_), "127.0.0.1"});
  ASSERT_NE(scanned.find(fmt::format("[127.0.0.1]:{} ssh-ed25519 ", port_)), std::string::npos) << scanned;
  const auto plain = (dir_.path() / "plain").string();
  dv::test::write_file(plain, scanned);
  EXPECT_EQ(attempt(by_key(key_), known_by(plain)), "ok");

  // Hashed by ssh-keygen -H: no name left in the file, still found.
  const auto hashed = (dir_.path() / "hashed").string();
  dv::test::write_file(hashed, scanned);
  run_ok({"ssh-keygen", "-q", "-H", "-f", hashed});
  const std::string hashed_text = dv::test::read_file(hashed);
  ASSERT_EQ(hashed_text.rfind("|1|", 0), 0u) << hashed_text;
  EXPECT_EQ(hashed_text.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(attempt(by_key(key_), known_by(hashed)), "ok");

  // The bare address is another server's entry; so is another port's.
  const auto bare = (dir_.path() / "bare").string();
  dv::test::write_file(bare, scanned.substr(scanned.find(' ') + 1).insert(0, "127.0.0.1 "));
  EXPECT_EQ(attempt(by_key(key_), known_by(bare)), "host key: Unknown server key");
  const auto other_port = (dir_.path() / "other_port").string();
  dv::test::write_file(other_port, fmt::format("[127.0.0.1]:{}{}", port_ + 1, scanned.substr(scanned.find(' '))));
  run_ok({"ssh-keygen", "-q", "-H", "-f", other_port});
  EXPECT_EQ(attempt(by_key(key_), known_by(other_port)), "host key: Unknown server key");

  // The server's Ed25519 key beside an old RSA key of the name; then a
  // different Ed25519 key for it.
  const auto old_rsa = (dir_.path() / "old_rsa").string();
  run_ok({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", (dir_.path() / "old").string()});
  const std::string rsa_pub = dv::test::read_file(dir_.path() / "old.pub");
  const std::string name = fmt::format("[127.0.0.1]:{} ", port_);
  dv::test::write_file(old_rsa, name + rsa_pub + scanned);
  EXPECT_EQ(attempt(by_key(key_), known_by(old_rsa)), "ok");
  run_ok({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir_.path() / "new").string()});
  dv::test::write_file(old_rsa, scanned + name + dv::test::read_file(dir_.path() / "new.pub"));
  EXPECT_EQ(attempt(by_key(key_), known_by(old_rsa)), "host key: The server key changed at line 2");
}

TEST_F(BackupSsh, KeyFormats) {
  // The RSA key of the server's list in each PEM form, and the EC key in its own.
  const auto dir = dir_.path();
  const auto pkcs8 = (dir / "pkcs8").string();
  std::filesystem::copy_file(rsa_key_, pkcs8);
  ::chmod(pkcs8.c_str(), 0600);
  run_ok({"ssh-keygen", "-q", "-p", "-m", "PKCS8", "-P", rsa_pass_, "-N", "", "-f", pkcs8});
  ASSERT_NE(dv::test::read_file(pkcs8).find("BEGIN PRIVATE KEY"), std::string::npos);
  const auto pkcs8_enc = (dir / "pkcs8_enc").string();
  run_ok({"openssl", "pkcs8", "-topk8", "-in", pkcs8, "-out", pkcs8_enc, "-passout", "pass:ç secret"});
  ASSERT_NE(dv::test::read_file(pkcs8_enc).find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  const auto pkcs1_aes = (dir / "pkcs1_aes").string();
  run_ok({"openssl", "rsa", "-in", pkcs8, "-traditional", "-aes128", "-passout", "pass:aes pass", "-out", pkcs1_aes});
  const std::string pkcs1_text = dv::test::read_file(pkcs1_aes);
  ASSERT_NE(pkcs1_text.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
  ASSERT_NE(pkcs1_text.find("DEK-Info: AES-128-CBC"), std::string::npos);
  ASSERT_NE(dv::test::read_file(ec_key_).find("BEGIN EC PRIVATE KEY"), std::string::npos);

  struct Case {
    SshConfig ssh;
    std::string outcome;
  };
  const Case cases[] = {
      {by_key(key_), "ok"},                     // OpenSSH, Ed25519
      {by_key(rsa_key_, rsa_pass_), "ok"},      // OpenSSH, RSA with a pass phrase
      {by_key(pkcs8), "ok"},                    // PKCS#8
      {by_key(pkcs8_enc, "ç secret"), "ok"},    // PKCS#8 with a pass phrase
      {by_key(pkcs1_aes, "aes pass"), "ok"},    // PKCS#1 under AES-128-CBC
      {by_key(ec_key_), "ok"},                  // SEC1
      {by_key(pkcs1_aes, "wrong"), "key unreadable: anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)"},
      {by_key(rsa_key_), "key unreadable: anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)"},
      {by_key(rsa_key_, ""), "key unreadable: anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)"},
      {by_key((dir / "missing").string()), "key unreadable: No such file or directory (os error 2)"},
      {by_key(dir.string()), "key unreadable: düzenli bir dosya değil"},
      {by_key(""), "not configured: "},
      {by_key(std::nullopt), "not configured: "},
      {by_password(""), "not configured: "},
      {by_password(std::nullopt), "not configured: "},
      {by_password(password_), "ok"},
      {by_password(password_ + "x"), "refused: "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attempt(c.ssh, known_by(known_hosts_)), c.outcome) << c.ssh.key_path.value_or("(password)");
}

TEST_F(BackupSsh, NothingIsSentToAServerOfUnknownKey) {
  // The credentials are not even looked at: an empty password is not what fails.
  const auto empty = (dir_.path() / "empty").string();
  dv::test::write_file(empty, "");
  EXPECT_EQ(attempt(by_password(""), known_by(empty)), "host key: Unknown server key");
  // A refusal of the check's own passes through.
  EXPECT_EQ(attempt(by_password(password_), [](ssh_key) { return dv::Expected<void>(dv::unexpected(std::string("no"))); }),
            "host key: no");
  // Nobody listening.
  const std::uint16_t closed = dv::test::free_loopback_port();
  auto ssh = by_password(password_);
  ssh.port = closed;
  EXPECT_EQ(attempt(ssh, known_by(known_hosts_)), "connect: Connection refused");
}

// Reads the output to its end, waiting as a job does.
std::string read_all(SshExec& e) {
  std::string out;
  for (int i = 0; i < 4000; ++i) {
    auto r = e.read_output(SshExec::kLongestWait);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    if (!r) break;
    EXPECT_LE(r->bytes.size(), SshExec::kOutputChunk);
    out += r->bytes;
    if (r->ended) break;
  }
  return out;
}

SshExec::Exit wait_finished(SshExec& e) {
  for (int i = 0; i < 200; ++i) {
    auto r = e.finished(SshExec::kLongestWait);
    EXPECT_TRUE(r);
    if (!r) break;
    if (*r) return **r;
  }
  ADD_FAILURE() << "the command did not end";
  return {};
}

TEST_F(BackupSsh, CommandsWithInputOutputErrorsAndStatus) {
  auto c = client();
  ASSERT_TRUE(c);
  // Input and its end reach the command; the secret stays off its command line.
  {
    const std::string input = "password=\"a b\\\"c\"\n";
    auto e = c->exec("umask 077; f=$(mktemp); cat > \"$f\"; wc -c < \"$f\"; cat \"$f\"; rm -f \"$f\"");
    e->send_input(input.substr(0, 5));
    e->send_input(input.substr(5), true);
    bool written = false;
    for (int i = 0; i < 40 && !written; ++i) {
      auto w = e->input_written(SshExec::kLongestWait);
      ASSERT_TRUE(w) << w.error().text;
      written = *w;
    }
    EXPECT_TRUE(written);
    auto started = e->started(0ms);
    ASSERT_TRUE(started);
    EXPECT_TRUE(*started);
    EXPECT_EQ(read_all(*e), fmt::format("{}\n{}", input.size(), input));
    auto exit = wait_finished(*e);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(e->error_tail(), "");
  }
  // The status apart from the output; the end of a long error output.
  {
    auto e = c->exec("i=0; while [ $i -lt 400 ]; do printf 'line %03d of the error output\\n' $i >&2; i=$((i+1)); "
                     "done; echo out; exit 7");
    EXPECT_EQ(read_all(*e), "out\n");
    auto exit = wait_finished(*e);
    EXPECT_EQ(exit.status, 7);
    const std::string tail = e->error_tail();
    EXPECT_EQ(tail.size(), SshExec::kErrorTail);
    EXPECT_TRUE(tail.ends_with("line 399 of the error output\n")) << tail.substr(tail.size() - 60);
  }
  // Ended by a signal: no status, the signal's name.
  {
    auto e = c->exec("kill -TERM $$");
    EXPECT_EQ(read_all(*e), "");
    auto exit = wait_finished(*e);
    EXPECT_EQ(exit.status, std::nullopt);
    EXPECT_EQ(exit.signal, "TERM");
  }
  // Commands one after another on the one session, as the probe and the dumps go.
  for (const char* tool : {"sh", "no-such-tool-here"}) {
    auto e = c->exec(fmt::format("which {}", tool));
    const std::string out = read_all(*e);
    EXPECT_EQ(!out.empty(), std::string(tool) == "sh") << out;
  }
  // A silent command: every wait comes back in time, with nothing.
  {
    auto e = c->exec("sleep 3");
    for (int i = 0; i < 3; ++i) {
      const auto began = Clock::now();
      auto r = e->read_output(10s);
      const auto took = Clock::now() - began;
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->bytes.empty());
      EXPECT_FALSE(r->ended);
      EXPECT_GE(took, 200ms);
      EXPECT_LT(took, 600ms);
    }
  }
  c->disconnect();
}

TEST_F(BackupSsh, OutputNobodyReadsHoldsTheCommandBack) {
  auto c = client();
  ASSERT_TRUE(c);
  const std::string marker = fmt::format("/tmp/dv-exec-test-{}-done", ::getpid());
  std::filesystem::remove(marker);
  constexpr std::size_t kTotal = 64 << 20;
  auto e = c->exec(fmt::format("head -c {} /dev/zero | tr '\\0' 'x'; touch {}", kTotal, marker));
  // Far more than the windows and buffers on the way: the command waits.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::size_t got = 0, chunks = 0;
  bool only_x = true;
  for (;;) {
    auto r = e->read_output(SshExec::kLongestWait);
    ASSERT_TRUE(r) << r.error().text;
    got += r->bytes.size();
    chunks += r->bytes.empty() ? 0 : 1;
    only_x = only_x && r->bytes.find_first_not_of('x') == std::string::npos;
    if (r->ended) break;
  }
  EXPECT_EQ(got, kTotal);
  EXPECT_TRUE(only_x);
  EXPECT_GE(chunks, kTotal / SshExec::kOutputChunk);
  EXPECT_EQ(wait_finished(*e).status, 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
}

TEST_F(BackupSsh, SessionEndedInTheMiddleOfAStream) {
  auto c = client();
  ASSERT_TRUE(c);
  const std::string pid_file = fmt::format("/tmp/dv-exec-test-{}-pid", ::getpid());
  std::filesystem::remove(pid_file);
  auto streaming = c->exec(fmt::format("echo $$ > {}; exec cat /dev/zero", pid_file));
  std::size_t got = 0;
  while (got < (4 << 20)) {
    auto r = streaming->read_output(SshExec::kLongestWait);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_FALSE(r->ended);
    got += r->bytes.size();
  }
  // Dropping one command leaves the session to the next.
  {
    auto other = c->exec("exec cat /dev/zero");
    auto r = other->read_output(SshExec::kLongestWait * 4);
    ASSERT_TRUE(r);
  }
  auto echo = c->exec("echo still here");
  EXPECT_EQ(read_all(*echo), "still here\n");

  const std::string pid = dv::test::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  c->disconnect();
  EXPECT_FALSE(c->alive());
  auto r = streaming->read_output(SshExec::kLongestWait);
  if (r) {
    // What was already taken from the session may still come; then the end.
    for (int i = 0; i < 100 && r && !r->bytes.empty(); ++i) r = streaming->read_output(SshExec::kLongestWait);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SshExecFailure::Kind::Io);
  // The server ends the command with the session.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(std::stoi(pid), 0) != 0;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone);
  std::filesystem::remove(pid_file);
  // A command on an ended session fails at once.
  auto late = c->exec("true");
  auto s = late->started(SshExec::kLongestWait);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, SshExecFailure::Kind::Open);
  EXPECT_EQ(running_ssh_sessions(), 0u);
}

}  // namespace
}  // namespace dv::db::tunnels
