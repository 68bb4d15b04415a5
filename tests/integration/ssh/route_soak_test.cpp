// Many sessions in one process, by every route to MariaDB and PostgreSQL
// (direct, SSH with a password and with a key, SOCKS5, HTTP CONNECT): what
// the process holds afterwards is what it held after the first round, and
// many SSH sessions at once end in any order without disturbing the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"
#include "db/tunnels/ssh_client.h"
#include "integration/mariadb/mariadb_env.h"
#include "integration/postgres/postgres_env.h"
#include "support/proc_self.h"

// The sanitizer's quarantine keeps freed blocks resident for a while, which
// would read as growth; a small one lets the resident size show real leaks.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

namespace dv::db {
namespace {

using dv::profiles::ProxyConfig;
using dv::profiles::ProxyKind;
using dv::profiles::SessionConfig;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Route {
  std::string name;
  SessionConfig mariadb, postgres;
};

class RouteSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(my);
    DV_POSTGRES_PROFILE(pg);
    DV_SERVER_VALUE(ssh_host, "DV_SSH_HOST");
    DV_SERVER_VALUE(ssh_port, "DV_SSH_PORT");
    DV_SERVER_VALUE(ssh_user, "DV_SSH_USER");
    DV_SERVER_VALUE(ssh_password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(ssh_key, "DV_SSH_KEY");
    DV_SERVER_VALUE(known_hosts, "DV_SSH_KNOWN_HOSTS");
    DV_SERVER_VALUE(dante_port, "DV_DANTE_AUTH_PORT");
    DV_SERVER_VALUE(dante_user, "DV_DANTE_USER");
    DV_SERVER_VALUE(dante_password, "DV_DANTE_PASSWORD");
    DV_SERVER_VALUE(tinyproxy_port, "DV_TINYPROXY_PORT");
    DV_SERVER_VALUE(tinyproxy_user, "DV_TINYPROXY_USER");
    DV_SERVER_VALUE(tinyproxy_password, "DV_TINYPROXY_PASSWORD");
    ssh_port_ = static_cast<std::uint16_t>(std::stoi(ssh_port));
    pg.ssl = dv::profiles::SslConfig{};  // plain, so the route alone makes the difference
    // The soak counts what each cycle leaves behind, not how fast it connects: on
    // two loaded cores an SSH route's handshakes have outrun the 30 s default.
    my.timeout = 120;
    pg.timeout = 120;
    const auto with = [&](auto change) {
      Route r{{}, my, pg};
      change(r.mariadb);
      change(r.postgres);
      return r;
    };
    const SshConfig by_password{ssh_host, ssh_port_, ssh_user, SshAuthMethod::Password, ssh_password, {}, {}};
    const SshConfig by_key{ssh_host, ssh_port_, ssh_user, SshAuthMethod::PublicKey, {}, ssh_key, {}};
    const ProxyConfig socks{ProxyKind::Socks5, "127.0.0.1", static_cast<std::uint16_t>(std::stoi(dante_port)),
                            dante_user, dante_password};
    const ProxyConfig http{ProxyKind::Http, "127.0.0.1", static_cast<std::uint16_t>(std::stoi(tinyproxy_port)),
                           tinyproxy_user, tinyproxy_password};
    routes_.push_back(with([](SessionConfig&) {}));
    routes_.push_back(with([&](SessionConfig& p) {
      p.net_type = NetType::SshTunnel;
      p.ssh = by_password;
    }));
    routes_.push_back(with([&](SessionConfig& p) {
      p.net_type = NetType::SshTunnel;
      p.ssh = by_key;
    }));
    routes_.push_back(with([&](SessionConfig& p) { p.proxy = socks; }));
    routes_.push_back(with([&](SessionConfig& p) { p.proxy = http; }));
    const char* names[] = {"direct", "SSH password", "SSH key", "SOCKS5", "HTTP CONNECT"};
    for (std::size_t i = 0; i < routes_.size(); ++i) routes_[i].name = names[i];
    manager_.set_tunnel_starters(make_tunnel_starters({known_hosts, 30s, 3}));
  }

