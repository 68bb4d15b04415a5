// The table list of a SQL Server backup's manifest, read in one catalog
// query from the peer's canned rows.
#include "backup/mssql/table_stats.h"

#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

using dv::backup::read_mssql_table_stats;

// The peer answers this exact text only, so a change in the query must be made here too. Index ids
// 0 and 1 are the heap and the clustered index, which hold each row once; counting two further
// indexes of a 1200-row table would give 3600. The LEFT JOIN with COALESCE keeps a table without
// partitions, at 0.
const std::string kStatsSql =
    "SELECT s.name, t.name, COALESCE(SUM(p.rows), 0), CASE WHEN EXISTS (SELECT 1 FROM [Sales]]2024].sys.indexes pk "
    "WHERE pk.object_id = t.object_id AND pk.is_primary_key = 1) THEN 1 ELSE 0 END FROM [Sales]]2024].sys.tables t "
    "JOIN [Sales]]2024].sys.schemas s ON s.schema_id = t.schema_id LEFT JOIN [Sales]]2024].sys.partitions p ON "
    "p.object_id = t.object_id AND p.index_id IN (0, 1) WHERE t.is_ms_shipped = 0 GROUP BY t.object_id, s.name, "
    "t.name ORDER BY s.name, t.name";

std::vector<Column> stats_columns() {
  return {nvarchar("schema"), nvarchar("table"), intn("rows", 8), intn("pk", 4)};
}

// Connects on construction and then forgets the requests made so far, so a test sees just those of
// the call it makes. The peer is declared before the manager and is therefore destroyed after it,
// which keeps the server side up while the connection closes.
struct StatsPeer {
  Peer peer;
  dv::db::DbManager manager;
  dv::db::ConnectionHandle handle;

  explicit StatsPeer(std::function<Reply()> stats) {
    peer.script([stats = std::move(stats)](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      // The statistics query must come as an RPC; a batch with the same text, like the USE before
      // it, gets the empty reply below.
      if (q.rpc && q.sql == kStatsSql) return stats();
      return changed(0);
    });
    auto h = manager.connect(peer_profile(peer.port()));
    // An ASSERT cannot be used in a constructor, so a failed connect is recorded here and the
    // handle keeps its default value.
    EXPECT_TRUE(h) << h.error().message();
    if (h) handle = *h;
    peer.clear_requests();
  }
  ~StatsPeer() { (void)manager.disconnect(handle); }
};

TEST(MssqlPeerTableStats, OneQueryOnTheDatabaseGivesEveryTableWithItsEstimate) {
  StatsPeer p([] {
    return result_set(stats_columns(), {{nvarchar_v("dbo"), nvarchar_v("Orders"), int_v(8, 1200), int_v(4, 1)},
                                        {nvarchar_v("dbo"), nvarchar_v("Heap"), int_v(8, 0), int_v(4, 0)},
                                        {nvarchar_v("sales"), nvarchar_v("Odd"), int_v(8, -3), int_v(4, 0)}});
  });
  auto stats = read_mssql_table_stats(p.manager, p.handle, "Sales]2024");
  ASSERT_TRUE(stats) << stats.error();
  const auto sent = p.peer.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sql, "USE [Sales]]2024]");
  EXPECT_EQ(sent[1].sql, kStatsSql);

  ASSERT_EQ(stats->size(), 3u);
  const std::string warning = "Satır sayısı sys.partitions metadata'sından alınan tahmindir.";
  EXPECT_EQ((*stats)[0].name, "dbo.Orders");
  EXPECT_EQ((*stats)[0].row_count, 1200u);
  EXPECT_TRUE((*stats)[0].has_pk);
  EXPECT_EQ((*stats)[1].name, "dbo.Heap");
  EXPECT_EQ((*stats)[1].row_count, 0u);
  EXPECT_FALSE((*stats)[1].has_pk);
  // -3 is clamped to 0; a plain cast to an unsigned 64-bit count would give 18446744073709551613.
  EXPECT_EQ((*stats)[2].row_count, 0u);  // a negative estimate
  for (const auto& e : *stats) EXPECT_EQ(e.warnings, std::vector<std::string>{warning});
}

// One bad cell gives an error and no partial list. The message uses what is known by then: the
// database while the schema or table name is missing, dbo.T once both are read.
TEST(MssqlPeerTableStats, AnUnreadableRowFailsTheWholeList) {
  struct Case {
    std::vector<Column> columns;
    std::vector<Bytes> bad_row;
    std::string error;
  };
  // The key flag fails in two ways: as a float, though its value is 1.0, and as a column that is
  // absent altogether. Neither is taken to mean "no primary key".
  const std::vector<Case> cases = {
      {stats_columns(), {null_short(), nvarchar_v("T"), int_v(8, 1), int_v(4, 0)}, "Sales]2024 tablo şeması okunamadı."},
      {stats_columns(), {nvarchar_v("dbo"), null_short(), int_v(8, 1), int_v(4, 0)}, "Sales]2024 tablo adı okunamadı."},
      {stats_columns(), {nvarchar_v("dbo"), nvarchar_v("T"), null_n(), int_v(4, 0)}, "dbo.T satır tahmini okunamadı."},
      {{nvarchar("schema"), nvarchar("table"), intn("rows", 8), fltn("pk", 8)},
       {nvarchar_v("dbo"), nvarchar_v("T"), int_v(8, 1), flt_v(8, 1.0)},
       "dbo.T PK durumu okunamadı."},
      {{nvarchar("schema"), nvarchar("table"), intn("rows", 8)},
       {nvarchar_v("dbo"), nvarchar_v("T"), int_v(8, 1)},
       "dbo.T PK durumu okunamadı."},
  };
  for (const auto& c : cases) {
    // The lambda refers to the loop's case, which is sound because the peer is destroyed at the
    // end of the same iteration.
    StatsPeer p([&c] { return result_set(c.columns, {c.bad_row}); });
    auto stats = read_mssql_table_stats(p.manager, p.handle, "Sales]2024");
    ASSERT_FALSE(stats) << c.error;
    EXPECT_EQ(stats.error(), c.error);
  }
}

TEST(MssqlPeerTableStats, AFailedQueryIsWrapped) {
  StatsPeer p([] { return end_proc(Reply().error(208, "Invalid object name 'sys.partitions'.").done_in_proc(0)); });
  auto stats = read_mssql_table_stats(p.manager, p.handle, "Sales]2024");
  ASSERT_FALSE(stats);
  // The wrapper's text comes first and the server's message is kept after it, so both are checked.
  EXPECT_EQ(stats.error().rfind("SQL Server tablo metaverisi okunamadı: ", 0), 0u) << stats.error();
  EXPECT_NE(stats.error().find("Invalid object name 'sys.partitions'."), std::string::npos) << stats.error();
}

}  // namespace
}  // namespace dv::test::tds
