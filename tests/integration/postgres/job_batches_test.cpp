// A long job's batches into one PostgreSQL table: each batch one
// transaction, told once committed and in order, while the job holds its
// connections.
#include <chrono>
#include <thread>

#include "postgres_env.h"

namespace dv::db {
namespace {

class PostgresJobBatches : public ::testing::Test {
 protected:
  // A database of each test's own: one test ends every other session in
  // it, and the shards run side by side.
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    db_ = std::string("dv_pg_jobs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    h_ = e_.open(o, "");
    e_.ensure_database(h_, db_);
    o.database = db_;
    job_ = e_.open(o, "");
    auto made = e_.engine.execute_batch(
        h_, {"DROP TABLE IF EXISTS jobbed", "CREATE TABLE jobbed (id int PRIMARY KEY, name varchar(5))"},
        db_, true);
    ASSERT_TRUE(made) << made.error().message();
  }
  void TearDown() override {
    notes_.reset();
    (void)e_.engine.disconnect(job_);
    EXPECT_TRUE(e_.engine.execute(h_, "DROP TABLE IF EXISTS jobbed", db_));
    EXPECT_TRUE(e_.engine.execute(h_, "DROP FUNCTION IF EXISTS jobbed_stall()", db_));
  }

  static std::vector<DataChange> rows(int from, int count = 100) {
    std::vector<DataChange> out;
    for (int n = from; n < from + count; ++n)
      out.push_back({"insert", {}, {{"id", CellValue{std::int64_t{n}}}, {"name", CellValue{"r" + std::to_string(n)}}}});
    return out;
  }
  std::int64_t scalar(const std::string& sql) {
    auto v = e_.scalar(h_, sql, db_);
    auto* n = std::get_if<std::int64_t>(&v);
    return n ? *n : -1;
  }
  DbResult<void> batch(const std::vector<DataChange>& changes) {
    return e_.engine.apply_job_batch(job_, db_, "jobbed", changes, notes_, told_);
  }
  DbResult<void> settle() { return notes_ ? notes_->settle(told_) : DbResult<void>{}; }

  PgEngine e_;
  std::string db_;
  ConnectionHandle h_;
  ConnectionHandle job_;  // a session of its own for the job
  std::unique_ptr<BatchNotes> notes_;
  std::vector<std::uint64_t> written_;  // of each batch told, in order
  BatchCommitted told_ = [this](std::uint64_t n) { written_.push_back(n); };
};

using Counts = std::vector<std::uint64_t>;

// The job's connections are its own between batches: one another session
// ended in the meantime is replaced, and the batch goes in. With no second
// connection to spare in the pool, each batch waits for the commit before.
TEST_F(PostgresJobBatches, AConnectionTerminatedBetweenBatchesIsReplaced) {
  ASSERT_TRUE(batch(rows(1)));
  ASSERT_TRUE(batch(rows(101)));
  ASSERT_TRUE(settle());

  // Every connection into the job's database but the asking one: the
  // job's two among them.
  const std::string others = std::string("FROM pg_catalog.pg_stat_activity WHERE datname = '") + db_ +
                             "' AND pid <> pg_catalog.pg_backend_pid()";
  ASSERT_GE(scalar("SELECT count(*) " + others), 2);
  e_.query(h_, "SELECT pg_catalog.pg_terminate_backend(pid) " + others, db_);
  for (int i = 0; i < 100 && scalar("SELECT count(*) " + others) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int from : {201, 301}) {
    auto r = batch(rows(from));
    ASSERT_TRUE(r) << r.error().message();
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ(written_, (Counts{100, 100, 100, 100}));
  EXPECT_EQ(scalar("SELECT count(*) FROM jobbed"), 400);

  // The rest of the pool on loan elsewhere.
  auto pool = e_.engine.postgres_pool_for_database(job_.session_id, db_);
  ASSERT_TRUE(pool);
  std::vector<postgres::PostgresPool::Lease> loaned;
  while ((*pool)->pool().size() < (*pool)->pool().settings().max_size) {
    auto lease = (*pool)->pool().acquire_until(postgres::PostgresPool::Pool::Clock::now());
    ASSERT_TRUE(lease);
    loaned.push_back(std::move(*lease));
  }
  const auto start = std::chrono::steady_clock::now();
  for (int from : {401, 501, 601}) {
    auto r = batch(rows(from));
    ASSERT_TRUE(r) << r.error().message();
  }
  ASSERT_TRUE(settle());
  EXPECT_LT(std::chrono::steady_clock::now() - start, (*pool)->pool().settings().acquire_timeout);
  EXPECT_EQ(written_.size(), 7u);
  EXPECT_EQ(scalar("SELECT count(*) FROM jobbed WHERE name = 'r' || id"), 700);
}

// A refused row fails its batch with its own text, met at a later batch or
// at settle while the batches before may still be going in: those are told
// and kept, a batch written behind the refused one is not, and the job's
// next batch goes in. A session ended between batches fails the next batch
// after the one before is told.
TEST_F(PostgresJobBatches, ARefusedRowOrADisconnectFailsOnlyItsBatch) {
  ASSERT_TRUE(batch(rows(1)));
  ASSERT_TRUE(batch(rows(101)));
  std::vector<DataChange> refused = rows(201);
  refused[50].values[1].value = std::string("too long");
  auto alone = e_.engine.apply_data_changes(h_, db_, "jobbed", {refused[50]});
  ASSERT_FALSE(alone);
  auto r = batch(refused);
  if (r) r = batch(rows(301));
  if (r) r = settle();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), alone.error().message());
  EXPECT_EQ(written_, (Counts{100, 100}));
  EXPECT_EQ(scalar("SELECT count(*) FROM jobbed"), 200);