  // Connect, read the first row, disconnect; false (with a failure
  // recorded) when a step fails.
  bool cycle(const SessionConfig& profile, int n) {
    auto h = manager_.connect(profile);
    EXPECT_TRUE(h) << h.error().message();
    if (!h) return false;
    const std::string text = "cycle " + std::to_string(n);
    auto r = manager_.run_query(*h, "SELECT '" + text + "'", std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    if (r) {
      EXPECT_EQ(r->rows.size() == 1 ? std::get<std::string>(r->rows[0][0]) : "", text);
    }
    auto closed = manager_.disconnect(*h);
    EXPECT_TRUE(closed) << closed.error().message();
    return r && closed;
  }

  // A proxy's relays end with their connections a moment after the
  // disconnect returns, longer on a busy machine. A reading counts once no
  // socket of the process is still closing and the next one, 50 ms later,
  // agrees with it; only a leak or a stuck relay runs into the bound.
  static dv::test::ProcessReadings settled() {
    const auto closing = [] {
      const auto sockets = dv::test::own_tcp_sockets();
      return std::any_of(sockets.begin(), sockets.end(),
                         [](const auto& s) { return s.state != "ESTABLISHED" && s.state != "LISTEN"; });
    };
    const auto until = Clock::now() + 60s;
    auto before = dv::test::read_process();
    for (;;) {
      std::this_thread::sleep_for(50ms);
      const auto now = dv::test::read_process();
      const bool same = now.descriptors == before.descriptors && now.threads == before.threads;
      if ((same && !closing()) || Clock::now() >= until) return now;
      before = now;
    }
  }

  std::vector<Route> routes_;
  std::uint16_t ssh_port_ = 0;
  DbManager manager_;
};

double median_ms(std::vector<Clock::duration> v) {
  std::sort(v.begin(), v.end());
  return std::chrono::duration<double, std::milli>(v[v.size() / 2]).count();
}

TEST_F(RouteSoakTest, FiftyCyclesOfEveryRouteLeaveTheProcessAsTheFirstDid) {
  constexpr int kCycles = 50;
  struct Engine {
    const char* name;
    SessionConfig Route::*profile;
  };
  const Engine engines[] = {{"MariaDB", &Route::mariadb}, {"PostgreSQL", &Route::postgres}};
  std::vector<std::vector<Clock::duration>> took(routes_.size() * 2);
  const auto timed = [&](std::size_t route, std::size_t engine, int n) {
    const auto began = Clock::now();
    const bool ok = cycle(routes_[route].*engines[engine].profile, n);
    took[route * 2 + engine].push_back(Clock::now() - began);
    return ok;
  };
  // The first round opens what stays for the process's life (the tunnel
  // event loop's threads, the libraries' own state).
  for (std::size_t r = 0; r < routes_.size(); ++r)
    for (std::size_t e = 0; e < 2; ++e) ASSERT_TRUE(timed(r, e, 0)) << routes_[r].name << ", " << engines[e].name;
  const auto first = settled();

  for (int n = 1; n < kCycles; ++n)
    for (std::size_t r = 0; r < routes_.size(); ++r)
      for (std::size_t e = 0; e < 2; ++e) ASSERT_TRUE(timed(r, e, n)) << routes_[r].name << ", " << engines[e].name;

  const auto last = settled();
  EXPECT_EQ(last.descriptors, first.descriptors);
  EXPECT_EQ(last.threads, first.threads);
  EXPECT_LE(last.resident_bytes, first.resident_bytes + (16u << 20))
      << "resident " << (first.resident_bytes >> 20) << " MiB after the first round, " << (last.resident_bytes >> 20)
      << " MiB after " << kCycles;
  EXPECT_EQ(tunnels::running_ssh_sessions(), 0u);

  // Connect, first row and disconnect against the direct route (the
  // sanitizers slow each alike; bench/tunnels times it optimised).
  for (std::size_t e = 0; e < 2; ++e) {
    const double direct = median_ms(took[e]);
    for (std::size_t r = 0; r < routes_.size(); ++r) {
      const double ms = median_ms(took[r * 2 + e]);
      std::printf("%-10s %-13s %8.2f ms  %5.2fx direct\n", engines[e].name, routes_[r].name.c_str(), ms, ms / direct);
    }
  }
}

// No child started by a library's own fork and exec may hold a session's
// sockets: the engines', the tunnels' listeners and relays, the SSH
// connection.
TEST_F(RouteSoakTest, EveryRoutesSocketsAreCloseOnExec) {
  std::vector<ConnectionHandle> open;
  for (const auto& route : routes_) {
    for (const auto* profile : {&route.mariadb, &route.postgres}) {
      auto h = manager_.connect(*profile);
      ASSERT_TRUE(h) << route.name << ": " << h.error().message();
      auto r = manager_.run_query(*h, "SELECT 'open'", std::nullopt);
      EXPECT_TRUE(r) << route.name << ": " << r.error().message();
      open.push_back(std::move(*h));
    }
  }
  EXPECT_EQ(dv::test::sockets_kept_across_exec(), std::vector<std::string>{});
  for (const auto& h : open) EXPECT_TRUE(manager_.disconnect(h));
}

TEST_F(RouteSoakTest, TenSshSessionsAtOnceClosedInAShuffledOrder) {
  const Route& by_password = routes_[1];
  const Route& by_key = routes_[2];
  // One session first, so that what the process keeps for good is there.
  ASSERT_TRUE(cycle(by_key.postgres, 0));
  const auto before = settled();

  std::vector<std::future<DbResult<ConnectionHandle>>> opening;
  for (int i = 0; i < 10; ++i) {
    const Route& route = i % 2 ? by_key : by_password;
    opening.push_back(std::async(std::launch::async, [&, i] {
      return manager_.connect(i % 4 < 2 ? route.mariadb : route.postgres);
    }));
  }
  std::vector<ConnectionHandle> open;
  for (auto& f : opening) {
    auto h = f.get();
    ASSERT_TRUE(h) << h.error().message();
    open.push_back(std::move(*h));
  }
  EXPECT_EQ(tunnels::running_ssh_sessions(), 10u);

  std::vector<std::size_t> order(open.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(27));
  std::vector<bool> closed(open.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t gone = order[k];
    ASSERT_TRUE(manager_.disconnect(open[gone]));
    closed[gone] = true;
    EXPECT_EQ(tunnels::running_ssh_sessions(), order.size() - k - 1);
    // Every session still open answers, at the same time.
    std::vector<std::future<DbResult<QueryResult>>> asked;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (closed[i]) continue;
      asked.push_back(std::async(std::launch::async, [&, i] {
        return manager_.run_query(open[i], "SELECT '" + std::to_string(i) + "'", std::nullopt);
      }));
    }
    for (auto& f : asked) {
      auto r = f.get();
      EXPECT_TRUE(r) << "after closing session " << gone << ": " << r.error().message();
    }
  }

  const auto after = settled();
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  for (const auto& s : dv::test::own_tcp_sockets()) EXPECT_NE(s.remote_port, ssh_port_) << s.state;
}

}  // namespace
}  // namespace dv::db
