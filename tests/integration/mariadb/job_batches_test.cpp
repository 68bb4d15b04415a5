// A long job's batches into one MariaDB table: each batch one transaction,
// told once committed and in order, while the job holds its connections.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "db/mysql/mysql_load_data.h"
#include "mariadb_env.h"

namespace dv::db {
namespace {

class MariadbJobBatches : public dv::test::MariadbDatabaseTest {
 protected:
  std::vector<std::string> fixture() const override {
    return {
        "CREATE TABLE jobbed (id INT PRIMARY KEY, name VARCHAR(5)) ENGINE=InnoDB",
        "CREATE TABLE kept (id INT PRIMARY KEY, name VARCHAR(5)) ENGINE=MyISAM",
        "CREATE TABLE loaded (id INT PRIMARY KEY, note TEXT, ratio DOUBLE, made DATETIME, flag BOOLEAN, "
        "bits BIT(8)) ENGINE=InnoDB",
    };
  }

  static std::vector<DataChange> rows(int from, int count = 100) {
    std::vector<DataChange> out;
    for (int n = from; n < from + count; ++n)
      out.push_back({"insert", {}, {{"id", CellValue{std::int64_t{n}}}, {"name", CellValue{"r" + std::to_string(n)}}}});
    return out;
  }
  // A row of the table loaded: its bit column only when BITS is given.
  static DataChange row(std::int64_t id, CellValue note, std::optional<CellValue> bits = std::nullopt) {
    DataChange c{"insert",
                 {},
                 {{"id", CellValue{id}},
                  {"note", std::move(note)},
                  {"ratio", CellValue{id / 7.0}},
                  {"made", CellValue{std::string("2024-01-02 03:04:05")}},
                  {"flag", CellValue{id % 2 == 0}}}};
    if (bits) c.values.push_back({"bits", std::move(*bits)});
    return c;
  }
  std::int64_t scalar(const std::string& sql) {
    auto r = query(sql);
    return r.rows.empty() ? -1 : std::get<std::int64_t>(r.rows[0][0]);
  }
  // A session of its own for the job, its connections in the test's
  // database (so that they can be told from the others).
  ConnectionHandle job_session() {
    auto o = options_;
    o.database = db_;
    auto h = engine_.connect_options(o, "");
    EXPECT_TRUE(h) << h.error().message();
    return h ? *h : ConnectionHandle{};
  }
  DbResult<void> batch(const ConnectionHandle& h, const char* table, const std::vector<DataChange>& changes) {
    return engine_.apply_job_batch(h, db_, table, changes, notes_, told_);
  }
  DbResult<void> settle() { return notes_ ? notes_->settle(told_) : DbResult<void>{}; }

  std::unique_ptr<BatchNotes> notes_;
  std::vector<std::uint64_t> written_;  // of each batch told, in order
  BatchCommitted told_ = [this](std::uint64_t n) { written_.push_back(n); };
};

using Counts = std::vector<std::uint64_t>;

// A refused value fails its batch with the text the row meets alone; the
// batches before it are committed and told, and the job's next batch goes
// in. A table without transactions keeps the rows before the refused one
// and the text says so.
TEST_F(MariadbJobBatches, ARefusedRowFailsItsBatchAndLeavesTheEarlierOnes) {
  struct Case {
    const char* table;
    std::int64_t kept_of_refused;
    std::string tail;
  };
  const Case cases[] = {
      {"jobbed", 0, ""},
      {"kept", 50, "\nGeri alınamayan yazılar: kept (50 satır)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    notes_.reset();
    written_.clear();
    ASSERT_TRUE(batch(h_, c.table, rows(1)));
    ASSERT_TRUE(batch(h_, c.table, rows(101)));
    std::vector<DataChange> refused = rows(201);
    refused[50].values[1].value = std::string("too long");
    auto alone = engine_.apply_data_changes(h_, db_, c.table, {refused[50]});
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message(), "Sorgu çalıştırılamadı: 1406 (22001): Data too long for column 'name' at row 1");
    auto r = batch(h_, c.table, refused);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), alone.error().message() + c.tail);
    EXPECT_EQ(written_, (Counts{100, 100}));
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + c.table), 200 + c.kept_of_refused);

    auto after = batch(h_, c.table, rows(301));
    ASSERT_TRUE(after) << after.error().message();
    ASSERT_TRUE(settle());
    EXPECT_EQ(written_, (Counts{100, 100, 100}));
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE id > 300 AND name = CONCAT('r', id)"),
              100);
  }
}

