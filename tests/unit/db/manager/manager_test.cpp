// DbManager without a server: route checks, the registry's maps, forwarding
// by engine kind (an in-memory SQLite session stands in for a registered
// one) and the tunnel handling around the engine's connect.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "profiles/session_config.h"
#include "db/manager/manager.h"
#include "db/manager/unbuilt_engine.h"
#include "db/mysql/mysql_engine.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db {
namespace {

using dv::profiles::SessionConfig;

// Callers set the route, proxy or timeout on the returned copy, since only these few fields are
// filled here and the port is not. The default id "p" is the one the route checks look up
// afterwards. An empty id instead leaves the session id to be made during connect.
SessionConfig profile(EngineKind kind, std::string id = "p") {
  SessionConfig p;
  p.id = std::move(id);
  p.name = "n";
  p.db_type = kind;
  p.host = "127.0.0.1";
  return p;
}

// An id alone is enough for the manager to find a session, so the other fields keep their
// defaults. It serves for unknown sessions and, in the reopening test, for disconnecting a real
// one.
ConnectionHandle handle_of(const std::string& id) {
  ConnectionHandle h;
  h.session_id = id;
  return h;
}

// Each profile is refused with its exact text, and the registry must stay empty after it, so a
// refused connect leaves no half-made session behind.
TEST(DbManagerRoutes, RefusedBeforeAnythingStarts) {
  DbManager m;
  struct Case {
    SessionConfig p;
    std::string text;
  };
  // Named pipes are refused by engine kind: the same net type is accepted for Mssql in the route
  // test further down.
  auto pipe = profile(EngineKind::Postgres);
  pipe.net_type = dv::profiles::NetType::NamedPipe;
  auto ssh_sqlite = profile(EngineKind::Sqlite);
  ssh_sqlite.net_type = dv::profiles::NetType::SshTunnel;
  auto ssh_fb = profile(EngineKind::Interbase);
  ssh_fb.net_type = dv::profiles::NetType::SshTunnel;
  // MySQL may use SSH, so the refusal here comes from the ssh settings that were never filled in,
  // not from the engine kind.
  auto ssh_missing = profile(EngineKind::Mysql);
  ssh_missing.net_type = dv::profiles::NetType::SshTunnel;
  // The proxy host is two spaces rather than an empty string, so the check has to trim before it
  // tests for emptiness.
  auto blank_proxy = profile(EngineKind::Mysql);
  blank_proxy.proxy = dv::profiles::ProxyConfig{dv::profiles::ProxyKind::Socks5, "  ", std::nullopt, std::nullopt, std::nullopt};
  // Copied from the blank proxy case and given a proxy host, so that the target's single space is
  // the only thing left to refuse.
  auto blank_target = blank_proxy;
  blank_target.proxy->host = "proxy";
  blank_target.host = " ";
  const Case cases[] = {
      {pipe, "Bağlantı kurulamadı: Named pipe Postgres sürücüsü için desteklenmiyor (yalnızca MSSQL)"},
      {ssh_sqlite, "Bağlantı kurulamadı: SSH tüneli Sqlite sürücüsü için desteklenmiyor"},
      {ssh_fb, "Bağlantı kurulamadı: SSH tüneli Interbase sürücüsü için desteklenmiyor"},
      {ssh_missing, "SSH tüneli kurulamadı: SSH tüneli yapılandırması eksik (ssh bilgisi verilmeli)"},
      {blank_proxy, "Sürücü hatası: Proxy sunucusu adresi (Host) boş"},
      {blank_target, "Sürücü hatası: Hedef veritabanı sunucusu adresi (Host) boş"},
  };
  for (const auto& c : cases) {
    auto r = m.connect(c.p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.text);
    EXPECT_FALSE(m.lookup_engine_kind("p"));
  }
}

// The calls that return an error name the missing id in the same words, whatever the operation, so
// the page can treat a lost session alike everywhere.
TEST(DbManagerForwarding, UnknownSessions) {
  DbManager m;
  const auto h = handle_of("nope");
  EXPECT_FALSE(m.ping(h));
  EXPECT_EQ(m.run_query(h, "SELECT 1", std::nullopt).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.execute(h, "SELECT 1", std::nullopt).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.list_diagrams(h, "d").error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.call_procedure(h, "d", "p", {}, {}, false).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.disconnect(h).error().message(), "Oturum bulunamadı: nope");
  // Reconnecting and reading the stored profile take the bare id, not a handle.
  EXPECT_EQ(m.reconnect("nope").error().message(), "Oturum bulunamadı: nope");
  EXPECT_FALSE(m.get_session_config("nope"));
}

// Takes one session through its whole life on the real SQLite engine: connect, lookups, forwarded
// calls, disconnect, and the refusal that must follow.
TEST(DbManagerForwarding, RegisteredSqliteSession) {
  DbManager m;
  // With no id in the profile the session still needs one; the handle is expected to carry 36
  // characters, the length of a UUID written with hyphens.
  auto p = profile(EngineKind::Sqlite, "");
  p.database = ":memory:";
  p.proxy = dv::profiles::ProxyConfig{};  // ignored for SQLite
  auto h = m.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->session_id.size(), 36u);
  EXPECT_EQ(h->net_type, NetType::Tcp);
  EXPECT_FALSE(h->proxy);
  EXPECT_EQ(m.lookup_engine_kind(h->session_id).value(), EngineKind::Sqlite);
  // The stored profile has to equal the one passed in, so an id made up for the session must not
  // be written back into it.
  auto stored = m.get_session_config(h->session_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, p);  // the caller's profile, its empty id included
  EXPECT_TRUE(m.ping(*h));
  auto r = m.run_query(*h, "SELECT 1 AS a", std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->rows.size(), 1u);
  // For SQLite a diagram listing is an empty success, while a procedure call is an error; callers
  // must not expect both to be refused alike.
  EXPECT_TRUE(m.list_diagrams(*h, "any").value().empty());
  auto proc = m.call_procedure(*h, "d", "p", {}, {}, false);
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().message(), "Bilinmeyen hata: Procedure çalıştırma şu anda MySQL/MariaDB ile sınırlıdır.");
  ASSERT_TRUE(m.disconnect(*h));
  EXPECT_FALSE(m.lookup_engine_kind(h->session_id));
  EXPECT_FALSE(m.get_session_config(h->session_id));
  // The manager's maps and the engine's own sessions are separate, so both are checked after the
  // disconnect. The cast to a reference throws std::bad_cast if the engine registered for this
  // kind is of another type.
  EXPECT_EQ(dynamic_cast<sqlite::SqliteEngine&>(m.engine(EngineKind::Sqlite)).session_count(), 0u);
  EXPECT_EQ(m.run_query(*h, "SELECT 1", std::nullopt).error().kind(), DbErrorKind::SessionNotFound);
}

