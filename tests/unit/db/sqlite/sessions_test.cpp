// Sessions: connect with its pragmas and pool settings, ping, disconnect,
// and a busy database.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "db/sqlite/file_path.h"
#include "profiles/session_config.h"
#include "sqlite_fixture.h"
#include "support/files.h"

namespace dv::db::test {
namespace {

class SqliteSessions : public SqliteTest {};

TEST_F(SqliteSessions, FileIsCreatedAndPragmasApplyOnEveryConnection) {
  const auto path = dir_.path() / "new.db";
  ASSERT_FALSE(std::filesystem::exists(path));
  auto h = open(path.string());
  EXPECT_TRUE(std::filesystem::exists(path));
  ASSERT_TRUE(h.server_version);
  EXPECT_EQ(*h.server_version, sqlite3_libversion());
  EXPECT_GT(h.connected_at_ms, 1'600'000'000'000u);
  EXPECT_EQ(engine_.path_of("s1"), path.string());

  // Hold several connections at once so the pragmas are seen on more than
  // the first one.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Made once here: g++ 12 at -O3 takes the temporary's destruction in each
  // thread for a free of a non-heap object.
  const Row pragmas{std::int64_t{1}, std::int64_t{3000}};
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&] {
      auto r = engine_.run_query(h, "SELECT foreign_keys, timeout FROM pragma_foreign_keys, pragma_busy_timeout",
                                 std::nullopt);
      if (r && r->rows.size() == 1 && r->rows[0] == pragmas) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 5);
  auto pool = engine_.sqlite_pool_for_session("s1");
  ASSERT_TRUE(pool);
  EXPECT_FALSE((*pool)->in_memory());
  EXPECT_EQ((*pool)->settings().max_size, 5u);
  EXPECT_EQ((*pool)->settings().idle_timeout, std::chrono::seconds(600));
  EXPECT_EQ((*pool)->settings().max_lifetime, std::chrono::seconds(1800));
}

TEST_F(SqliteSessions, ConnectsFromASavedProfile) {
  dv::profiles::SessionConfig profile;
  profile.id = "p1";
  profile.name = "local file";
  profile.db_type = EngineKind::Sqlite;
  profile.database = (dir_.path() / "profile.db").string();
  profile.timeout = 7;
  auto h = engine_.connect(profile);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->session_id, "p1");
  EXPECT_FALSE(h->net_type);  // the manager fills it
  EXPECT_EQ(scalar(*h, "PRAGMA busy_timeout"), 7000);
  EXPECT_EQ(engine_.path_of("p1"), *profile.database);
}

// A profile that names no file is refused, opening nothing; memory is
// asked for by its name.
TEST_F(SqliteSessions, AProfileWithoutAFileIsRefused) {
  struct Case {
    std::optional<std::string> database;
    bool opens;
  };
  const Case cases[] = {{std::nullopt, false}, {std::string(""), false}, {std::string(" \t "), false},
                        {std::string(":memory:"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database.value_or("(none)"));
    dv::profiles::SessionConfig profile;
    profile.id = "none";
    profile.db_type = EngineKind::Sqlite;
    profile.database = c.database;
    auto h = engine_.connect(profile);
    ASSERT_EQ(h.has_value(), c.opens) << (h ? "opened" : h.error().message());
    if (h) {
      EXPECT_EQ(engine_.path_of("none"), std::string(":memory:"));
      ASSERT_TRUE(engine_.disconnect(*h));
      continue;
    }
    EXPECT_EQ(h.error().kind(), dv::db::DbErrorKind::Connection);
    EXPECT_NE(h.error().message().find(sqlite::kSqliteNoPath), std::string::npos) << h.error().message();
    EXPECT_EQ(engine_.session_count(), 0u);
  }
  EXPECT_EQ(dv::test::files_below(dir_.path()), std::vector<std::string>{});
}

TEST_F(SqliteSessions, TimeoutRule) {
  const std::pair<std::uint32_t, std::int64_t> cases[] = {{0, 3000}, {2, 3000}, {3, 3000}, {10, 10000}};
  for (auto [timeout, ms] : cases) {
    auto h = open(std::nullopt, "t" + std::to_string(timeout), timeout);
    EXPECT_EQ(scalar(h, "PRAGMA busy_timeout"), ms) << timeout;
    EXPECT_EQ((*engine_.sqlite_pool_for_session(h.session_id))->settings().acquire_timeout,
              std::chrono::milliseconds(ms));
  }
}

TEST_F(SqliteSessions, BlankDatabaseIsOneLastingInMemoryConnection) {
  for (const std::optional<std::string>& db : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("   "), std::optional<std::string>(":memory:")}) {
    auto h = open(db, "m");
    auto pool = engine_.sqlite_pool_for_session("m");
    ASSERT_TRUE(pool);
    EXPECT_TRUE((*pool)->in_memory());
    EXPECT_EQ((*pool)->settings().max_size, 1u);
    EXPECT_EQ(engine_.path_of("m"), std::string(":memory:"));
    exec(h, "CREATE TABLE kept (x)");
    exec(h, "INSERT INTO kept VALUES (1)");
    EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM kept"), 1);  // same database on the next call
    EXPECT_TRUE(engine_.disconnect(h));
  }
  // A new session starts empty: the data went with the old connection.
  auto h = open(std::nullopt, "m");
  EXPECT_FALSE(engine_.run_query(h, "SELECT * FROM kept", std::nullopt));
}