  ASSERT_TRUE(batch(rows(301)));
  ASSERT_TRUE(e_.engine.disconnect(job_));
  auto after = batch(rows(401));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind(), DbErrorKind::SessionNotFound);
  EXPECT_EQ(written_, (Counts{100, 100, 100}));
  EXPECT_EQ(scalar("SELECT count(*) FROM jobbed"), 300);
}

// A key in two neighbouring batches is refused in the later one, as it
// would be with one batch after the other, however far each batch has got:
// here the earlier batch stalls in a trigger before its copy of the key,
// and the later one takes it first. Alone, the earlier then waits on the
// later (a wait the server cannot see, as the later waits for the earlier's
// commit); crossed with a key the earlier already holds, each waits on the
// other at the server, which ends one of them: the later when the cycle
// closes within its deadlock_timeout (1 s), else the earlier, which must
// then be written again rather than end the job.
TEST_F(PostgresJobBatches, AKeyInTwoBatchesIsRefusedInTheLaterOne) {
  struct Case {
    std::vector<int> lead;  // the later batch's first keys
    const char* stall;      // seconds the earlier stalls before its copy
  };
  const Case cases[] = {{{190}, "0.5"}, {{190, 120}, "0.5"}, {{190, 120}, "1.6"}};
  for (const auto& [lead, stall] : cases) {
    SCOPED_TRACE(std::to_string(lead.size()) + " keys, stall " + stall);
    auto made = e_.engine.execute_batch(
        h_,
        {std::string("CREATE OR REPLACE FUNCTION jobbed_stall() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "IF NEW.id = 150 THEN PERFORM pg_catalog.pg_sleep(") +
             stall + "); END IF; RETURN NEW; END $$",
         "CREATE OR REPLACE TRIGGER stall BEFORE INSERT ON jobbed FOR EACH ROW EXECUTE FUNCTION jobbed_stall()",
         "TRUNCATE jobbed"},
        db_, true);
    ASSERT_TRUE(made) << made.error().message();
    written_.clear();
    std::vector<DataChange> later = rows(201);
    for (std::size_t i = 0; i < lead.size(); ++i) later[i] = rows(lead[i], 1)[0];
    ASSERT_TRUE(batch(rows(1)));
    ASSERT_TRUE(batch(rows(101)));
    auto r = batch(later);
    if (r) r = batch(rows(301));
    if (r) r = settle();
    ASSERT_FALSE(r);
    auto alone = e_.engine.apply_data_changes(h_, db_, "jobbed", {later[0]});
    ASSERT_FALSE(alone);
    EXPECT_EQ(r.error().message(), alone.error().message());
    EXPECT_EQ(written_, (Counts{100, 100}));
    EXPECT_EQ(scalar("SELECT count(*) FROM jobbed"), 200);
  }
}

}  // namespace
}  // namespace dv::db