// A connection reads no local file the server asks for: outside a batch's
// load it refuses every request, and while a batch is served it refuses any
// name but the one its statement gave.
TEST_F(MariadbJobBatches, AServerAskingForAnotherFileIsRefused) {
  const std::string path = testing::TempDir() + "dv_local_" + db_ + ".tsv";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("7\tf\n", f);
  std::fclose(f);
  auto o = options_;
  o.database = db_;
  auto c = mysql::MysqlConnection::open(o);
  ASSERT_TRUE(c) << c.error();
  struct Case {
    const char* served;  // the name a buffer is served for, or none
    std::string asked;
    bool loads;
  };
  const Case cases[] = {
      {nullptr, path, false},
      {"batch-1", path, false},
      {"batch-1", "batch-2", false},
      {"batch-1", "batch-1", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.asked);
    std::optional<mysql::MysqlLocalBuffer> serve;
    if (k.served) serve.emplace(**c, k.served, "1\tb\n");
    const bool ran = (*c)->run_plain("LOAD DATA LOCAL INFILE '" + k.asked + "' INTO TABLE jobbed (id, name)");
    EXPECT_EQ(ran, k.loads) << (*c)->error();
    serve.reset();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM jobbed"), k.loads ? 1 : 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM jobbed WHERE id = 7"), 0);
    exec("DELETE FROM jobbed", db_);
  }
  std::remove(path.c_str());
}

// A batch loaded from its buffer writes the values single inserts write:
// texts with the format's own characters, nulls, doubles, dates and bools.
// A batch the load would take otherwise (a repeated key it would skip, a
// bit column it would fill from text) goes in row by row, and a refusal
// names its row as it always did.
TEST_F(MariadbJobBatches, ALoadedBatchWritesWhatInsertsWrite) {
  const std::string odd = "tab\there\nline\\N back\\slash \r\\ ç";
  std::vector<DataChange> loaded;
  for (std::int64_t n = 1; n <= 100; ++n)
    loaded.push_back(row(n, n == 3 ? CellValue{} : CellValue{odd + std::to_string(n)}));
  ASSERT_TRUE(batch(h_, "loaded", loaded));
  ASSERT_TRUE(settle());
  std::vector<DataChange> inserted = loaded;
  for (auto& c : inserted) c.values[0].value = CellValue{std::get<std::int64_t>(c.values[0].value) + 1000};
  ASSERT_TRUE(engine_.apply_data_changes(h_, db_, "loaded", inserted));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM loaded a JOIN loaded b ON b.id = a.id + 1000 WHERE a.note <=> b.note "
                   "AND a.ratio = b.ratio AND a.made = b.made AND a.flag = b.flag"),
            100);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM loaded WHERE id = 5 AND note = CONCAT('tab', CHAR(9 USING utf8mb4), "
                   "'here', CHAR(10 USING utf8mb4), 'line\\\\N back\\\\slash ', CHAR(13 USING utf8mb4), '\\\\ ç5')"),
            1);

  std::vector<DataChange> bits;
  for (std::int64_t n = 201; n <= 210; ++n)
    bits.push_back(row(n, CellValue{std::string("b")}, CellValue{std::int64_t{5}}));
  ASSERT_TRUE(batch(h_, "loaded", bits));
  ASSERT_TRUE(settle());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM loaded WHERE id > 200 AND bits = 5"), 10);

  std::vector<DataChange> repeated;
  for (std::int64_t n = 301; n <= 310; ++n) repeated.push_back(row(n, CellValue{std::string("r")}));
  repeated[6].values[0].value = CellValue{std::int64_t{302}};
  auto r = batch(h_, "loaded", repeated);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: 1062 (23000): Duplicate entry '302' for key 'PRIMARY'");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM loaded WHERE id BETWEEN 301 AND 310"), 0);
}