TEST_F(SqliteSessions, PathIsUsedAsTyped) {
  // " :memory:" is not the in-memory name: it is a file in the working folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  auto h = open(std::string(" :memory:"), "spaced");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / " :memory:"));
  EXPECT_FALSE((*engine_.sqlite_pool_for_session("spaced"))->in_memory());
  EXPECT_EQ(engine_.path_of("spaced"), std::string(" :memory:"));
}

TEST_F(SqliteSessions, AFileColonNameIsAFileNotAUri) {
  // Relative names resolve at each open, so the folder stays for the test.
  struct InFolder {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(was); }
  } in_folder(dir_.path());
  auto x = open(std::string("x.db"), "x");
  exec(x, "CREATE TABLE t (v)");
  // As a URI this would open x.db read-only; it names a file of its own.
  const std::string name = "file:x.db?mode=ro&immutable=1";
  auto h = open(name, "uri");
  exec(h, "CREATE TABLE u (v)");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / name));
  EXPECT_EQ(engine_.path_of("uri"), name);
  EXPECT_EQ(scalar(x, "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST_F(SqliteSessions, BadPathFailsWithTheDriversMessageAndRecordsNothing) {
  sqlite::SqliteConnectRequest req;
  req.id = "bad";
  req.database = (dir_.path() / "no-such-dir" / "x.db").string();
  auto r = engine_.connect_request(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
  EXPECT_EQ(r.error().message(), "Bağlantı kurulamadı: unable to open database file");
  EXPECT_FALSE(engine_.path_of("bad").has_value());
  EXPECT_FALSE(engine_.sqlite_pool_for_session("bad").has_value());

  // A file that is not a database fails at connect, not on every later call.
  const auto text = dir_.path() / "notes.txt";
  std::FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("these are notes, not a database file; long enough to fill a header line or two\n", f);
  std::fclose(f);
  req.database = text.string();
  auto not_db = engine_.connect_request(req);
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().message(), "Bağlantı kurulamadı: file is not a database");
  EXPECT_FALSE(engine_.sqlite_pool_for_session("bad").has_value());
}

TEST_F(SqliteSessions, SessionIdsAndReplacement) {
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = open(std::nullopt, "");
  auto b = open(std::nullopt, "");
  EXPECT_TRUE(std::regex_match(a.session_id, uuid4)) << a.session_id;
  EXPECT_NE(a.session_id, b.session_id);

  // The same id again replaces the session; the old pool lives on for
  // whoever still holds it.
  auto first = open_file("a.db");
  auto old_pool = engine_.sqlite_pool_for_session("s1");
  auto second = open_file("b.db");
  EXPECT_EQ(first.session_id, second.session_id);
  EXPECT_EQ(engine_.path_of("s1"), (dir_.path() / "b.db").string());
  ASSERT_TRUE(old_pool);
  EXPECT_TRUE((*old_pool)->acquire());
}

TEST_F(SqliteSessions, PingAndDisconnect) {
  ConnectionHandle ghost = handle_of("never");
  EXPECT_FALSE(engine_.ping(ghost));
  EXPECT_TRUE(engine_.disconnect(ghost));
  auto miss = engine_.run_query(ghost, "SELECT 1", std::nullopt);
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().message(), "Oturum bulunamadı: never");

  auto h = open_file();
  EXPECT_TRUE(engine_.ping(h));
  EXPECT_TRUE(engine_.disconnect(h));
  EXPECT_FALSE(engine_.path_of("s1").has_value());
  EXPECT_FALSE(engine_.ping(h));
  EXPECT_TRUE(engine_.disconnect(h));  // a second time as well
  EXPECT_EQ(engine_.execute(h, "SELECT 1", std::nullopt).error().kind(), DbErrorKind::SessionNotFound);
}

