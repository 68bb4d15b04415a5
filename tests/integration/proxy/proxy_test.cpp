// MariaDB sessions through the real SOCKS5 (dante) and HTTP CONNECT
// (tinyproxy) proxies, and what each relay makes of the proxies' refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"
#include "db/tunnels/proxy_tunnel.h"
#include "profiles/session_config.h"
#include "integration/mariadb/mariadb_env.h"
#include "integration/postgres/postgres_env.h"

namespace dv::db {
namespace {

using dv::profiles::ProxyConfig;
using dv::profiles::ProxyKind;
using dv::profiles::SessionConfig;
using namespace std::chrono_literals;

// Where the proxies listen and what they accept. There are two dante ports because one lets
// clients in without a login and the other asks for a user name and password.
struct Proxies {
  std::uint16_t dante = 0, dante_auth = 0, tinyproxy = 0;
  std::string socks_user, socks_password, http_user, http_password;
};

// Holds a direct MariaDB profile, the proxies' details and a manager able to open tunnels. Tests
// derive their own profiles from db_ with through, so db_ itself stays without a change.
class ProxyTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(db);
    DV_SERVER_VALUE(dante, "DV_DANTE_PORT");
    DV_SERVER_VALUE(dante_auth, "DV_DANTE_AUTH_PORT");
    DV_SERVER_VALUE(socks_user, "DV_DANTE_USER");
    DV_SERVER_VALUE(socks_password, "DV_DANTE_PASSWORD");
    DV_SERVER_VALUE(tinyproxy, "DV_TINYPROXY_PORT");
    DV_SERVER_VALUE(http_user, "DV_TINYPROXY_USER");
    DV_SERVER_VALUE(http_password, "DV_TINYPROXY_PASSWORD");
    db_ = db;
    // The values are matched to the members of Proxies by position. The four strings share a type,
    // so a changed order there would still compile and mix up the credentials. stoi throws if a
    // port isn't a number.
    px_ = {static_cast<std::uint16_t>(std::stoi(dante)), static_cast<std::uint16_t>(std::stoi(dante_auth)),
           static_cast<std::uint16_t>(std::stoi(tinyproxy)), socks_user, socks_password, http_user, http_password};
    // Installed before a test connects, since its profiles ask for a tunnel.
    manager_.set_tunnel_starters(make_tunnel_starters());
  }

  // Copies the direct profile and adds a proxy on the loopback address. Leaving out user and
  // password keeps them unset, which is not the same as empty text; the refusal cases use this to
  // offer no login.
  SessionConfig through(ProxyKind kind, std::uint16_t port, std::optional<std::string> user = std::nullopt,
                        std::optional<std::string> password = std::nullopt) const {
    SessionConfig p = db_;
    p.proxy = ProxyConfig{kind, "127.0.0.1", port, std::move(user), std::move(password)};
    return p;
  }

  SessionConfig db_;
  Proxies px_;
  DbManager manager_;
};

// Turns the first cell into text for comparing. The bracketed results keep an empty answer apart
// from a cell of another type, so a failed comparison shows which one it was.
std::string first_text(const QueryResult& r) {
  if (r.rows.empty() || r.rows[0].empty()) return "<no row>";
  if (auto* s = std::get_if<std::string>(&r.rows[0][0])) return *s;
  if (auto* i = std::get_if<std::int64_t>(&r.rows[0][0])) return std::to_string(*i);
  return "<other>";
}

