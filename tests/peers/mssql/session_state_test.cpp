// Session settings must outlive their request, and empty values must not
// arrive as NULL.
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

using dv::db::CellValue;
using dv::db::ColumnValue;
using dv::db::DataChange;

Reply answer(const Request& q) { return q.rpc ? changed(0) : Reply().done(0); }

// SQL Server undoes SET options and a database change made inside sp_executesql when that call
// returns, so SET and USE must go as plain batches to affect the session.
TEST_F(MssqlPeerTest, SetAndUseGoAsPlainBatchesAndOtherStatementsThroughTheProcedure) {
  auto h = open(answer);
  // The flag tells whether a procedure call is expected. Leading blanks and letter case do not
  // matter, and SET must be a whole word: "SET" alone matches, "SETTINGS" does not.
  const std::pair<const char*, bool> cases[] = {
      {"SET IDENTITY_INSERT [items] ON", false},
      {" \n\tset nocount on", false},
      {"SET", false},
      {"USE [sales]", false},
      {"UPDATE t SET a = 1", true},
      {"SETTINGS", true},
      {"INSERT INTO t VALUES (1)", true},
  };
  for (const auto& [sql, rpc] : cases) {
    peer.clear_requests();
    auto r = engine.execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u) << sql;
    EXPECT_EQ(reqs[0].sql, sql);
    EXPECT_EQ(reqs[0].rpc, rpc) << sql;
  }

  peer.clear_requests();
  auto batch = engine.execute_batch(h, {"SET IDENTITY_INSERT [items] ON", "INSERT INTO items VALUES (3)"},
                                    std::nullopt, true);
  ASSERT_TRUE(batch) << batch.error().message();
  std::vector<std::pair<std::string, bool>> sent;
  for (const Request& q : peer.requests()) sent.emplace_back(q.sql, q.rpc);
  // The form is chosen for each statement inside a batch too, and the setting has to arrive before
  // the INSERT that relies on it.
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{{"BEGIN TRANSACTION", true},
                                                              {"SET IDENTITY_INSERT [items] ON", false},
                                                              {"INSERT INTO items VALUES (3)", true},
                                                              {"COMMIT TRANSACTION", true}}));
}

TEST_F(MssqlPeerTest, EmptyValuesOfAnEditArriveEmpty) {
  auto h = open(answer);
  // The first list holds the columns that find the row, the second the values to write; the insert
  // has no row to find.
  const std::vector<DataChange> changes = {
      {"insert", {}, {ColumnValue{"Data", CellValue(dv::db::Bytes{})}, ColumnValue{"Note", CellValue(std::string())},
                   ColumnValue{"Qty", CellValue(std::int64_t{2})}}},
      {"update", {ColumnValue{"Code", CellValue(std::string())}}, {ColumnValue{"Qty", CellValue(std::int64_t{3})}}},
  };
  auto total = engine.apply_data_changes(h, "Sales", "Orders", changes);
  ASSERT_TRUE(total) << total.error().message();
  const auto reqs = peer.requests();
  // Empty bytes become the literal 0x and empty text becomes N''. Only Qty is bound, so it is @P1
  // even as the INSERT's third column.
  EXPECT_EQ(texts(reqs), (std::vector<std::string>{
                             "BEGIN TRANSACTION",
                             "INSERT INTO [Sales].[dbo].[Orders] ([Data], [Note], [Qty]) VALUES (0x, N'', @P1)",
                             "UPDATE [Sales].[dbo].[Orders] SET [Qty] = @P1 WHERE [Code] = N''",
                             "COMMIT TRANSACTION",
                         }));
  // Requests 1 and 2 are the INSERT and the UPDATE, between BEGIN and COMMIT. Both carry three RPC
  // parameters although they use three and two values, because each binds Qty alone.
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(reqs[i].params.size(), 3u) << reqs[i].sql;
}

}  // namespace
}  // namespace dv::test::tds