// A user function that holds its statement until the test lets it go.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;

  static void run(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* l = static_cast<Latch*>(sqlite3_user_data(ctx));
    std::unique_lock lock(l->m);
    l->entered = true;
    l->cv.notify_all();
    l->cv.wait(lock, [&] { return l->released; });
    sqlite3_result_int(ctx, 7);
  }
  bool wait_entered() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};

TEST_F(SqliteSessions, DisconnectReturnsWhileAStatementRunsAndItsConnectionClosesAfter) {
  auto h = open();  // in memory: the pool's one connection runs everything
  auto pool = engine_.sqlite_pool_for_session(h.session_id);
  ASSERT_TRUE(pool);
  Latch latch;
  {
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    ASSERT_EQ(sqlite3_create_function_v2((*lease)->raw(), "dv_latch", 0, SQLITE_UTF8, &latch, &Latch::run, nullptr,
                                         nullptr, nullptr),
              SQLITE_OK);
  }
  auto running = std::async(std::launch::async, [&] { return engine_.run_query(h, "SELECT dv_latch()", std::nullopt); });
  ASSERT_TRUE(latch.wait_entered()) << "the statement never started";
  auto closing = std::async(std::launch::async, [&] { return engine_.disconnect(h); });
  const bool returned = closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Read before the statement may finish: once released it gives its
  // connection back at any moment.
  const std::size_t on_loan = (*pool)->size();
  latch.release();
  ASSERT_TRUE(returned) << "disconnect waited for the running statement";
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(on_loan, 1u);
  // The disconnect ended the statement: it stops as soon as the function
  // it waits in returns.
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Sorgu çalıştırılamadı: interrupted");
  EXPECT_EQ((*pool)->size(), 0u);  // closed as its lease ended
  EXPECT_EQ(engine_.run_query(h, "SELECT 1", std::nullopt).error().kind(), DbErrorKind::SessionNotFound);
}

TEST_F(SqliteSessions, PasswordGoesInAsOneLiteral) {
  // Without an encrypting build the key pragma is ignored; a quote in it
  // must still not break the statement.
  sqlite::SqliteConnectRequest req;
  req.id = "k";
  req.database = (dir_.path() / "k.db").string();
  req.password = "it's";
  auto h = engine_.connect_request(req);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_TRUE(engine_.ping(*h));
}

TEST_F(SqliteSessions, BusyDatabaseWaitsForTheBusyTimeoutThenFails) {
  const auto path = dir_.path() / "busy.db";
  auto h = open(path.string());
  exec(h, "CREATE TABLE t (x)");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  auto r = engine_.execute(h, "INSERT INTO t VALUES (2)", std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::seconds(10));

  // Once the lock is gone the session writes again.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  exec(h, "INSERT INTO t VALUES (2)");
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SqliteSessions, TransactionLeftOpenByTheUserDoesNotHoldTheFileLock) {
  auto h = open_file();
  exec(h, "CREATE TABLE t (x)");
  exec(h, "BEGIN; INSERT INTO t VALUES (1)");
  // Another connection of the pool can write: the open transaction was
  // rolled back when its connection went back.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / "db.sqlite").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace dv::db::test