// Uses the real MySQL engine behind a fake proxy starter: the starter succeeds, the engine cannot
// connect, and the tunnel already started must be stopped again.
TEST(DbManagerTunnels, HandleReportsTheRouteAndFailuresStopTheTunnel) {
  DbManager m;
  std::atomic<int> started{0}, aborted{0};
  TunnelStarters t;
  // Sees the target already cleaned up: the host has lost its surrounding spaces, and the port is
  // 3306 although the profile names none. The profile's timeout of 1 arrives as a limit of 3
  // seconds.
  t.start_proxy = [&](const SessionConfig& working, const ProxyTarget& target) -> DbResult<ProxyTunnelHandle> {
    EXPECT_FALSE(working.id.empty());  // a tunnelled session gets its id first
    EXPECT_EQ(target.host, "db.example");
    EXPECT_EQ(target.port, 3306);
    EXPECT_EQ(target.time_limit, std::chrono::seconds(3));
    ++started;
    // The abort handle counts stops, and 4321 is the local port the engine will be sent to.
    return ProxyTunnelHandle{AbortHandle([&] { ++aborted; }), 4321, {}};
  };
  m.set_tunnel_starters(t);
  auto p = profile(EngineKind::Mysql, "");
  p.host = " db.example ";
  p.timeout = 1;
  p.proxy = dv::profiles::ProxyConfig{dv::profiles::ProxyKind::Socks5, " px ", std::nullopt, std::nullopt, std::nullopt};
  // Nothing listens on the tunnel's port, so the engine fails: the tunnel
  // is stopped and nothing is registered.
  auto r = m.connect(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
  // One start and one stop: a second stop would be as wrong as none, and both counts are exact for
  // that reason.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(dynamic_cast<mysql::MysqlEngine&>(m.engine(EngineKind::Mysql)).session_count(), 0u);
}

// Answers every connect with the working profile's id and remembers where
// it was sent.
class AcceptingEngine : public UnbuiltEngine {
 public:
  // UnbuiltEngine answers the rest of the interface, so only connect needs a body here. Other
  // calls on this engine come back as its refusals, which the tunnel tests make use of.
  explicit AcceptingEngine(EngineKind k) : UnbuiltEngine(k) {}
  // The three fields hold the last connect only; a later one overwrites them.
  std::string host;
  std::optional<std::uint16_t> port;
  NetType net_type = NetType::Tcp;
  // Receives the manager's working copy of the profile, not the caller's, so what is recorded
  // shows how the manager rewrote the route.
  DbResult<ConnectionHandle> connect(const SessionConfig& working) override {
    host = working.host;
    port = working.port;
    net_type = working.net_type;
    ConnectionHandle h;
    h.session_id = working.id;
    return h;
  }
};

// An engine with none of the capabilities an engine may lack: the manager
// answers each through the interface's default, a refusal in the page's
// words or the plain way.
class PlainEngine final : public AcceptingEngine {
 public:
  using AcceptingEngine::AcceptingEngine;
  // One "database.table" entry per apply_data_changes call, which lets a test prove that a batch
  // came through that method and how often.
  std::vector<std::string> tables_written;
  // Reports one affected row for each change, so a batch of three answers 3, whatever the changes
  // contain.
  DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle&, const std::string& database,
                                             const std::string& table,
                                             const std::vector<DataChange>& changes) override {
    tables_written.push_back(database + "." + table);
    return std::uint64_t{changes.size()};
  }
  // Ignores the SQL and returns three fixed rows that between them hold an integer, a text, a
  // null, a boolean and a double, so that several of the sink's callbacks are exercised.
  DbResult<QueryResult> run_query(const ConnectionHandle&, const std::string&, const OptText&) override {
    QueryResult r;
    r.rows = {{CellValue{std::int64_t{7}}, CellValue{std::string("a")}}, {CellValue{}, CellValue{true}},
              {CellValue{std::int64_t{9}}, CellValue{2.5}}};
    return r;
  }
};

