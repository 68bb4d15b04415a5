// The studio over its event socket against the real MariaDB: slow queries
// hold no transport slot, so a quick command answers while they run.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/run_app.h"
#include "support/test_servers.h"
#include "support/shell_client.h"

namespace {

using dv::shell::Json;

TEST(MariadbSocketInvokes, GreetAnswersWhileTenSlowQueriesRun) {
  DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  std::ostringstream announce;
  auto parts = dv::app::studio_parts();
  dv::shell::ShellSettings s;
  s.headless = true;
  s.port = 0;
  s.announce = &announce;
  s.handle_signals = false;
  parts.settings = s;

  std::vector<Json> order;  // the replies as they arrived
  std::vector<Json> greets;
  std::string failure;
  std::thread client;
  parts.on_ready = [&](dv::shell::App& app) {
    client = std::thread([&, &app = app] {
      try {
        dv::test::SocketClient ws(app.port(), app.invoke_key());
        // Two sessions: a pool holds five connections, so all ten run at once.
        std::vector<Json> handles;
        for (const char* id : {"ws-slow-a", "ws-slow-b"}) {
          ws.invoke(id, "connect",
                    {{"session", {{"id", id}, {"name", "test"}, {"db_type", "mysql"}, {"host", host},
                                  {"port", std::stoi(port)}, {"user", user}, {"password", password},
                                  {"timeout", 5}}}});
          auto r = ws.next_reply();
          if (r["status"] != 200) throw std::runtime_error("connect: " + r.dump());
          handles.push_back(r["body"]);
        }
        for (int i = 0; i < 10; ++i) {
          ws.invoke(i, "run_query", {{"handle", handles[i % 2]}, {"sql", "SELECT SLEEP(2) AS s"}});
        }
        // Each greet is sent only after the previous one answered: its reply
        // comes before any of the sleeps'.
        for (int g = 0; g < 5; ++g) {
          ws.invoke("greet-" + std::to_string(g), "greet", {{"name", "Deniz"}});
          order.push_back(ws.next_reply());
        }
        for (int i = 0; i < 10; ++i) order.push_back(ws.next_reply());
        for (const auto& h : handles) {
          ws.invoke("bye", "disconnect", {{"handle", h}});
          (void)ws.next_reply();
        }
      } catch (const std::exception& e) {
        failure = e.what();
      }
      app.quit(0);
    });
  };
  int status = dv::app::run_app_until_exit(std::move(parts));
  client.join();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(order.size(), 15u);
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(order[g]["reply"], "greet-" + std::to_string(g));
    EXPECT_EQ(order[g]["status"], 200);
    EXPECT_EQ(order[g]["body"].get<std::string>().rfind("Hello, Deniz!", 0), 0u) << order[g];
  }
  std::set<int> sleeps;
  for (int k = 5; k < 15; ++k) {
    // A failed query's body is its error text: show it rather than index into it.
    ASSERT_EQ(order[k]["status"], 200) << order[k];
    EXPECT_EQ(order[k]["body"]["rows"], Json::parse("[[0]]")) << order[k];
    sleeps.insert(order[k]["reply"].get<int>());
  }
  EXPECT_EQ(sleeps.size(), 10u);
}

}  // namespace
