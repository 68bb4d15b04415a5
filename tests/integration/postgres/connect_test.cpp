// Sessions of the PostgreSQL engine against the real server: connecting
// (plain and each TLS mode), session ids, the per-database pools and their
// keys, disconnect and ping, and what a returned connection keeps.
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <unistd.h>

#include "db/postgres/pg_statements.h"
#include "postgres_env.h"
#include "profiles/session_config.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::db {
namespace {

using namespace std::chrono_literals;

// Each test, or each round of a looping one, builds its own PgEngine, so its session and pool
// counts start fresh. Sessions are opened with e.open, or with connect_options or connect where
// the error itself is checked, and the handle then goes to queries, ping and disconnect. The
// outcome is read from the engine's counts, from pool objects fetched by session id and database,
// and from what the server reports about its own backends. A second database goes through
// ensure_database before it is queried, since a pool cannot connect to one the server lacks. The
// count is by id, so an ended session gives 0.
std::size_t pools_of(const PgEngine& e, const std::string& session_id) { return e.engine.pool_count(session_id); }

// The server answers for the backend that runs this very query, so the result describes the
// connection that served the call, not others the session may have.
bool encrypted(PgEngine& e, const ConnectionHandle& h) {
  return e.scalar(h, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()") == CellValue(true);
}

TEST(PostgresConnect, PlainConnectReportsVersionAndPinsTheSessionSettings) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto h = e.open(o, "profile-1");
  EXPECT_EQ(h.session_id, "profile-1");
  ASSERT_TRUE(h.server_version);
  // rfind from position 0 can match only at the start, so this is a prefix test. It ties the test
  // to a server of major version 15.
  EXPECT_EQ(h.server_version->rfind("PostgreSQL 15", 0), 0u) << *h.server_version;
  // A time in seconds since the Unix epoch would be near 1.7e9 and fail this bound, so the unit is
  // checked along with the value being set.
  EXPECT_GT(h.connected_at_ms, 1600000000000u);
  EXPECT_FALSE(encrypted(e, h));
  // These settings decide how the server writes times, dates, text and floats, so the same value
  // would come back as different text if one were left to the server's configuration.
  EXPECT_EQ(e.text(h, "SHOW TimeZone"), "UTC");
  EXPECT_EQ(e.text(h, "SHOW DateStyle"), "ISO, MDY");
  EXPECT_EQ(e.text(h, "SHOW client_encoding"), "UTF8");
  EXPECT_EQ(e.text(h, "SHOW extra_float_digits"), "3");
  EXPECT_EQ(e.text(h, "SELECT current_database()::text"), o.database);
}

TEST(PostgresConnect, SessionIdIsTheProfileIdOrAFreshUuid) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto a = e.open(o);
  auto b = e.open(o);
  // The fixed 4 and the [89ab] after it are the version and variant digits of a random UUID.
  // regex_match must cover the whole id, and upper-case hex fails.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.session_id, uuid)) << a.session_id;
  EXPECT_NE(a.session_id, b.session_id);
  auto c = e.open(o, "same");
  auto d = e.open(o, "same");
  EXPECT_EQ(d.session_id, "same");
  // Four opens leave three sessions: a and b have ids of their own, while d took the place of c
  // under "same".
  EXPECT_EQ(e.engine.session_count(), 3u);
  // c was made before d replaced its session, yet it still works because a session is found by its
  // id. For the same reason the disconnect through c ends the session that d names.
  EXPECT_TRUE(e.engine.ping(c));
  EXPECT_TRUE(e.engine.disconnect(c));
  EXPECT_TRUE(e.engine.disconnect(c));  // unknown now: still success
  EXPECT_FALSE(e.engine.ping(c));
  EXPECT_EQ(pools_of(e, "same"), 0u);
  auto gone = e.engine.run_query(c, "SELECT 1", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Oturum bulunamadı: same");
}

TEST(PostgresConnect, FailuresAreConnectionErrorsWithTheClientsTextAndRegisterNothing) {
  DV_POSTGRES_OPTIONS(o);
  struct Case {
    const char* what;
    postgres::PostgresConnectOptions options;
    const char* text;  // part of the message
  };
  // Each variant changes one field of options that otherwise connect, so the failure can come only
  // from that field.
  auto bad_password = o;
  bad_password.password = "wrong";
  auto closed_port = o;
  closed_port.port = 1;
  auto no_database = o;
  no_database.database = "dv_pg_missing";
  const Case cases[] = {
      {"wrong password", bad_password, "password authentication failed for user \"postgres\""},
      {"nothing listens", closed_port, "1 adresinde yanıt veren bir sunucu yok (sunucu çalışmıyor ya da port yanlış olabilir); istemcinin iletisi: connection to server at"},
      {"unknown default database", no_database, "database \"dv_pg_missing\" does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PgEngine e;
    auto r = e.engine.connect_options(c.options, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
    // The engine's prefix must open the message, while the client's text is searched for anywhere
    // in it.
    EXPECT_EQ(r.error().message().rfind("Bağlantı kurulamadı: ", 0), 0u);
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
    EXPECT_EQ(e.engine.session_count(), 0u);
    EXPECT_EQ(pools_of(e, "x"), 0u);
  }
}

// The profile's TLS settings, through the same mapping connect uses.
TEST(PostgresConnect, TlsModesOfTheProfile) {
  DV_POSTGRES_OPTIONS(o);
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  DV_SERVER_VALUE(other_ca, "DV_TLS_OTHER_CA");
  using dv::profiles::SslMode;
  struct Case {
    const char* what;
    std::optional<SslMode> mode;  // none: no ssl block
    bool use_ssl;
    std::optional<std::string> ca;
    std::string host;
    bool connects;
    // Read only for cases that connect; the loop moves on before it for the others.
    bool encrypted;
  };
  // Neighbouring rows isolate one check each. The wrong CA passes under Required and fails under
  // VerifyCa, which shows where the chain starts to matter; host "vm" with the right CA passes
  // under VerifyCa and fails under VerifyFull, which does the same for the name.
  const Case cases[] = {
      {"no block, use_ssl off: preferred", std::nullopt, false, std::nullopt, "127.0.0.1", true, true},
      {"no block, use_ssl on: required, unchecked", std::nullopt, true, std::nullopt, "127.0.0.1", true, true},
      {"disabled wins over use_ssl", SslMode::Disabled, true, std::nullopt, "127.0.0.1", true, false},
      {"preferred: a wrong CA is not consulted", SslMode::Preferred, false, other_ca, "127.0.0.1", true, true},
      {"required: a wrong CA is not consulted", SslMode::Required, false, other_ca, "127.0.0.1", true, true},
      {"verifyca: right CA", SslMode::VerifyCa, false, ca, "127.0.0.1", true, true},
      {"verifyca: host name not checked", SslMode::VerifyCa, false, ca, "vm", true, true},
      {"verifyca: wrong CA", SslMode::VerifyCa, false, other_ca, "127.0.0.1", false, false},
      {"verifyca: the system store does not know the CA", SslMode::VerifyCa, false, std::nullopt, "127.0.0.1", false,
       false},
      {"verifyfull: right CA and name", SslMode::VerifyFull, false, ca, "localhost", true, true},
      {"verifyfull: certificate names another host", SslMode::VerifyFull, false, ca, "vm", false, false},
      {"verifyfull: wrong CA", SslMode::VerifyFull, false, other_ca, "127.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dv::profiles::SessionConfig p;
    p.db_type = dv::profiles::EngineKind::Postgres;
    p.host = c.host;
    p.port = o.port;
    p.user = o.user;
    p.password = o.password;
    p.database = o.database;
    p.timeout = 5;
    p.use_ssl = c.use_ssl;
    // Without a mode the ssl block stays absent and use_ssl decides; once the block is there, its
    // mode decides.
    if (c.mode) {
      p.ssl = dv::profiles::SslConfig{};
      p.ssl->mode = *c.mode;
      p.ssl->ca_path = c.ca;
    }
    PgEngine e;
    auto h = e.engine.connect(p);
    ASSERT_EQ(h.has_value(), c.connects) << (h ? "connected" : h.error().message());
    if (!h) {
      EXPECT_EQ(h.error().kind(), DbErrorKind::Connection);
      continue;
    }
    EXPECT_EQ(encrypted(e, *h), c.encrypted);
  }
}

TEST(PostgresConnect, ALockedClientKeyFailsInsteadOfPromptingForItsPassPhrase) {
  DV_POSTGRES_OPTIONS(o);
  DV_SERVER_VALUE(ca, "DV_TLS_CA");
  DV_SERVER_VALUE(cert, "DV_TLS_CLIENT_CERT");
  DV_SERVER_VALUE(key, "DV_TLS_CLIENT_KEY");
  DV_SERVER_VALUE(enc_key, "DV_TLS_CLIENT_KEY_ENC");
  o.ssl_mode = postgres::PgSslMode::VerifyFull;
  o.host = "localhost";
  o.ca_path = ca;
  // The client refuses a key file others can read: give it a private copy.
  dv::test::TempDir dir;
  // The options carry only the path, so the copy has to exist whenever connect_options runs. The
  // two keys get different names so that neither overwrites the other.
  auto private_copy = [&](const std::string& from, const char* name) {
    const auto to = dir.path() / name;
    dv::test::write_file(to, dv::test::read_file(from));
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to.string();
  };
  o.client_cert_path = cert;
  o.client_key_path = private_copy(key, "client.key");
  PgEngine e;
  // The unlocked key goes first: its success proves the CA, certificate and host name, leaving the
  // pass phrase as the cause of the second failure. The message after << is built only when the
  // check fails, so error() is not called on a success.
  auto plain = e.engine.connect_options(o, "x");
  EXPECT_TRUE(plain) << plain.error().message();
  o.client_key_path = private_copy(enc_key, "client-enc.key");
  const auto start = std::chrono::steady_clock::now();
  auto r = e.engine.connect_options(o, "y");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(PostgresConnect, OnePoolPerDatabaseOpenedOnFirstUse) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto h = e.open(o, "lazy");
  e.ensure_database(h, "dv_pg_other");
  // Creating the database adds no pool to this session; the one counted is the default database's,
  // opened by connect.
  EXPECT_EQ(pools_of(e, "lazy"), 1u);
  EXPECT_EQ(e.text(h, "SELECT current_database()::text", "dv_pg_other"), "dv_pg_other");
  EXPECT_EQ(pools_of(e, "lazy"), 2u);
  EXPECT_TRUE(e.engine.has_pool("lazy", "dv_pg_other"));
  EXPECT_EQ(e.text(h, "SELECT current_database()::text", "dv_pg_other"), "dv_pg_other");
  EXPECT_EQ(pools_of(e, "lazy"), 2u);  // reused
  // A missing name and one made of blanks alone both mean the session's default database, so they
  // reuse its pool and the count stays at 2.
  for (OptText blank : {OptText{}, OptText{""}, OptText{" \t"}}) {
    EXPECT_EQ(e.text(h, "SELECT current_database()::text", blank), o.database);
  }
  EXPECT_EQ(pools_of(e, "lazy"), 2u);
  // A leading blank is part of the name: another database, which does not
  // exist; nothing is stored, so the next call tries again.
  auto r = e.engine.run_query(h, "SELECT 1", std::string(" dv_pg_other"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
  EXPECT_EQ(r.error().message().rfind("Bağlantı kurulamadı: ` dv_pg_other` veritabanına bağlanılamadı: ", 0), 0u)
      << r.error().message();
  EXPECT_EQ(pools_of(e, "lazy"), 2u);
  // Later pools get the session's timeout too (at least 3 s).
  auto pool = e.engine.postgres_pool_for_database("lazy", std::string("dv_pg_other"));
  ASSERT_TRUE(pool);
  EXPECT_EQ((*pool)->pool().settings().acquire_timeout, 5s);
  EXPECT_TRUE(e.engine.disconnect(h));
  EXPECT_EQ(pools_of(e, "lazy"), 0u);
  // The test still holds the pool after the engine has dropped it, which lets it see that
  // disconnect closed the pool and did not merely forget it.
  EXPECT_TRUE((*pool)->pool().is_closed());
}

TEST(PostgresConnect, AcquireTimeoutIsTheProfileTimeoutButAtLeastThreeSeconds) {
  DV_POSTGRES_OPTIONS(o);
  // The expected value is the larger of the timeout and 3 s: 0 and 2 are raised to 3, 3 sits on
  // the limit, and 20 passes through.
  for (auto [timeout, want] : {std::pair{0u, 3s}, {2u, 3s}, {3u, 3s}, {20u, 20s}}) {
    PgEngine e;
    o.timeout_s = timeout;
    auto h = e.open(o, "t");
    auto pool = e.engine.postgres_pool_for_database(h.session_id, std::nullopt);
    ASSERT_TRUE(pool);
    EXPECT_EQ((*pool)->pool().settings().acquire_timeout, want) << timeout;
  }
}

TEST(PostgresConnect, ConnectingAnOpenIdAgainDropsTheEarlierSessionsPools) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto h = e.open(o, "again");
  e.ensure_database(h, "dv_pg_other");
  e.query(h, "SELECT 1", "dv_pg_other");
  EXPECT_EQ(pools_of(e, "again"), 2u);
  // The second connect leaves only its own default pool, so the count falls from 2 to 1. The old
  // handle stays usable, and its next query on dv_pg_other opens that pool anew.
  e.open(o, "again");
  EXPECT_EQ(pools_of(e, "again"), 1u);
  EXPECT_EQ(e.text(h, "SELECT current_database()::text", "dv_pg_other"), "dv_pg_other");
}

TEST(PostgresConnect, PoolKeysOfOneSessionNeverMatchAnothersSession) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto a = e.open(o, "a");
  // This id begins with "a::", so matching session a's pools by that plain prefix would catch this
  // session's pools too.
  auto ab = e.open(o, "a::" + o.database);
  e.ensure_database(a, "dv_pg_other");
  e.query(ab, "SELECT 1", "dv_pg_other");
  // Joined with a bare "::", both pairs would give "a::b::c"; the key must keep the boundary
  // between id and database.
  EXPECT_NE(postgres::postgres_pool_key("a", "b::c"), postgres::postgres_pool_key("a::b", "c"));
  EXPECT_EQ(pools_of(e, "a"), 1u);
  EXPECT_EQ(pools_of(e, ab.session_id), 2u);
  EXPECT_TRUE(e.engine.disconnect(a));
  EXPECT_EQ(pools_of(e, ab.session_id), 2u);
  EXPECT_TRUE(e.engine.ping(ab));
  EXPECT_EQ(e.text(ab, "SELECT current_database()::text", "dv_pg_other"), "dv_pg_other");
}

TEST(PostgresConnect, ClosingABusySessionDoesNotStallOthers) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto busy = e.open(o, "busy");
  auto other = e.open(o, "other");
  auto holder = e.open(o, "holder");
  // The holder takes an advisory lock; the busy session's statement waits on
  // it until the test lets it go.
  const std::string key = std::to_string(::getpid()) + "0" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
  // pg_advisory_lock belongs to the backend, not to a transaction, so the lock outlasts this call
  // and only the same connection can unlock it.
  auto hold = e.engine.execute_batch(holder, {"SELECT pg_advisory_lock(" + key + ")"}, std::nullopt, false);
  ASSERT_TRUE(hold);
  auto holder_pool = e.engine.postgres_pool_for_database("holder", std::nullopt);
  ASSERT_TRUE(holder_pool);
  // The lock belongs to the holder's one pooled connection: keep it on loan.
  auto holder_lease = (*holder_pool)->acquire();
  ASSERT_TRUE(holder_lease);
  // Fetched before disconnect, because afterwards the session id no longer leads to a pool.
  auto pool = e.engine.postgres_pool_for_database(busy.session_id, std::nullopt);
  ASSERT_TRUE(pool);
  const std::string statement = "SELECT pg_advisory_lock(" + key + ")";
  auto slow = std::async(std::launch::async, [&] { return e.engine.run_query(busy, statement, std::nullopt); });
  // The match is on the exact statement text and on waiting for a lock, so neither the holder,
  // which ran the same text but is not waiting, nor this polling query is counted.
  const std::string waiting =
      "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query = '" + statement + "'";
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Disconnecting before the statement is blocked would prove nothing, so the test goes on only
  // once the server reports the wait.
  while (e.scalar(other, waiting) != CellValue(std::int64_t{1})) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the statement never started waiting";
    std::this_thread::sleep_for(10ms);
  }
  auto release = [&] { return pg_run(**holder_lease, "SELECT pg_advisory_unlock(" + key + ")", nullptr, nullptr, false); };

  // disconnect returns while the statement still runs, and the other
  // session answers meanwhile.
  auto closing = std::async(std::launch::async, [&] { return e.engine.disconnect(busy); });
  const bool returned = closing.wait_for(10s) == std::future_status::ready;
  // A future from std::async waits for its thread when destroyed, so leaving the test with the
  // lock still held would hang here instead of failing.
  if (!returned) (void)release();  // the assertion below reports the stall
  ASSERT_TRUE(returned) << "disconnect waited for the running statement";
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(e.text(other, "SELECT 'quick'"), "quick");
  // A zero wait only asks for the state: the statement is still blocked, so disconnect neither
  // cancelled it nor waited for it.
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
  EXPECT_FALSE(e.engine.ping(busy));

  ASSERT_TRUE(release());
  // The statement began before the disconnect and still ends with success; its connection is then
  // closed rather than kept idle.
  auto done = slow.get();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ((*pool)->pool().size(), 0u);  // closed as its lease ended
}

TEST(PostgresConnect, AConnectionTheServerEndedIsReplacedByTheNextCall) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto h = e.open(o, "ended");
  auto admin = e.open(o, "admin");
  const auto pid = std::get<std::int64_t>(e.scalar(h, "SELECT pg_backend_pid()"));
  EXPECT_EQ(e.scalar(admin, "SELECT pg_terminate_backend(" + std::to_string(pid) + ")"), CellValue(true));
  // pg_terminate_backend returns true once the signal is sent, not once the backend is gone. The
  // pause gives it time to end, so that ping meets a dead connection.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(e.engine.ping(h));
  // A different backend pid shows that a new connection was made, not that the old one survived.
  EXPECT_NE(std::get<std::int64_t>(e.scalar(h, "SELECT pg_backend_pid()")), pid);
}

TEST(PostgresConnect, AReturnedConnectionKeepsNoTransactionAndNoChangedSettings) {
  DV_POSTGRES_OPTIONS(o);
  PgEngine e;
  auto h = e.open(o, "returned");
  // The table may be left from an interrupted run, so it is kept if present and then emptied; the
  // count below relies on that.
  e.exec(h, "CREATE TABLE IF NOT EXISTS dv_pg_returned (n int)");
  e.exec(h, "TRUNCATE dv_pg_returned");
  // The pool has one idle connection, so the calls below share it. A
  // caller's BEGIN ends with its call: the insert after it is committed at
  // once, not left in a transaction for the next caller.
  e.exec(h, "BEGIN");
  // Inside one open transaction both calls would return the same id, so different ids show that
  // BEGIN did not outlive its call.
  EXPECT_NE(e.text(h, "SELECT pg_current_xact_id()::text"), e.text(h, "SELECT pg_current_xact_id()::text"));
  e.exec(h, "INSERT INTO dv_pg_returned VALUES (1)");
  // A second session sees only committed rows, so its count of 1 proves the insert was committed.
  auto other = e.open(o, "returned-other");
  EXPECT_EQ(e.scalar(other, "SELECT count(*) FROM dv_pg_returned"), CellValue(std::int64_t{1}));
  // SET lasts as long as the connection, so the next call would read Asia/Tokyo unless the setting
  // were put back between the two.
  e.exec(h, "SET TimeZone = 'Asia/Tokyo'");
  EXPECT_EQ(e.text(h, "SHOW TimeZone"), "UTC");
  e.exec(h, "DROP TABLE dv_pg_returned");
}

}  // namespace
}  // namespace dv::db