// Writes each value as a word; stops after STOP_AFTER rows.
class WordSink final : public RowValueSink {
 public:
  // The limit counts finished rows, not values.
  explicit WordSink(std::size_t stop_after) : stop_after_(stop_after) {}
  std::string words;
  void null() override { words += "null "; }
  void boolean(bool v) override { words += v ? "true " : "false "; }
  void integer(std::int64_t v) override { words += std::to_string(v) + " "; }
  // The suffixes "u" and "d" and the quotes around text show which callback received a value, so 7
  // as an integer cannot pass for 7 as text or decimal.
  void unsigned_integer(std::uint64_t v) override { words += std::to_string(v) + "u "; }
  // std::to_string prints six decimals, which is why 2.5 is expected as "2.500000".
  void floating(double v) override { words += std::to_string(v) + " "; }
  void decimal(std::string_view v) override { words += std::string(v) + "d "; }
  void text(std::string_view v) override { words += "'" + std::string(v) + "' "; }
  void bytes(std::string_view) override { words += "bytes "; }
  // Returning false asks the reader to stop. The count is raised before the comparison, so with a
  // limit of 1 the first row gives 1 < 1 and ends the reading, while a limit of 10 lets all three
  // rows through.
  bool end_row() override {
    words += "| ";
    return ++rows_ < stop_after_;
  }

 private:
  std::size_t stop_after_;
  std::size_t rows_ = 0;
};

