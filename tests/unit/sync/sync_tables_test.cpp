// Table synchronisation between two SQLite files through the recording
// engine: batches, events, created tables and the failures of one table.
#include <gtest/gtest.h>

#include "support/recorded_sqlite.h"
#include "sync/sync_tables.h"

namespace dv::sync {
namespace {

// Copies tables from one SQLite file to another with sync_tables and checks the result from three
// sides: the returned per-table report, the batches and statements the recording engine saw, and
// the rows found in the target file. The fixture opens both files for a test, and request() fills
// in the two ends so that a test names just tables and options. A test creates its tables first,
// sets any failure on the engine, then runs the sync and reads the records. The last test covers
// the JSON form of the request and the result instead.
class SyncSqlite : public dv::test::RecordedSqliteTest {
 protected:
  void SetUp() override {
    // The engine's address is kept so that a test can set fail_batch and read batches and executed
    // after the call.
    engine_ = &install();
    src_ = open("src.db");
    dst_ = open("dst.db");
  }
  // Gives -1 when the query fails or returns no row, a value count(*) cannot have, so the caller's
  // comparison fails too. The first cell must hold an integer: std::get throws on another type.
  std::int64_t count(const dv::db::ConnectionHandle& h, const std::string& sql) {
    auto r = m_.run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql;
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows[0][0]) : -1;
  }
  SyncRequest request(std::vector<std::string> tables, SyncOptions o = {}) {
    return SyncRequest{src_, "main", dst_, "main", std::move(tables), o};
  }

  dv::test::RecordingEngine* engine_ = nullptr;
  dv::db::ConnectionHandle src_, dst_;
};

TEST_F(SyncSqlite, CopiesInBatchesWithEventsThenTakesAnIdLessInsert) {
  // The default holds a quote and the id is generated by the database; both must survive the
  // creation of the target table, which the insert near the end of the test relies on.
  exec(src_, "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'it''s', "
             "price REAL, flag BOOLEAN, data BLOB)");
  // 1201 rows leave a last batch that is not full. The name is built from the id, so a copied row
  // can be checked against itself.
  exec(src_, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1201) "
             "INSERT INTO items (id, name, price, flag, data) SELECT i, 'n' || i, i / 4.0, i % 2, x'00AB' FROM s");
  auto r = sync_tables(m_, sink_, request({"items"}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_TRUE(r->tables[0].created);
  EXPECT_EQ(r->tables[0].inserted, 1201u);
  EXPECT_FALSE(r->tables[0].error);
  EXPECT_EQ(r->total_inserted, 1201u);
  // No batch size was given, so the default of 500 applies: 500 + 500 + 201 = 1201.
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{500, 500, 201}));
  ASSERT_EQ(sink_.events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sink_.events[i].name, "sync-progress");
    // Processed is a running sum: 500, 1000, then 1201 rather than 1500. Comparing the dumped text
    // pins the order of the keys as well.
    EXPECT_EQ(sink_.events[i].payload.dump(),
              nlohmann::ordered_json({{"table", "items"}, {"processed", i == 2 ? 1201 : 500 * (i + 1)},
                                      {"total", 1201}})
                  .dump());
  }
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM items WHERE data = x'00AB' AND name = 'n' || id"), 1201);
  // Leaves out id and name, so the target must supply both: the id after 1201 is 1202, and the
  // name comes from the copied default.
  exec(dst_, "INSERT INTO items (price) VALUES (1)");
  EXPECT_EQ(count(dst_, "SELECT max(id) FROM items"), 1202);
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM items WHERE name = 'it''s'"), 1);
}

