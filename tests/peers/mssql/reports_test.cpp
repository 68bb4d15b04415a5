// The report commands on a SQL Server session: every row is refused and the
// peer receives nothing after the login.
#include "peers/mssql/mssql_fixture.h"
#include "support/report_refusals.h"

namespace dv::test::tds {
namespace {

TEST(MssqlPeerReports, EveryRowIsRefusedAndThePeerGetsNothing) {
  Peer peer;
  peer.script([](const Request& q) {
    if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
    return changed(0);
  });
  auto p = peer_profile(peer.port());
  p.id = "mssql-reports";
  expect_refused_on(p, "MSSQL", [&] { peer.clear_requests(); });
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace dv::test::tds
