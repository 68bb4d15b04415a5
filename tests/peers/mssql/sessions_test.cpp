/*
 * Drives the SQL Server engine's connections from login to disconnect against a scripted peer. A
 * test first sets how the peer behaves (its script, a login refusal, an encryption answer, TLS or
 * silence), then connects with an adjusted profile and compares the result with what the peer
 * recorded. A success yields the handle that later ping, query and disconnect calls need; a
 * failure yields an error whose kind or text is checked. The last test needs no connection, as it
 * only turns host names into pipe paths.
 */
#include <chrono>

#include "db/mssql/mssql_client.h"
#include "peers/mssql/mssql_fixture.h"
#include "support/proc_self.h"

namespace dv::test::tds {
namespace {

using dv::db::DbErrorKind;
using dv::profiles::NetType;
using dv::profiles::SslMode;

TEST_F(MssqlPeerTest, ConnectLogsInReadsTheVersionAndPings) {
  peer.script([](const Request& q) { return q.sql == "SELECT @@VERSION" ? version_reply() : Reply().done(1); });
  auto p = profile();
  // The blanks around the name must be gone by the time the login carries it to the server.
  p.database = "  sales ";
  auto h = engine.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->server_version, "Microsoft SQL Server 2022 (peer)");
  EXPECT_EQ(h->session_id.size(), 36u);
  EXPECT_GT(h->connected_at_ms, 0u);
  EXPECT_EQ(peer.login_user(), "sa");
  EXPECT_EQ(peer.login_database(), "sales");
  EXPECT_EQ(peer.client_encryption(), 2);  // ENCRYPT_NOT_SUP
  EXPECT_TRUE(engine.ping(*h));
  // A program that a library forks and runs does not inherit the connection.
  std::size_t connections = 0;
  // Goes through this process's own TCP sockets and keeps those whose far end is the peer. The
  // count after the loop matters: with no match the flag would not be checked at all, and the test
  // would pass without proof.
  for (const auto& s : dv::test::own_tcp_sockets()) {
    if (s.remote_port != peer.port()) continue;
    ++connections;
    EXPECT_TRUE(s.close_on_exec) << "descriptor " << s.fd;
  }
  EXPECT_EQ(connections, 1u);
  auto reqs = peer.requests();
  // The first request is the version read made by connect, the second the ping.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].rpc);
  EXPECT_EQ(reqs[1].sql, "SELECT 1");
  ASSERT_TRUE(engine.disconnect(*h));
  // The handle still holds its id but no longer names a session, so ping is false and a query
  // fails with session_not_found, which carries that id.
  EXPECT_FALSE(engine.ping(*h));
  EXPECT_TRUE(engine.disconnect(*h));  // an unknown session is no error
  auto q = engine.run_query(*h, "SELECT 1", std::nullopt);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(), dv::db::DbError::session_not_found(h->session_id));
}

TEST_F(MssqlPeerTest, SameProfileIdKeepsOneSessionServedByTheLastConnection) {
  peer.script([](const Request& q) { return q.sql == "SELECT @@VERSION" ? version_reply() : Reply().done(0); });
  auto p = profile();
  p.id = "fixed-id";
  ASSERT_TRUE(engine.connect(p));
  // The second connect takes the first one's place under the same id, so the count stays at 1 and
  // ping has to work on the newer connection.
  auto second = engine.connect(p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->session_id, "fixed-id");
  EXPECT_EQ(engine.session_count(), 1u);
  EXPECT_TRUE(engine.ping(*second));
}

TEST_F(MssqlPeerTest, AFailedVersionProbeStillConnects) {
  // Every statement fails, the version read included; the login itself succeeded, so the connect
  // does too and leaves server_version empty.
  peer.script([](const Request&) { return Reply().error(208, "Invalid object name").done(0, false, false); });
  auto h = engine.connect(profile());
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_FALSE(h->server_version);
}