TEST_F(SyncSqlite, EachTableKeepsItsOwnFailure) {
  exec(src_, "CREATE TABLE a (id INTEGER PRIMARY KEY, v INT)");
  exec(src_, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 30) "
             "INSERT INTO a SELECT i, i FROM s");
  // The column names of the two b tables differ in case alone (A against a, b against B). They
  // count as different, so no column is shared and the table fails.
  exec(src_, "CREATE TABLE b (A INT, b INT, c INT)");
  exec(dst_, "CREATE TABLE b (a INT, B INT)");
  exec(src_, "CREATE TABLE e (id INTEGER PRIMARY KEY)");
  SyncOptions o;
  // Splits the 30 rows of a into three batches, so that the second can fail with one already
  // written.
  o.batch_size = 10;
  // The second batch of the first table fails: the first stays committed
  // and is reported.
  engine_->fail_batch = 2;
  auto r = sync_tables(m_, sink_, request({"a", "missing", "b", "e", "a"}, o));
  // The failure of a table stays in its own entry; the call as a whole still succeeds and goes on
  // to the next name.
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->tables.size(), 5u);
  EXPECT_EQ(r->tables[0].inserted, 10u);
  EXPECT_EQ(r->tables[0].error.value_or(""), "Sorgu çalıştırılamadı: batch 2 refused");
  // SQLite describes a missing table as one without columns: nothing is
  // created from that.
  EXPECT_EQ(r->tables[1].error.value_or(""), "Kaynak tablo tanımı alınamadı: tablo bulunamadı ya da kolonu yok");
  EXPECT_FALSE(r->tables[1].created);
  // Looks through all recorded statements, so neither a create nor a drop may name the missing
  // table.
  for (const auto& sql : engine_->executed) EXPECT_EQ(sql.find("missing"), std::string::npos) << sql;
  EXPECT_EQ(r->tables[2].error.value_or(""), "Eşleşen ortak kolon bulunamadı");
  EXPECT_TRUE(r->tables[3].created);
  EXPECT_FALSE(r->tables[3].error);
  EXPECT_EQ(r->tables[3].inserted, 0u);
  // Listed twice: copied again, into the rows already there (no key clash
  // for the 10 copied first? they clash: the second run fails at once).
  EXPECT_EQ(r->tables[4].inserted, 0u);
  EXPECT_TRUE(r->tables[4].error);
  // The ten rows committed before the failure count in the total, though their table ended with an
  // error.
  EXPECT_EQ(r->total_inserted, 10u);
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM a"), 10);
}

TEST_F(SyncSqlite, OptionsAndUnknownSessions) {
  exec(src_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  exec(src_, "INSERT INTO t VALUES (1, 'x'), (2, 'y')");
  // The target has a column the source lacks; it is left out of the insert and ends up null.
  exec(dst_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, extra INT)");
  SyncOptions o;
  o.create_tables = false;
  // Has no effect while create_tables is off: a table that would not be created again must not be
  // dropped.
  o.drop_tables = true;
  // Zero is taken as one row a batch, so two rows give the batches 1 and 1.
  o.batch_size = 0;
  // Cleared so that nothing run before the sync counts in the check for an empty list below.
  engine_->executed.clear();
  auto r = sync_tables(m_, sink_, request({"t"}, o));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->tables[0].created);
  EXPECT_EQ(r->tables[0].inserted, 2u);
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{1, 1}));
  EXPECT_TRUE(engine_->executed.empty());  // nothing dropped
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM t WHERE extra IS NULL"), 2);

  // Structure alone: creation stays on by default, so the existing table with two rows is dropped
  // and made anew. That is why it holds no rows afterwards and no progress is sent.
  SyncOptions structure;
  structure.data = false;
  structure.drop_tables = true;
  sink_.events.clear();
  r = sync_tables(m_, sink_, request({"t"}, structure));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->tables[0].created);
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM t"), 0);

  auto gone = request({"t"});
  // An unknown session fails the whole call, unlike a bad table, which fails in its own entry.
  gone.target_handle.session_id = "nope";
  auto failed = sync_tables(m_, sink_, gone);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Oturum bulunamadı: nope");
  // An empty list of tables is a success with an empty report.
  auto none = sync_tables(m_, sink_, request({}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tables.empty());
}

TEST_F(SyncSqlite, RequestReadsFromJson) {
  // The handle goes through the project's own writer and is parsed back, so the request carries
  // the form in which handles are really written.
  const auto handle = nlohmann::ordered_json::parse(dv::db::write_connection_handle(src_));
  nlohmann::ordered_json j = {{"sourceHandle", handle}, {"sourceDatabase", "a"}, {"targetHandle", handle},
                              {"targetDatabase", "b"}, {"tables", {"t"}}, {"options", nlohmann::ordered_json::object()}};
  auto req = dv::json::read_json<SyncRequest>(j);
  // An empty options object is enough: the fields keep their defaults, creation on and 500 rows a
  // batch.
  ASSERT_TRUE(req) << req.error();
  EXPECT_TRUE(req->options.create_tables);
  EXPECT_EQ(req->options.batch_size, 500u);
  // A negative or fractional size is refused while reading, not rounded or wrapped into an
  // unsigned number.
  j["options"] = {{"batchSize", -1}};
  EXPECT_FALSE(dv::json::read_json<SyncRequest>(j));
  j["options"] = {{"batchSize", 1.5}};
  EXPECT_FALSE(dv::json::read_json<SyncRequest>(j));
  // An absent error is written as null rather than left out, so the reader finds the key in both
  // cases.
  SyncResult out{{{"t", true, 3, std::nullopt}}, 3};
  EXPECT_EQ(dv::json::write(out).dump(),
            R"({"tables":[{"table":"t","created":true,"inserted":3,"error":null}],"totalInserted":3})");
}

}  // namespace
}  // namespace dv::sync