// PlainEngine overrides neither the job connection, the change sets, the job batch nor the value
// reading, so each call reaches the interface's default. Two of them refuse and two fall back on
// methods the engine does have.
TEST(DbManagerForwarding, WhatAnEngineCannotDoIsRefusedOrDoneThePlainWay) {
  DbManager m;
  // The manager takes ownership on the next line; the raw pointer is kept only to read the
  // engine's records and must not be used after the manager drops the engine.
  auto* engine = new PlainEngine(EngineKind::Mssql);
  m.set_engine(EngineKind::Mssql, std::unique_ptr<DbConnection>(engine));
  auto h = m.connect(profile(EngineKind::Mssql, "plain"));
  ASSERT_TRUE(h) << h.error().message();

  auto job = m.open_job_connection(*h, std::nullopt);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "Sürücü hatası: Bu oturum için ayrı bir bağlantı açılamıyor.");

  // Three default-made changes: only their number matters, as it becomes the reported row count.
  const std::vector<DataChange> changes(3);
  auto sets = m.apply_data_change_sets(*h, "d", {{"t", changes}});
  ASSERT_FALSE(sets);
  EXPECT_EQ(sets.error().message(), "Bilinmeyen hata: Bu sürücü birden çok tabloya tek işlemde yazamıyor");

  // A batch is apply_data_changes, told at once and keeping no notes.
  std::unique_ptr<BatchNotes> notes;
  std::vector<std::uint64_t> told;
  // The callback must run exactly once with the whole count, giving {3} and not {1, 1, 1} or
  // running totals, and the notes pointer must still be null afterwards.
  auto batch = m.apply_job_batch(*h, "d", "t", changes, notes, [&](std::uint64_t n) { told.push_back(n); });
  ASSERT_TRUE(batch) << batch.error().message();
  EXPECT_EQ(told, (std::vector<std::uint64_t>{3}));
  EXPECT_FALSE(notes);
  EXPECT_EQ(engine->tables_written, (std::vector<std::string>{"d.t"}));

  // The rows read whole, then handed over value by value until the sink stops.
  struct Case {
    std::size_t stop_after;
    const char* words;
  };
  // A limit of 10 is never reached, so all three rows are written; a limit of 1 cuts the output
  // after "7 'a' | ". Stopping early still counts as success.
  for (const Case& c : {Case{10, "7 'a' | null true | 9 2.500000 | "}, Case{1, "7 'a' | "}}) {
    WordSink sink(c.stop_after);
    auto read = m.run_query_values(*h, "SELECT", std::nullopt, sink);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(sink.words, c.words) << c.stop_after;
  }

  // Every one of them answers an unknown session as the others do.
  const auto gone = handle_of("nope");
  WordSink sink(1);
  EXPECT_EQ(m.open_job_connection(gone, std::nullopt).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.run_query_values(gone, "SELECT", std::nullopt, sink).error().message(), "Oturum bulunamadı: nope");
  // The list of change sets is empty, yet the session is still reported as unknown, so having
  // nothing to write does not hide a missing session.
  EXPECT_EQ(m.apply_data_change_sets(gone, "d", {}).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(m.apply_job_batch(gone, "d", "t", changes, notes, [](std::uint64_t) {}).error().message(),
            "Oturum bulunamadı: nope");
}

