// A SQL Server engine and the scripted peer it talks to.
#pragma once

#include <gtest/gtest.h>

#include "db/mssql/mssql_engine.h"
#include "peers/mssql/tds_peer.h"

namespace dv::test::tds {

inline Reply version_reply() {
  return Reply().columns({nvarchar("", 512)}).row({nvarchar_v("Microsoft SQL Server 2022 (peer)")}).done(1);
}

// The answer sp_executesql gives around a statement's own tokens.
inline Reply& end_proc(Reply& r) { return r.return_status(0).done_proc(0, 0); }

// sp_executesql's answer of one result set.
inline Reply result_set(const std::vector<Column>& cols, const std::vector<std::vector<Bytes>>& rows) {
  Reply r;
  r.columns(cols);
  for (const auto& row : rows) r.row(row);
  r.done_in_proc(rows.size());
  return end_proc(r);
}

// sp_executesql's answer of a statement that changed COUNT rows.
inline Reply changed(std::uint64_t count) {
  Reply r;
  r.done_in_proc(count);
  return end_proc(r);
}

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
  dv::db::MssqlEngine engine;
};

}  // namespace dv::test::tds