TEST_F(MssqlPeerTest, RefusedLoginsAreConnectionErrorsWithTheServerText) {
  struct Case {
    std::int32_t number;
    std::string message;
  };
  for (const Case& c : {Case{18456, "Login failed for user 'sa'."},
                        Case{4060, "Cannot open database \"nope\" requested by the login. The login failed."}}) {
    peer.refuse_login(LoginRefusal{c.number, c.message});
    auto h = engine.connect(profile());
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
    const std::string& text = h.error().detail();
    // rfind from position 0 asks for a prefix: the text must begin with the host and port that
    // were tried.
    EXPECT_EQ(text.rfind("127.0.0.1:" + std::to_string(peer.port()) + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // The closing bracket is left out of the search, so more may follow the number.
    EXPECT_NE(text.find("(code: " + std::to_string(c.number)), std::string::npos) << text;
  }
  // A refused login must not leave a session behind.
  EXPECT_EQ(engine.session_count(), 0u);
}

TEST_F(MssqlPeerTest, EncryptionFollowsTheProfileAndTheServersAnswer) {
  struct Case {
    std::optional<SslMode> mode;
    bool use_ssl;
    std::uint8_t answer;  // the server's ENCRYPTION byte
    std::uint8_t sent;    // the client's
    bool connects;
  };
  // ENCRYPT_OFF 0, ENCRYPT_ON 1, ENCRYPT_NOT_SUP 2, ENCRYPT_REQ 3. Every
  // answer but NOT_SUP starts a TLS handshake, which this peer (speaking no
  // TLS on this port) ends.
  const Case cases[] = {
      {std::nullopt, false, 2, 2, true},        // no TLS asked, none offered
      {SslMode::Disabled, true, 2, 2, true},    // the block's mode wins over use_ssl
      {SslMode::Preferred, false, 2, 1, false}, // asked for, and the server has none
      {SslMode::Required, false, 2, 1, false},  // required, the server cannot
      {std::nullopt, true, 2, 1, false},        // use_ssl alone means required
      {SslMode::Disabled, false, 0, 2, false},  // the server would encrypt the login
      {SslMode::Disabled, false, 1, 2, false},
      {SslMode::Disabled, false, 3, 2, false},  // the server requires TLS
      {SslMode::Preferred, false, 0, 1, false},
      {SslMode::Required, false, 3, 1, false},
  };
  for (const Case& c : cases) {
    peer.encryption_answer(c.answer);
    peer.script([](const Request& q) { return q.sql == "SELECT @@VERSION" ? version_reply() : Reply().done(0); });
    auto p = profile();
    p.use_ssl = c.use_ssl;
    // With no mode in the row, no ssl block is set and use_ssl decides alone: false sends 2, true
    // sends 1.
    if (c.mode) p.ssl = dv::profiles::SslConfig{*c.mode, {}, {}, {}, {}};
    auto h = engine.connect(p);
    const std::string what = "answer " + std::to_string(c.answer) + ", sent " + std::to_string(c.sent);
    // Holds for failed connects as well, because the client states its encryption byte before any
    // login or handshake.
    EXPECT_EQ(peer.client_encryption(), c.sent) << what;
    EXPECT_EQ(h.has_value(), c.connects) << what << ": " << (h ? "connected" : h.error().message());
    if (!h) {
      EXPECT_EQ(h.error().kind(), DbErrorKind::Connection) << h.error().message();
      EXPECT_EQ(h.error().detail().find("dravolin_connection"), std::string::npos) << h.error().detail();
      // Asked for and answered "no encryption": the words say so, beside
      // the client library's; a failed handshake does not claim it.
      const bool refused_plain = c.sent == 1 && c.answer == 2;
      EXPECT_EQ(h.error().detail().find(dv::db::mssql::kEncryptionNotOffered) != std::string::npos, refused_plain)
          << what << ": " << h.error().detail();
      if (refused_plain) {
        EXPECT_NE(h.error().detail().find("Adaptive Server connection failed"), std::string::npos) << h.error().detail();
      }
    }
  }
}

TEST_F(MssqlPeerTest, ATlsPeerServesEveryModeItsAnswerAllows) {
  // With TLS spoken, Disabled with answer 0 connects, while the same pair fails in the test above:
  // the handshake that covers the login can now finish.
  peer.speak_tls(true);
  struct Case {
    SslMode mode;
    std::uint8_t answer;
    bool connects;
  };
  const Case cases[] = {
      {SslMode::Required, 1, true},   // all traffic in TLS
      {SslMode::Preferred, 1, true},
      {SslMode::Required, 3, true},
      {SslMode::Disabled, 0, true},   // the login alone in TLS
      {SslMode::Disabled, 3, false},  // TLS required, the client has none
      {SslMode::VerifyFull, 1, false},  // a self-signed certificate
  };
  for (const Case& c : cases) {
    peer.encryption_answer(c.answer);
    peer.script([](const Request& q) { return q.sql == "SELECT @@VERSION" ? version_reply() : Reply().done(0); });
    auto p = profile();
    p.ssl = dv::profiles::SslConfig{c.mode, {}, {}, {}, {}};
    auto h = engine.connect(p);
    const std::string what = "mode " + std::to_string(static_cast<int>(c.mode)) + ", answer " + std::to_string(c.answer);
    ASSERT_EQ(h.has_value(), c.connects) << what << ": " << (h ? "connected" : h.error().message());
    if (h) {
      EXPECT_EQ(h->server_version, "Microsoft SQL Server 2022 (peer)") << what;
      EXPECT_TRUE(engine.ping(*h)) << what;
      EXPECT_EQ(peer.login_user(), "sa");
    } else {
      EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
    }
  }
}

TEST_F(MssqlPeerTest, VerifyingModesRequireTlsAndAHostThatCannotInjectSettings) {
  // The peer speaks no TLS here, so success would mean that a verifying mode had fallen back to a
  // plain connection.
  for (SslMode mode : {SslMode::VerifyCa, SslMode::VerifyFull}) {
    auto p = profile();
    p.ssl = dv::profiles::SslConfig{mode, {}, {}, {}, {}};
    auto h = engine.connect(p);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
  }
  auto p = profile();
  // In line-based configuration text the newline would end the host entry and start a setting of
  // its own, so such a name must be refused before it is used.
  p.host = "127.0.0.1\n\tencryption = off";
  auto h = engine.connect(p);
  ASSERT_FALSE(h);
  EXPECT_NE(h.error().detail().find("geçersiz sunucu adı"), std::string::npos);
  // Covers all three attempts: none of them got as far as sending a statement.
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MssqlPeerTest, PipesAndUnrewrittenTunnelsAreRefused) {
  auto p = profile();
  p.host = ".";
  // With no port set, the messages below show the default, 1433.
  p.port.reset();
  p.net_type = NetType::NamedPipe;
  auto h = engine.connect(p);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
  // Compares the start only; the reason after the last colon is left open. The host "." stands for
  // the default instance's pipe.
  EXPECT_EQ(h.error().detail().rfind(".:1433: named pipe açılamadı (\\\\.\\pipe\\sql\\query): ", 0), 0u)
      << h.error().detail();
  // Only the net type changes, so the text still begins with ".:1433". A tunnel profile that
  // reaches the engine in this form is refused instead of being tried as a direct connection.
  p.net_type = NetType::SshTunnel;
  h = engine.connect(p);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().detail(), ".:1433: SSH tüneli henüz desteklenmiyor (Faz 12)");
}

TEST_F(MssqlPeerTest, ASilentServerTimesOutAfterThreeSecondsAtLeast) {
  peer.silent(true);
  auto p = profile();
  // Zero means neither an immediate failure nor an endless wait: the engine raises it to a minimum
  // of three seconds.
  p.timeout = 0;
  const auto start = std::chrono::steady_clock::now();
  auto h = engine.connect(p);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), DbErrorKind::Timeout) << h.error().message();
  // The lower bound leaves 100 ms for timer inaccuracy below three seconds; the upper one catches
  // a connect that waits far longer than the minimum.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(MssqlPipePath, NamesTheDefaultInstanceANamedOneOrAFullPath) {
  // Blanks are trimmed and letter case is ignored for localhost; an empty host, "." and localhost
  // give the default instance. Another plain word is an instance name, so SQLEXPRESS goes under
  // MSSQL$SQLEXPRESS, and a host that is already a full pipe path is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"", "\\\\.\\pipe\\sql\\query"},
      {" . ", "\\\\.\\pipe\\sql\\query"},
      {"LocalHost", "\\\\.\\pipe\\sql\\query"},
      {"SQLEXPRESS", "\\\\.\\pipe\\MSSQL$SQLEXPRESS\\sql\\query"},
      {" \\\\server\\pipe\\sql\\query ", "\\\\server\\pipe\\sql\\query"},
      {"\\\\.\\pipe\\custom", "\\\\.\\pipe\\custom"},
  };
  for (const auto& [host, path] : cases) EXPECT_EQ(dv::db::mssql::mssql_pipe_path(host), path) << host;
}

}  // namespace
}  // namespace dv::test::tds
