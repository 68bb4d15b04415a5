// The MySQL engine against the real MariaDB: connecting (plain and each TLS
// mode), the pool, queries, cell conversion, statements and batches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "profiles/session_config.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "mariadb_env.h"

namespace dv::db {
namespace {

using namespace std::chrono_literals;

// Wraps the engine for calls that should succeed: a failure is recorded with its message and an
// empty value is returned, so a test can read on without checks. Calls that are meant to fail use
// the engine member directly. A new instance starts with no sessions.
struct Engine {
  mysql::MysqlEngine engine;

  ConnectionHandle open(const mysql::MysqlConnectOptions& o, const std::string& id = "") {
    auto h = engine.connect_options(o, id);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    return h ? *h : ConnectionHandle{};
  }
  QueryResult query(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto r = engine.run_query(h, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : QueryResult{};
  }
  ExecResult exec(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto r = engine.execute(h, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? *r : ExecResult{};
  }
  // Reads the first cell of the first row. The answers in angle brackets keep a missing row, a
  // NULL and a value of another type apart from real text.
  std::string text(const ConnectionHandle& h, const std::string& sql) {
    auto r = query(h, sql);
    if (r.rows.empty() || r.rows[0].empty()) return "<no row>";
    if (auto* s = std::get_if<std::string>(&r.rows[0][0])) return *s;
    if (std::holds_alternative<std::monostate>(r.rows[0][0])) return "<null>";
    return "<not text>";
  }
};

// The server reports an empty Ssl_cipher on an unencrypted connection, so an empty result means
// plain. Each row holds the variable's name and then its value, hence column 1.
std::string cipher(Engine& e, const ConnectionHandle& h) {
  auto r = e.query(h, "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  return r.rows.empty() ? "" : std::get<std::string>(r.rows[0][1]);
}

TEST(MariadbConnect, PlainConnectReportsVersionAndSessionId) {
  DV_MARIADB_OPTIONS(o);
  Engine e;
  auto h = e.open(o, "profile-1");
  EXPECT_EQ(h.session_id, "profile-1");
  ASSERT_TRUE(h.server_version);
  EXPECT_NE(h.server_version->find("MariaDB"), std::string::npos);
  // A time in seconds has about ten digits and would fall below this bound, so the check confirms
  // milliseconds.
  EXPECT_GT(h.connected_at_ms, 1600000000000u);
  EXPECT_EQ(cipher(e, h), "");
  // Session settings of every pooled connection.
  EXPECT_EQ(e.text(h, "SELECT @@session.time_zone"), "+00:00");
  const auto mode = e.text(h, "SELECT @@session.sql_mode");
  EXPECT_NE(mode.find("PIPES_AS_CONCAT"), std::string::npos);
  EXPECT_NE(mode.find("NO_ENGINE_SUBSTITUTION"), std::string::npos);
  EXPECT_EQ(e.text(h, "SELECT @@character_set_client"), "utf8mb4");
}

TEST(MariadbConnect, SessionIdIsTheProfileIdOrAFreshUuid) {
  DV_MARIADB_OPTIONS(o);
  Engine e;
  auto a = e.open(o);
  auto b = e.open(o);
  // The pattern of a random UUID: the third group starts with 4 for the version, and the fourth
  // with 8, 9, a or b for the variant.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.session_id, uuid)) << a.session_id;
  EXPECT_TRUE(std::regex_match(b.session_id, uuid)) << b.session_id;
  EXPECT_NE(a.session_id, b.session_id);
  auto c = e.open(o, "same");
  auto d = e.open(o, "same");
  EXPECT_EQ(c.session_id, "same");
  EXPECT_EQ(d.session_id, "same");
  EXPECT_EQ(e.engine.session_count(), 3u);  // the second "same" replaced the first
  // c and d carry the same id, so ending the session through c ends it for d as well.
  EXPECT_TRUE(e.engine.disconnect(c));
  EXPECT_TRUE(e.engine.disconnect(c));  // unknown now: still success
  EXPECT_FALSE(e.engine.ping(c));
  auto gone = e.engine.run_query(c, "SELECT 1", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Oturum bulunamadı: same");
}

TEST(MariadbConnect, WrongPasswordAndUnreachablePortGiveTheClientsText) {
  DV_MARIADB_OPTIONS(o);
  Engine e;
  auto bad = o;
  bad.password = "wrong";
  auto r = e.engine.connect_options(bad, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
  EXPECT_EQ(r.error().message(),
            "Bağlantı kurulamadı: Access denied for user '" + o.user + "'@'127.0.0.1' (using password: YES)");
  auto closed = o;
  // Nothing is expected to listen on port 1, so the connection is refused at once and the client's
  // own error is what gets reported.
  closed.port = 1;
  auto r2 = e.engine.connect_options(closed, "x");
  ASSERT_FALSE(r2);
  // On Linux, 111 is a refused connection and 115 one still in progress. The client may report
  // either, so the pattern takes both.
  EXPECT_TRUE(std::regex_match(r2.error().message(),
                               std::regex("Bağlantı kurulamadı: 127\\.0\\.0\\.1:1 adresinde yanıt veren bir sunucu yok "
                                          "\\(sunucu çalışmıyor ya da port yanlış olabilir\\); istemcinin iletisi: "
                                          "Can't connect to server on '127.0.0.1' \\(11[15]\\)")))
      << r2.error().message();
  // Neither failed attempt may leave a session under the id x.
  EXPECT_EQ(e.engine.session_count(), 0u);
}

TEST(MariadbConnect, TlsModes) {
  DV_MARIADB_OPTIONS(o);
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  DV_SERVER_VALUE(other_ca, "DV_TLS_OTHER_CA");
  DV_SERVER_VALUE(tls_user, "DV_MARIADB_TLS_USER");
  using mysql::MysqlTls;
  // One attempt to connect and its expected outcome; encrypted is not looked at when connects is
  // false. Without a ca, the verifying modes fall back on the system's certificate store.
  struct Case {
    const char* what;
    MysqlTls tls;
    std::string user;
    std::optional<std::string> ca;
    std::string host;
    bool connects;
    bool encrypted;
  };
  // Rows are best read in pairs that differ in one thing. The host vm connects under VerifyCa but
  // not under VerifyFull, so the certificate's name is what fails there. The wrong CA is accepted
  // by Preferred and Required and refused by both verifying modes. The name vm has to resolve to
  // the test server.
  const Case cases[] = {
      {"disabled: plain", MysqlTls::Disabled, o.user, std::nullopt, "127.0.0.1", true, false},
      {"disabled: a REQUIRE SSL user is refused", MysqlTls::Disabled, tls_user, std::nullopt, "127.0.0.1", false, false},
      {"preferred: encrypted, nothing checked", MysqlTls::Preferred, o.user, std::nullopt, "127.0.0.1", true, true},
      {"preferred: a wrong CA is not consulted", MysqlTls::Preferred, o.user, other_ca, "127.0.0.1", true, true},
      {"required: a wrong CA is not consulted", MysqlTls::Required, o.user, other_ca, "127.0.0.1", true, true},
      {"required: REQUIRE SSL user", MysqlTls::Required, tls_user, std::nullopt, "127.0.0.1", true, true},
      {"verifyca: right CA", MysqlTls::VerifyCa, o.user, ca, "127.0.0.1", true, true},
      {"verifyca: host name not checked", MysqlTls::VerifyCa, o.user, ca, "vm", true, true},
      {"verifyca: wrong CA", MysqlTls::VerifyCa, o.user, other_ca, "127.0.0.1", false, false},
      {"verifyca: system store does not know the CA", MysqlTls::VerifyCa, o.user, std::nullopt, "127.0.0.1", false, false},
      {"verifyfull: right CA and name", MysqlTls::VerifyFull, o.user, ca, "localhost", true, true},
      {"verifyfull: certificate names another host", MysqlTls::VerifyFull, o.user, ca, "vm", false, false},
      {"verifyfull: wrong CA", MysqlTls::VerifyFull, o.user, other_ca, "127.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    auto opt = o;
    opt.tls = c.tls;
    opt.user = c.user;
    opt.ca_path = c.ca;
    opt.host = c.host;
    auto h = e.engine.connect_options(opt, "tls");
    // Comparing against the expected outcome also catches a connection that should have been
    // refused, which matters most for the verifying modes.
    ASSERT_EQ(h.has_value(), c.connects) << (h ? "connected" : h.error().message());
    if (!h) {
      EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
      continue;
    }
    EXPECT_EQ(!cipher(e, *h).empty(), c.encrypted);
  }
}

TEST(MariadbConnect, ClientCertificateForX509Users) {
  DV_MARIADB_OPTIONS(o);
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  DV_SERVER_VALUE(cert, "DV_TLS_CLIENT_CERT");
  DV_SERVER_VALUE(key, "DV_TLS_CLIENT_KEY");
  DV_SERVER_VALUE(enc_key, "DV_TLS_CLIENT_KEY_ENC");
  DV_SERVER_VALUE(pass, "DV_TLS_CLIENT_KEY_PASS");
  DV_SERVER_VALUE(x509_user, "DV_MARIADB_X509_USER");
  auto opt = o;
  opt.user = x509_user;
  opt.tls = mysql::MysqlTls::VerifyFull;
  opt.ca_path = ca;
  // The attempts below change one or two options at a time, so each result points to its cause: no
  // certificate, then a plain key, then an encrypted key without its pass phrase, and last the
  // same key with it.
  Engine e;
  EXPECT_FALSE(e.engine.connect_options(opt, "x"));  // no certificate
  opt.client_cert_path = cert;
  opt.client_key_path = key;
  EXPECT_TRUE(e.engine.connect_options(opt, "x"));
  opt.client_key_path = enc_key;
  EXPECT_FALSE(e.engine.connect_options(opt, "x"));  // key locked, no pass phrase
  opt.client_key_passphrase = pass;
  auto h = e.engine.connect_options(opt, "x");
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_FALSE(cipher(e, *h).empty());
}

// One value of a statement run on a connection of its own.
std::string scalar_text(mysql::MysqlConnection& c, const std::string& sql) {
  // Runs on a bare connection, outside the engine and its pools. Integers are turned into text, so
  // a lock function that returns 1 gives the string 1.
  QueryResult r;
  auto ran = mysql::mysql_run_prepared(c, sql, &r);
  EXPECT_TRUE(ran) << sql << ": " << (ran ? "" : ran.error());
  if (r.rows.empty() || r.rows[0].empty()) return "<no row>";
  if (auto* i = std::get_if<std::int64_t>(&r.rows[0][0])) return std::to_string(*i);
  if (auto* t = std::get_if<std::string>(&r.rows[0][0])) return *t;
  return "<other>";
}

TEST(MariadbConnect, ClosingABusySessionDoesNotStallOthers) {
  DV_MARIADB_OPTIONS(o);
  Engine e;
  auto busy = e.open(o, "busy");
  auto other = e.open(o, "other");
  // A connection outside both sessions holds a named lock; the busy
  // session's statement waits on it until the test lets it go.
  auto holder = mysql::MysqlConnection::open(o);
  ASSERT_TRUE(holder) << holder.error();
  // Named locks are shared by the whole server, so the process id and the clock keep runs at the
  // same time from blocking each other.
  const std::string lock = "dv_latch_" + std::to_string(::getpid()) + "_" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // With a timeout of 0 the call does not wait, and 1 means that the lock was obtained.
  ASSERT_EQ(scalar_text(**holder, "SELECT GET_LOCK('" + lock + "', 0)"), "1");
  // Fetched while the session is still registered, so that the pool can be examined after the
  // disconnect.
  auto pool = e.engine.mysql_pool_for_session(busy.session_id);
  ASSERT_TRUE(pool);
  auto slow = std::async(std::launch::async, [&] {
    return e.engine.run_query(busy, "SELECT GET_LOCK('" + lock + "', 60)", std::nullopt);
  });
  // Finds the busy statement by its exact text, with the quotes doubled because it sits inside an
  // SQL string. It must match the statement started above character for character. The query does
  // not count itself, since its own text and state differ.
  const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' AND INFO = "
                              "'SELECT GET_LOCK(''" + lock + "'', 60)'";
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Without this wait the disconnect could come before the statement had started, and the test
  // would prove nothing. The time limit turns a statement that never starts into a failure instead
  // of a hang.
  while (scalar_text(**holder, waiting) != "1") {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the statement never started waiting";
    std::this_thread::sleep_for(10ms);
  }

  // disconnect returns while the statement still runs, and the other
  // session answers meanwhile.
  auto closing = std::async(std::launch::async, [&] { return e.engine.disconnect(busy); });
  const bool returned = closing.wait_for(10s) == std::future_status::ready;
  // The destructor of a future from std::async waits for its task. Releasing the lock first lets
  // both tasks end, so the failing ASSERT below does not sit out the 60-second lock wait.
  if (!returned) scalar_text(**holder, "SELECT RELEASE_LOCK('" + lock + "')");
  ASSERT_TRUE(returned) << "disconnect waited for the running statement";
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(e.text(other, "SELECT 'quick'"), "quick");
  // Must come before the lock is released: it shows that the statement was still waiting when
  // disconnect had already returned.
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
  EXPECT_FALSE(e.engine.ping(busy));

  ASSERT_EQ(scalar_text(**holder, "SELECT RELEASE_LOCK('" + lock + "')"), "1");
  auto done = slow.get();
  ASSERT_TRUE(done) << done.error().message();
  // GET_LOCK returned 1, so the statement got its lock and ended normally although its session had
  // been closed meanwhile.
  EXPECT_EQ(done->rows.at(0).at(0), CellValue(std::int64_t{1}));
  EXPECT_EQ((*pool)->pool().size(), 0u);  // closed as its lease ended
}

TEST(MariadbConnect, WithoutADefaultDatabaseConnectionsKeepTheirs) {
  DV_MARIADB_OPTIONS(o);
  Engine e;
  auto h = e.open(o, "no-default");
  e.exec(h, "CREATE DATABASE IF NOT EXISTS dv_mdb_track_a");
  e.exec(h, "CREATE DATABASE IF NOT EXISTS dv_mdb_track_b");
  auto id_in = [&](OptText db) {
    auto r = e.query(h, "SELECT CONNECTION_ID(), DATABASE()", db);
    const auto& row = r.rows.at(0);
    const auto* name = std::get_if<std::string>(&row[1]);
    return std::make_pair(std::get<std::int64_t>(row[0]), name ? *name : std::string("<none>"));
  };
  // A call that names a database gets the connection already in it: no new
  // connection for every call.
  const auto a = id_in(std::string("dv_mdb_track_a"));
  EXPECT_EQ(a.second, "dv_mdb_track_a");
  // Compares the whole pair, so the connection id has to stay the same as well as the database.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(id_in(std::string("dv_mdb_track_a")), a);
  // A call that names none never gets one an earlier call left elsewhere.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(id_in(std::nullopt).second, "<none>");
  // Another database: a connection switches, or one already there is used.
  EXPECT_EQ(id_in(std::string("dv_mdb_track_b")).second, "dv_mdb_track_b");
  EXPECT_EQ(id_in(std::string("dv_mdb_track_a")).second, "dv_mdb_track_a");
  EXPECT_EQ(id_in(std::nullopt).second, "<none>");
  auto pool = e.engine.mysql_pool_for_session(h.session_id).value();
  // The calls come one after another and leave connections in three states at most: no database,
  // track_a and track_b. A larger pool would mean that idle connections were not being reused.
  EXPECT_LE(pool->pool().size(), 3u);
  e.exec(h, "DROP DATABASE dv_mdb_track_a");
  e.exec(h, "DROP DATABASE dv_mdb_track_b");
}

// Needs no server: it checks how a stored profile turns into the options that the engine connects
// with.
TEST(MariadbConnect, ProfileToConnectionOptions) {
  using dv::profiles::SslMode;
  using mysql::MysqlTls;
  auto base = [] {
    dv::profiles::SessionConfig p;
    p.host = "h";
    p.user = "u";
    return p;
  };
  struct Case {
    const char* what;
    std::optional<SslMode> ssl;  // no ssl block when absent
    bool use_ssl;
    MysqlTls tls;
  };
  // use_ssl counts only when there is no ssl block, giving Preferred when off and Required when
  // on. With a block its mode decides, so Disabled beats use_ssl on and Required holds with
  // use_ssl off.
  const Case cases[] = {
      {"no block, use_ssl off", std::nullopt, false, MysqlTls::Preferred},
      {"no block, use_ssl on", std::nullopt, true, MysqlTls::Required},
      {"disabled wins over use_ssl", SslMode::Disabled, true, MysqlTls::Disabled},
      {"preferred", SslMode::Preferred, true, MysqlTls::Preferred},
      {"required", SslMode::Required, false, MysqlTls::Required},
      {"verifyca", SslMode::VerifyCa, false, MysqlTls::VerifyCa},
      {"verifyfull", SslMode::VerifyFull, false, MysqlTls::VerifyFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = base();
    p.use_ssl = c.use_ssl;
    if (c.ssl) p.ssl = dv::profiles::SslConfig{*c.ssl, "ca", "cert", "key", "pass"};
    const auto o = mysql::mysql_connect_options(p);
    EXPECT_EQ(o.tls, c.tls);
    // The profile sets no port, so the MySQL default is filled in. The CA path and pass phrase
    // come from the ssl block and stay absent without one.
    EXPECT_EQ(o.port, 3306);
    EXPECT_EQ(o.ca_path, c.ssl ? std::optional<std::string>("ca") : std::nullopt);
    EXPECT_EQ(o.client_key_passphrase, c.ssl ? std::optional<std::string>("pass") : std::nullopt);
  }
  auto p = base();
  p.port = 3307;
  p.database = "";
  p.timeout = 20;
  const auto o = mysql::mysql_connect_options(p);
  EXPECT_EQ(o.port, 3307);
  // An empty database name is passed on as an empty string, not turned into an absent value. The
  // password was never set, so it stays absent instead of becoming empty.
  EXPECT_EQ(o.database, "");
  EXPECT_EQ(o.timeout_s, 20u);
  EXPECT_FALSE(o.password);
}

}  // namespace
}  // namespace dv::db