TEST_F(ProxyTunnelTest, SessionsThroughEachProxy) {
  struct Case {
    const char* what;
    SessionConfig profile;
  };
  const Case cases[] = {
      {"SOCKS5 without authentication", through(ProxyKind::Socks5, px_.dante)},
      {"SOCKS5 with user name and password", through(ProxyKind::Socks5, px_.dante_auth, px_.socks_user, px_.socks_password)},
      {"HTTP CONNECT with Basic authentication",
       through(ProxyKind::Http, px_.tinyproxy, px_.http_user, px_.http_password)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = manager_.connect(c.profile);
    ASSERT_TRUE(h) << h.error().message();
    // Checked with ASSERT because the next lines read through this optional.
    ASSERT_TRUE(h->proxy);
    EXPECT_EQ(h->proxy->kind, c.profile.proxy->kind);
    EXPECT_EQ(h->proxy->proxy_port, *c.profile.proxy->port);
    // Zero would mean that no local port was opened for the relay.
    EXPECT_NE(h->proxy->local_port, 0);
    // The server has to join the two parts, so the expected text can't be a mere echo of the SQL.
    auto r = manager_.run_query(*h, "SELECT CONCAT('via ', 'proxy')", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(first_text(*r), "via proxy");
    // Several engine connections at once: one relay each.
    std::vector<std::future<DbResult<QueryResult>>> running;
    // The half-second-scale sleeps make the four queries overlap on one session. i is captured by
    // value because the loop changes it while the tasks run; the references stay valid because
    // each future is collected inside this iteration.
    for (int i = 0; i < 4; ++i)
      running.push_back(std::async(std::launch::async, [&, i] {
        return manager_.run_query(*h, "SELECT SLEEP(0.3), " + std::to_string(i), std::nullopt);
      }));
    // Every query is finished before the session is disconnected below.
    for (auto& f : running) {
      auto one = f.get();
      EXPECT_TRUE(one) << one.error().message();
    }
    ASSERT_TRUE(manager_.disconnect(*h));
    // The manager forgets the session on disconnect, so its id no longer leads to an engine.
    EXPECT_FALSE(manager_.lookup_engine_kind(h->session_id));
  }
}

// The same two proxy protocols carry a different database protocol here: the profile is
// PostgreSQL's, and only its proxy is set.
TEST_F(ProxyTunnelTest, PostgresSessionsThroughEachProxy) {
  DV_POSTGRES_PROFILE(pg);
  const ProxyConfig proxies[] = {
      {ProxyKind::Socks5, "127.0.0.1", px_.dante_auth, px_.socks_user, px_.socks_password},
      {ProxyKind::Http, "127.0.0.1", px_.tinyproxy, px_.http_user, px_.http_password},
  };
  for (const auto& proxy : proxies) {
    auto p = pg;
    p.proxy = proxy;
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_TRUE(h->proxy);
    auto r = manager_.run_query(*h, "SELECT 'via ' || 'proxy'", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(first_text(*r), "via proxy");
    ASSERT_TRUE(manager_.disconnect(*h));
  }
}

TEST_F(ProxyTunnelTest, TransferLongerThanTheTimeLimitIsNotCut) {
  auto p = through(ProxyKind::Socks5, px_.dante);
  p.timeout = 0;  // a 3-second limit for connecting and the handshake
  auto h = manager_.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  // The connection stays silent for 4 seconds, longer than the 3-second limit. If the limit also
  // covered the time after the handshake, the relay would cut the connection before the row came
  // back.
  auto r = manager_.run_query(*h, "SELECT SLEEP(4), 'done'", std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(manager_.disconnect(*h));
}

// The engine sees only its connection closed; the user is told what the
// proxy answered, its status line for an HTTP proxy.
TEST_F(ProxyTunnelTest, ARefusalReachesTheUserAsTheProxysAnswer) {
  struct Case {
    SessionConfig profile;
    std::string told;
  };
  // The login is correct here, so the refusal comes from the target address alone.
  SessionConfig filtered = through(ProxyKind::Http, px_.tinyproxy, px_.http_user, px_.http_password);
  filtered.host = "127.0.0.2";  // outside the proxy's filter
  // Two logins are missing, two are wrong and one target is filtered. A 407 answer has a message
  // of its own, while the other HTTP refusals quote the proxy's status line, 401 or 403.
  const Case refused[] = {
      {through(ProxyKind::Socks5, px_.dante_auth), "SOCKS5 sunucusu kabul edilebilir bir kimlik doğrulama yöntemi bulamadı"},
      {through(ProxyKind::Socks5, px_.dante_auth, px_.socks_user, "wrong"), "SOCKS5 kimlik doğrulaması reddedildi"},
      {through(ProxyKind::Http, px_.tinyproxy),
       "HTTP Proxy kimlik doğrulaması gerektiriyor (407 Proxy Authentication Required)"},
      {through(ProxyKind::Http, px_.tinyproxy, px_.http_user, "wrong"), "HTTP CONNECT başarısız oldu: HTTP/1.0 401 Unauthorized"},
      {filtered, "HTTP CONNECT başarısız oldu: HTTP/1.1 403 Filtered"},
  };
  for (auto c : refused) {
    SCOPED_TRACE(c.told);
    // A known id lets the lookups below ask for this very session.
    c.profile.id = "refused";
    auto h = manager_.connect(c.profile);
    // The error may be read only when there is no handle, hence ASSERT.
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), DbErrorKind::ProxyTunnel);
    EXPECT_EQ(h.error().message(), "Proxy tüneli kurulamadı: " + c.told);
    // A refused connect leaves neither an engine nor a stored profile under its id.
    EXPECT_FALSE(manager_.lookup_engine_kind("refused"));
    EXPECT_FALSE(manager_.get_session_config("refused"));
  }
}

// What one relay reports of its handshake with a real proxy, for a raw
// local connection.
std::string relay_outcome(tunnels::ProxyRoute route) {
  // The promise and the flag are shared with the callback, which may be held by the relay beyond
  // this scope.
  auto told = std::make_shared<std::promise<std::string>>();
  auto once = std::make_shared<std::once_flag>();
  // Only the first report counts; setting a promise a second time would throw.
  route.on_handshake = [told, once](const std::string& s) { std::call_once(*once, [&] { told->set_value(s); }); };
  auto tunnel = tunnels::start_proxy_tunnel(std::move(route));
  if (!tunnel) return "start failed: " + tunnel.error().message();
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::address_v4::loopback(), tunnel->local_port});
  // It doesn't matter if the outcome came in before this line, since the promise keeps it.
  auto f = told->get_future();
  // Ten seconds leave room for the 5-second limit the test sets on its routes, so a handshake that
  // runs out of time can still be reported.
  const bool ready = f.wait_for(10s) == std::future_status::ready;
  tunnel->stop();
  // An empty text means the handshake passed. The two texts made here, for a failed start and for
  // silence, can't be taken for it.
  return ready ? f.get() : "no outcome";
}

