// A SQLite profile through the session registry, as the commands use it.
#include "profiles/session_config.h"
#include "db/manager/manager.h"
#include "db/records_json.h"
#include "sqlite_fixture.h"

namespace dv::db::test {
namespace {

// Takes one session through its whole life, each step building on the one before. dir is declared
// before manager, so it is destroyed after it and the folder outlives the manager.
TEST(SqliteThroughManager, ConnectQueryEditDisconnect) {
  dv::test::TempDir dir;
  DbManager manager;
  dv::profiles::SessionConfig profile;
  profile.id = "file-1";
  profile.name = "file";
  profile.db_type = EngineKind::Sqlite;
  profile.database = (dir.path() / "m.db").string();
  auto h = manager.connect(profile);
  ASSERT_TRUE(h) << h.error().message();
  // The engine itself leaves net_type empty; the manager fills it in, even for a local file.
  EXPECT_EQ(h->net_type, NetType::Tcp);
  EXPECT_EQ(manager.engine_kind_of(*h).value(), EngineKind::Sqlite);

  ASSERT_TRUE(manager.execute(*h, "CREATE TABLE t (id INTEGER PRIMARY KEY, at DATETIME, ok BOOLEAN, b BLOB)",
                              std::nullopt));
  // The database argument means nothing to a SQLite session.
  auto n = manager.apply_data_changes(
      *h, "whatever", "t",
      {DataChange{"insert", {}, {{"at", std::int64_t{0}}, {"ok", true}, {"b", Bytes{0, 127, 255}}}}});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1u);

  auto page = manager.get_table_data(*h, {"other", "t", 10, 0, std::nullopt, std::nullopt});
  ASSERT_TRUE(page);
  // The timing differs between runs, so it is zeroed before the exact JSON comparison.
  page->execution_time_ms = 0;
  // The integer 0 stored in the DATETIME column reads back as the epoch, and the blob as an array
  // of byte values. page is moved from here, so don't read it afterwards.
  EXPECT_EQ(query_result_to_json(std::move(*page)),
            R"({"columns":[{"name":"id","data_type":"INTEGER"},{"name":"at","data_type":"DATETIME"},)"
            R"({"name":"ok","data_type":"BOOLEAN"},{"name":"b","data_type":"BLOB"}],)"
            R"("rows":[[1,"1970-01-01 00:00:00",true,[0,127,255]]],"affected_rows":1,"execution_time_ms":0})");
  EXPECT_EQ(manager.count_table_rows(*h, "", "t", std::nullopt).value(), 1u);
  auto tables = manager.list_tables(*h, "ignored");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 1u);

  ASSERT_TRUE(manager.disconnect(*h));
  // The handle outlives its session, so a call with it must fail and name the session id.
  auto gone = manager.run_query(*h, "SELECT 1", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Oturum bulunamadı: file-1");
  EXPECT_FALSE(manager.ping(*h));
}

}  // namespace
}  // namespace dv::db::test