// Follows one profile per case through fake starters and checks three views of the route: what the
// handle reports, where the engine was sent and what profile was stored.
TEST(DbManagerTunnels, HandleTellsThePageTheRoute) {
  using dv::profiles::ProxyConfig;
  using dv::profiles::SshConfig;
  struct Case {
    const char* what;
    EngineKind kind;
    NetType net_type;
    std::optional<ProxyConfig> proxy;
    bool ssh;
    // No case expects both: a session runs through one tunnel at a time, and the handle describes
    // the one in use.
    std::optional<ProxyTunnelInfo> want_proxy;
    std::optional<SshTunnelInfo> want_tunnel;
  };
  // A proxy port left out is reported as 1080 for Socks5 and 8080 for Http, a given one as it
  // stands. The last number in each expected value is the local port returned by the starters
  // below, 4321 for the proxy and 5555 for SSH.
  const Case cases[] = {
      {"socks5 without a port", EngineKind::Mysql, NetType::Tcp,
       ProxyConfig{ProxyKind::Socks5, " px ", std::nullopt, std::nullopt, std::nullopt}, false,
       ProxyTunnelInfo{ProxyKind::Socks5, "px", 1080, 4321}, std::nullopt},
      {"http without a port", EngineKind::Mysql, NetType::Tcp,
       ProxyConfig{ProxyKind::Http, "px", std::nullopt, std::nullopt, std::nullopt}, false,
       ProxyTunnelInfo{ProxyKind::Http, "px", 8080, 4321}, std::nullopt},
      {"http with its port", EngineKind::Mysql, NetType::Tcp,
       ProxyConfig{ProxyKind::Http, "px", 3128, std::nullopt, std::nullopt}, false,
       ProxyTunnelInfo{ProxyKind::Http, "px", 3128, 4321}, std::nullopt},
      {"ssh wins over a proxy", EngineKind::Mysql, NetType::SshTunnel,
       ProxyConfig{ProxyKind::Http, "px", std::nullopt, std::nullopt, std::nullopt}, true, std::nullopt,
       SshTunnelInfo{"jump", 2222, 5555}},
      {"a named pipe through a proxy", EngineKind::Mssql, NetType::NamedPipe,
       ProxyConfig{ProxyKind::Socks5, "px", 1081, std::nullopt, std::nullopt}, false,
       ProxyTunnelInfo{ProxyKind::Socks5, "px", 1081, 4321}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DbManager m;
    auto* engine = new AcceptingEngine(c.kind);
    m.set_engine(c.kind, std::unique_ptr<DbConnection>(engine));
    TunnelStarters t;
    // Opens nothing: it hands back a port and an empty abort handle, which is enough because
    // AcceptingEngine never dials the port.
    t.start_proxy = [](const SessionConfig&, const ProxyTarget&) -> DbResult<ProxyTunnelHandle> {
      return ProxyTunnelHandle{AbortHandle(), 4321, {}};
    };
    t.start_ssh = [](const SessionConfig&) -> DbResult<SshTunnelHandle> {
      return SshTunnelHandle{nullptr, AbortHandle(), 5555, {}};
    };
    m.set_tunnel_starters(t);
    auto p = profile(c.kind, "route");
    p.net_type = c.net_type;
    p.proxy = c.proxy;
    // The host has spaces around it while the handle is expected to say "jump", so trimming
    // applies to SSH hosts as well as proxy hosts.
    if (c.ssh) p.ssh = SshConfig{" jump ", 2222, "u", dv::profiles::SshAuthMethod::Password, "pw", {}, {}};
    auto h = m.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    // The handle keeps the net type the user chose even where the engine was given another: the
    // named pipe case reports NamedPipe here and Tcp to the engine.
    EXPECT_EQ(h->net_type, c.net_type);
    EXPECT_EQ(h->proxy, c.want_proxy);
    EXPECT_EQ(h->tunnel, c.want_tunnel);
    // The engine was sent to the tunnel's local end by TCP.
    EXPECT_EQ(engine->host, "127.0.0.1");
    EXPECT_EQ(engine->port, c.ssh ? 5555 : 4321);
    EXPECT_EQ(engine->net_type, NetType::Tcp);
    EXPECT_EQ(m.get_session_config("route"), p);
  }
}

// Connects the same id three times, through a proxy, then SSH, then directly. Each replacement
// must stop the tunnel before it, even when the new route has none of its own.
TEST(DbManagerTunnels, SessionReopenedWithoutATunnelStopsTheOldOne) {
  DbManager m;
  m.set_engine(EngineKind::Mysql, std::make_unique<AcceptingEngine>(EngineKind::Mysql));
  // Separate counters tell which tunnel was stopped, so stopping the wrong one cannot pass
  // unnoticed.
  std::atomic<int> proxy_stops{0}, ssh_stops{0};
  TunnelStarters t;
  t.start_proxy = [&](const SessionConfig&, const ProxyTarget&) -> DbResult<ProxyTunnelHandle> {
    return ProxyTunnelHandle{AbortHandle([&] { ++proxy_stops; }), 4321, {}};
  };
  t.start_ssh = [&](const SessionConfig&) -> DbResult<SshTunnelHandle> {
    return SshTunnelHandle{nullptr, AbortHandle([&] { ++ssh_stops; }), 5555, {}};
  };
  m.set_tunnel_starters(t);
  auto proxied = profile(EngineKind::Mysql, "same");
  proxied.proxy = dv::profiles::ProxyConfig{ProxyKind::Socks5, "px", std::nullopt, std::nullopt, std::nullopt};
  auto tunnelled = profile(EngineKind::Mysql, "same");
  tunnelled.net_type = NetType::SshTunnel;
  tunnelled.ssh = dv::profiles::SshConfig{"jump", 22, "u", dv::profiles::SshAuthMethod::Password, "pw", {}, {}};
  const auto direct = profile(EngineKind::Mysql, "same");

  ASSERT_TRUE(m.connect(proxied));
  ASSERT_TRUE(m.connect(tunnelled));  // the proxy it replaces is stopped
  EXPECT_EQ(proxy_stops, 1);
  // The tunnel just opened must survive the clean-up of the one it replaced.
  EXPECT_EQ(ssh_stops, 0);
  ASSERT_TRUE(m.connect(direct));  // and so is the SSH tunnel
  EXPECT_EQ(ssh_stops, 1);
  // The session is direct by now, so this disconnect has nothing to stop; the unchanged counts
  // show that neither old tunnel is stopped a second time.
  ASSERT_TRUE(m.disconnect(handle_of("same")));
  EXPECT_EQ(proxy_stops, 1);
  EXPECT_EQ(ssh_stops, 1);
}

// Every engine call of a tunnelled session asks its tunnel to stand first:
// one that cannot be opened again answers the call with its own words,
// and the engine is not asked.
TEST(DbManagerTunnels, EveryCallFirstHasTheTunnelOpenedAgain) {
  // The fake tunnel counts how often it is asked to stand and answers by the standing flag, so the
  // test can tell whether a failure came from the tunnel or from the engine behind it.
  DbManager m;
  m.set_engine(EngineKind::Mysql, std::make_unique<AcceptingEngine>(EngineKind::Mysql));
  int revived = 0;
  bool standing = true;
  TunnelStarters t;
  t.start_ssh = [&](const SessionConfig&) -> DbResult<SshTunnelHandle> {
    // The last member is the callback that opens the tunnel again. Success lets the call go on to
    // the engine, while an error is returned to the caller in its place.
    return SshTunnelHandle{nullptr, AbortHandle(), 5555, [&]() -> DbResult<void> {
                             ++revived;
                             if (standing) return {};
                             return db_fail(DbError::ssh_tunnel("SSH sunucusuna bağlanılamadı: Connection refused"));
                           }};
  };
  m.set_tunnel_starters(t);
  auto p = profile(EngineKind::Mysql, "jumped");
  p.net_type = NetType::SshTunnel;
  p.ssh = dv::profiles::SshConfig{"jump", 22, "u", dv::profiles::SshAuthMethod::Password, "pw", {}, {}};
  auto h = m.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(revived, 0) << "a new tunnel stands";

  // AcceptingEngine has no run_query of its own and refuses. A refusal without the word SSH
  // therefore proves that the call got past the tunnel and reached the engine.
  auto engine_says = m.run_query(*h, "SELECT 1", std::nullopt);
  ASSERT_FALSE(engine_says);
  EXPECT_EQ(revived, 1);
  EXPECT_EQ(engine_says.error().message().find("SSH"), std::string::npos) << engine_says.error().message();

  standing = false;
  // With the flag down, the query and the new tab connection each ask the tunnel once, taking the
  // count from 1 to 3.
  auto tunnel_says = m.run_query(*h, "SELECT 1", std::nullopt);
  auto own = m.open_tab_connection(*h, std::nullopt);
  ASSERT_FALSE(tunnel_says);
  ASSERT_FALSE(own);
  EXPECT_EQ(revived, 3);
  for (const auto& said : {tunnel_says.error(), own.error()}) {
    EXPECT_EQ(said.kind(), DbErrorKind::SshTunnel);
    // The callback gave only the part from "SSH sunucusuna" on; the error kind adds the prefix,
    // and it must appear once, not once per layer.
    EXPECT_EQ(said.message(), "SSH tüneli kurulamadı: SSH sunucusuna bağlanılamadı: Connection refused");
  }
  (void)m.disconnect(*h);  // asks no tunnel
  EXPECT_EQ(revived, 3);
}

TEST(DbManagerTunnels, ASessionIsFoundOnlyOnceAllOfItIsInPlace) {
  // A session reopened as another kind: the old tunnel is stopped while the
  // new session is being registered, and what an operation can see then
  // must be one session or the other, never the new kind with the old
  // profile.
  DbManager m;
  m.set_engine(EngineKind::Mysql, std::make_unique<AcceptingEngine>(EngineKind::Mysql));
  m.set_engine(EngineKind::Postgres, std::make_unique<AcceptingEngine>(EngineKind::Postgres));
  // Each entry pairs the kind from the lookup with the kind in the stored profile, both read at
  // the moment the old tunnel is stopped. Either may be empty if the session is not registered
  // just then.
  std::vector<std::pair<std::optional<EngineKind>, std::optional<EngineKind>>> seen;
  TunnelStarters t;
  t.start_proxy = [&](const SessionConfig&, const ProxyTarget&) -> DbResult<ProxyTunnelHandle> {
    // Calls back into the manager from inside the stop. A manager holding a non-recursive registry
    // lock while it stops a tunnel would deadlock here, so the stop has to happen outside that
    // lock.
    return ProxyTunnelHandle{AbortHandle([&] {
                               auto kind = m.lookup_engine_kind("mixed");
                               auto stored = m.get_session_config("mixed");
                               seen.emplace_back(kind ? std::optional(*kind) : std::nullopt,
                                                 stored ? std::optional(stored->db_type) : std::nullopt);
                             }),
                             4321,
                             {}};
  };
  m.set_tunnel_starters(t);
  auto as_mysql = profile(EngineKind::Mysql, "mixed");
  as_mysql.proxy = dv::profiles::ProxyConfig{ProxyKind::Socks5, "px", std::nullopt, std::nullopt, std::nullopt};
  auto as_postgres = as_mysql;
  as_postgres.db_type = EngineKind::Postgres;
  ASSERT_TRUE(m.connect(as_mysql));
  ASSERT_TRUE(m.connect(as_postgres));
  // Only the MySQL session's tunnel has been stopped at this point; the Postgres one is still in
  // use, hence a single entry.
  ASSERT_EQ(seen.size(), 1u);
  // Two equal kinds pass, and so do two empty values, since finding no session yet is allowed.
  // Postgres beside Mysql, or one value without the other, fails.
  EXPECT_EQ(seen[0].first, seen[0].second);
  EXPECT_EQ(m.lookup_engine_kind("mixed").value(), EngineKind::Postgres);
}

// Opens a "pool" through whatever port it is sent to; the first connect
// stops, its pool already in place, until the test lets it return.
class GatedEngine : public UnbuiltEngine {
 public:
  GatedEngine() : UnbuiltEngine(EngineKind::Mysql) {}
  // Guards all the fields below, which the connecting threads and the test thread share.
  std::mutex m;
  std::condition_variable cv;
  // Set by every connect, so it names the port of whichever one entered the engine last.
  std::optional<std::uint16_t> pool_port;
  int connects = 0;
  bool first_inside = false;
  bool open_gate = false;

  DbResult<ConnectionHandle> connect(const SessionConfig& working) override {
    std::unique_lock lock(m);
    // Recorded before the wait, so a second connect let in meanwhile would replace the first one's
    // port; that is the mix-up the test looks for.
    pool_port = working.port;
    if (++connects == 1) {
      first_inside = true;
      // One condition variable serves both directions: here it wakes the test waiting for
      // first_inside, and later the test wakes this thread through open_gate.
      cv.notify_all();
      // Waiting releases the mutex, so a second connect is not held back by this engine. If it
      // waits, it is the manager that makes it wait.
      cv.wait(lock, [&] { return open_gate; });
    }
    ConnectionHandle h;
    h.session_id = working.id;
    return h;
  }
};

// If both connects ran at once, the second could set the pool to port 4002 while the first
// registered last and kept tunnel 4001 running, leaving a pool that leads nowhere. Pool and
// surviving tunnel must belong to the same connect.
TEST(DbManagerTunnels, TwoConnectsOfOneSessionDoNotMixPoolAndTunnel) {
  DbManager m;
  auto* engine = new GatedEngine;
  m.set_engine(EngineKind::Mysql, std::unique_ptr<DbConnection>(engine));
  // Guards next_port and running, as the starter and the stops are called from two connecting
  // threads.
  std::mutex tm;
  std::uint16_t next_port = 4000;
  std::set<std::uint16_t> running;
  TunnelStarters t;
  t.start_proxy = [&](const SessionConfig&, const ProxyTarget&) -> DbResult<ProxyTunnelHandle> {
    std::lock_guard lock(tm);
    const auto port = ++next_port;
    running.insert(port);
    // The port is captured by value so that each stop removes its own entry; by reference it would
    // point at a local that is gone once the starter returns.
    return ProxyTunnelHandle{AbortHandle([&, port] {
                               std::lock_guard l(tm);
                               running.erase(port);
                             }),
                             port,
                             {}};
  };
  m.set_tunnel_starters(t);
  auto p = profile(EngineKind::Mysql, "twice");
  p.proxy = dv::profiles::ProxyConfig{dv::profiles::ProxyKind::Socks5, "px", std::nullopt, std::nullopt, std::nullopt};

  // The async policy forces a separate thread. A deferred call would not start until get(), and
  // the wait for first_inside below would run out.
  auto first = std::async(std::launch::async, [&] { return m.connect(p); });
  {
    std::unique_lock lock(engine->m);
    ASSERT_TRUE(engine->cv.wait_for(lock, std::chrono::seconds(10), [&] { return engine->first_inside; }));
  }
  // The second click: let it run as far as it can while the first is
  // inside the engine (it should wait for the first), then let the first go.
  auto second = std::async(std::launch::async, [&] { return m.connect(p); });
  (void)second.wait_for(std::chrono::milliseconds(300));
  {
    // The flag is changed under the engine's mutex, so the waiting thread cannot check it, miss
    // the change and then sleep through the notification.
    std::lock_guard lock(engine->m);
    engine->open_gate = true;
    engine->cv.notify_all();
  }
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  // The session's pool goes through the one tunnel still running.
  std::lock_guard lock(tm);
  // Starting two tunnels and keeping one means the replaced one was stopped. When the second
  // connect waits its turn, 4001 is removed and both the pool and the set are left with 4002.
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(engine->pool_port, *running.begin());
  EXPECT_EQ(m.get_session_config("twice"), p);
}

// An engine without a batch of its own: execute records what it ran.
class RecordingEngine : public UnbuiltEngine {
 public:
  // Only execute is overridden, so execute_batch runs as the interface's default and calls it once
  // for each statement.
  RecordingEngine() : UnbuiltEngine(EngineKind::Interbase) {}
  std::vector<std::string> ran;
  DbResult<ExecResult> execute(const ConnectionHandle&, const std::string& sql, const OptText&) override {
    // Recorded before the failure check, so a refused statement still appears in the list.
    ran.push_back(sql);
    if (sql == "bad") return db_fail(DbError::query("refused"));
    return ExecResult{1, std::nullopt};
  }
};

// "c" must not run after "bad" fails, and the batch returns that statement's error instead of the
// results gathered so far.
TEST(DefaultBatch, StopsAtTheFirstFailure) {
  RecordingEngine e;
  const auto h = handle_of("s");
  auto r = e.execute_batch(h, {"a", "bad", "c"}, std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: refused");
  EXPECT_EQ(e.ran, (std::vector<std::string>{"a", "bad"}));
  e.ran.clear();
  // An empty batch succeeds with an empty result list and never calls execute.
  auto empty = e.execute_batch(h, {}, std::nullopt, true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(e.ran.empty());
  // One result comes back for each statement, and with the last argument false the batch still
  // goes through execute.
  auto ok = e.execute_batch(h, {"a", "b"}, std::nullopt, false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);
}

}  // namespace
}  // namespace dv::db