TEST_F(ProxyTunnelTest, RelayOutcomesOfRealRefusals) {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port. Closing the acceptor leaves a port number with no
  // listener, so a connection to it on this machine is refused.
  boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto closed_port = closed.local_endpoint().port();
  closed.close();
  struct Case {
    const char* what;
    ProxyConfig proxy;
    std::uint16_t target_port;
    std::string outcome;
  };
  const Case cases[] = {
      {"SOCKS5 passes", {ProxyKind::Socks5, "127.0.0.1", px_.dante, {}, {}}, *db_.port, ""},
      {"no method in common", {ProxyKind::Socks5, "127.0.0.1", px_.dante_auth, {}, {}}, *db_.port,
       "SOCKS5 sunucusu kabul edilebilir bir kimlik doğrulama yöntemi bulamadı"},
      {"wrong SOCKS5 password", {ProxyKind::Socks5, "127.0.0.1", px_.dante_auth, px_.socks_user, "wrong"}, *db_.port,
       "SOCKS5 kimlik doğrulaması reddedildi"},
      {"SOCKS5 target refuses", {ProxyKind::Socks5, "127.0.0.1", px_.dante, {}, {}}, closed_port,
       "SOCKS5 bağlantı başarısız: Bağlantı reddedildi (kod 0x5)"},
      {"HTTP passes", {ProxyKind::Http, "127.0.0.1", px_.tinyproxy, px_.http_user, px_.http_password}, *db_.port, ""},
      {"HTTP without credentials", {ProxyKind::Http, "127.0.0.1", px_.tinyproxy, {}, {}}, *db_.port,
       "HTTP Proxy kimlik doğrulaması gerektiriyor (407 Proxy Authentication Required)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The route goes to the relay without the manager, so the expected texts lack the prefix the
    // manager's error puts before them.
    tunnels::ProxyRoute route;
    route.proxy = c.proxy;
    route.target_host = db_.host;
    route.target_port = c.target_port;
    route.time_limit = 5s;
    EXPECT_EQ(relay_outcome(route), c.outcome);
  }
}

}  // namespace
}  // namespace dv::db