// The load takes a batch only when it goes in whole and as inserts would
// write it; otherwise it sends nothing, or says the server did not take it
// cleanly.
TEST_F(MariadbJobBatches, ALoadSaysWhichBatchesItTook) {
  auto o = options_;
  o.database = db_;
  auto c = mysql::MysqlConnection::open(o);
  ASSERT_TRUE(c) << c.error();
  const auto loadable = mysql::mysql_loadable_columns(**c, db_, "loaded");
  EXPECT_EQ(loadable, (std::set<std::string>{"flag", "id", "made", "note", "ratio"}));
  const auto batch_of = [](auto&& edit) {
    std::vector<DataChange> out;
    for (std::int64_t n = 1; n <= 5; ++n) out.push_back(row(n, CellValue{std::string("r")}));
    edit(out);
    return out;
  };
  using mysql::LoadOutcome;
  struct Case {
    const char* name;
    std::vector<DataChange> changes;
    LoadOutcome outcome;
    const char* table = "loaded";
  };
  const Case cases[] = {
      {"inserts", batch_of([](auto&) {}), LoadOutcome::loaded},
      {"a bit column", batch_of([](auto& b) { b = {row(1, CellValue{}, CellValue{std::int64_t{5}})}; }),
       LoadOutcome::unsuitable},
      {"bytes", batch_of([](auto& b) { b[2].values[1].value = CellValue{Bytes{1, 2}}; }), LoadOutcome::unsuitable},
      {"an update", batch_of([](auto& b) { b[1].kind = "update"; }), LoadOutcome::unsuitable},
      {"other columns", batch_of([](auto& b) { b[4].values.pop_back(); }), LoadOutcome::unsuitable},
      {"a repeated key", batch_of([](auto& b) { b[3].values[0].value = CellValue{std::int64_t{1}}; }),
       LoadOutcome::refused},
      {"a bad value", batch_of([](auto& b) { b[3].values[3].value = CellValue{std::string("dün")}; }),
       LoadOutcome::refused},
      {"a statement refused", batch_of([](auto&) {}), LoadOutcome::failed, "gone"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE((*c)->run_plain("BEGIN"));
    std::uint64_t written = 0;
    EXPECT_EQ(mysql::mysql_load_rows(**c, ServerFlavour::Mariadb, db_, k.table, k.changes, loadable, written),
              k.outcome);
    EXPECT_EQ(written, k.outcome == LoadOutcome::loaded ? k.changes.size() : 0u);
    ASSERT_TRUE((*c)->run_plain("ROLLBACK"));
  }
}

// The job's connections are its own between batches: one the server killed
// in the meantime is replaced, and the batch goes in. With no second
// connection to spare in the pool, each batch waits for the commit before.
TEST_F(MariadbJobBatches, AConnectionKilledBetweenBatchesIsReplaced) {
  const ConnectionHandle job = job_session();
  ASSERT_TRUE(batch(job, "jobbed", rows(1)));
  ASSERT_TRUE(batch(job, "jobbed", rows(101)));
  ASSERT_TRUE(settle());

  const std::string held = "FROM information_schema.PROCESSLIST WHERE DB = '" + db_ + "' AND ID <> CONNECTION_ID()";
  auto ids = engine_.run_query(h_, "SELECT ID " + held, std::nullopt);
  ASSERT_TRUE(ids);
  ASSERT_GE(ids->rows.size(), 2u);  // the job's two, perhaps some of the test's
  for (const auto& row : ids->rows) (void)engine_.execute(h_, "KILL " + std::to_string(std::get<std::int64_t>(row[0])), std::nullopt);
  for (int i = 0; i < 100; ++i) {
    auto left = engine_.run_query(h_, "SELECT COUNT(*) " + held, std::nullopt);
    if (left && std::get<std::int64_t>(left->rows[0][0]) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int from : {201, 301}) {
    auto r = batch(job, "jobbed", rows(from));
    ASSERT_TRUE(r) << r.error().message();
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ(written_, (Counts{100, 100, 100, 100}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM jobbed"), 400);

  // The rest of the pool on loan elsewhere.
  auto pool = engine_.mysql_pool_for_session(job.session_id);
  ASSERT_TRUE(pool);
  std::vector<mysql::MysqlPool::Lease> others;
  while ((*pool)->pool().size() < (*pool)->pool().settings().max_size) {
    auto lease = (*pool)->pool().acquire_until(mysql::MysqlPool::Pool::Clock::now());
    ASSERT_TRUE(lease);
    others.push_back(std::move(*lease));
  }
  const auto start = std::chrono::steady_clock::now();
  for (int from : {401, 501, 601}) {
    auto r = batch(job, "jobbed", rows(from));
    ASSERT_TRUE(r) << r.error().message();
  }
  ASSERT_TRUE(settle());
  EXPECT_LT(std::chrono::steady_clock::now() - start, (*pool)->pool().settings().acquire_timeout);
  EXPECT_EQ(written_.size(), 7u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM jobbed"), 700);
  (void)engine_.disconnect(job);
}

// A session ended between batches fails the next batch; the batch still
// committing before it is told first.
TEST_F(MariadbJobBatches, ADisconnectFailsTheNextBatchAfterTellingTheOneBefore) {
  const ConnectionHandle job = job_session();
  ASSERT_TRUE(batch(job, "jobbed", rows(1)));
  ASSERT_TRUE(batch(job, "jobbed", rows(101)));
  ASSERT_TRUE(engine_.disconnect(job));
  auto r = batch(job, "jobbed", rows(201));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::SessionNotFound);
  EXPECT_EQ(written_, (Counts{100, 100}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM jobbed"), 200);
}

}  // namespace
}  // namespace dv::db
