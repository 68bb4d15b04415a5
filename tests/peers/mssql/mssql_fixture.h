// A SQL Server engine and the scripted peer it talks to.
#pragma once

#include <gtest/gtest.h>

#include "db/mssql/mssql_engine.h"
#include "peers/mssql/tds_peer.h"
#include "peers/mssql/tds_replies.h"

namespace dv::test::tds {

// The statement texts the peer received, in order.
inline std::vector<std::string> texts(const std::vector<Request>& requests) {
  std::vector<std::string> out;
  for (const Request& q : requests) out.push_back(q.sql);
  return out;
}

// A profile for the peer listening on PORT.
inline dv::profiles::SessionConfig peer_profile(std::uint16_t port) {
  dv::profiles::SessionConfig p;
  p.name = "peer";
  p.db_type = dv::profiles::EngineKind::Mssql;
  p.host = "127.0.0.1";
  p.port = port;
  p.user = "sa";
  p.password = "secret";
  p.timeout = 5;
  return p;
}

class MssqlPeerTest : public ::testing::Test {
 protected:
  dv::profiles::SessionConfig profile() const { return peer_profile(peer.port()); }
  // Connects with every request after the version probe answered by SCRIPT.
  dv::db::ConnectionHandle open(Peer::Script script) {
    peer.script([script = std::move(script)](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      return script(q);
    });
    auto h = engine.connect(profile());
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    peer.clear_requests();
    return h ? *h : dv::db::ConnectionHandle{};
  }

  Peer peer;
  dv::db::mssql::MssqlEngine engine;
};

}  // namespace dv::test::tds
