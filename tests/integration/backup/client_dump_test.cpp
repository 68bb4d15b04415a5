// The client dump against the real MariaDB: every column type restored by
// the mariadb client to equal checksums in each compression, a run killed
// in its fourth table resumed to the same text, states that must not be
// resumed, cancels, parallel tables, a failing worker, the snapshot (one
// moment in parallel too) and the preflight of a user with few grants.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "backup/backup_preflight.h"
#include "backup/client_dump/client_dump.h"
#include "backup/client_dump/resume_state.h"
#include "backup/client_dump/table_rows.h"
#include "backup/digest.h"
#include "backup/local_backup_job.h"
#include "backup/strategy_run.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "integration/mariadb/mariadb_env.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using dv::test::files_below;
using dv::test::run_process;
using namespace std::chrono_literals;

// Progress as it comes; HOOK runs on each record (from any worker).
struct Recorder {
  // Guards records only; hook is set before the run starts and not changed during it.
  std::mutex mutex;
  // Read directly by the tests only after the dump has returned, when no worker can add to it;
  // during a run go through steps() or count().
  std::vector<LocalBackupProgress> records;
  std::function<void(const LocalBackupProgress&)> hook;
  BackupProgressSink sink() {
    // The sink holds a pointer to this recorder, so the recorder must outlive the run it is given
    // to.
    return [this](const LocalBackupProgress& p) -> dv::Expected<void> {
      {
        std::lock_guard lock(mutex);
        records.push_back(p);
      }
      // Called after the lock is released, so a hook may take its time, start another dump or call
      // steps() without a deadlock.
      if (hook) hook(p);
      return {};
    };
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.step);
    return out;
  }
  // Counts steps that begin with the prefix, not those that merely contain it: "Veri aktarılıyor"
  // also counts "Veri aktarılıyor (4/4)".
  std::size_t count(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& s : steps()) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

// What a run leaves in the resume folder: its lock file too.
std::vector<std::string> leftovers(const fs::path& target) { return files_below(target / ".dravolin-resume"); }

// The text of a finished backup, read straight from the file or through the command line tool,
// which writes it to its output. A failing tool is recorded as a test failure, but what it wrote
// is still returned.
std::string decompress(const std::string& file, BackupCompression c) {
  if (c == BackupCompression::None) return dv::test::read_file(file);
  auto r = run_process({c == BackupCompression::Gzip ? "gzip" : "zstd", "-dc", file}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Each test has one connection to the server and a target folder of its own. Helpers that create a
// database or a user note it in dropped_ or users_, so that TearDown removes it even when an
// assertion ended the test early.
class ClientDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro declares p, the profile that SetUp connects with and that child processes and
    // limited users later copy.
    DV_MARIADB_PROFILE(p);
    profile_ = p;
    auto h = manager_.connect(profile_);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
  }
  // Every DROP goes through handle_, so it is disconnected last, and a limited user's own
  // connection is closed before that user is dropped. Results are ignored: a cleanup that fails
  // does not turn a passed test into a failed one.
  void TearDown() override {
    for (const auto& db : dropped_) (void)manager_.execute(handle_, "DROP DATABASE IF EXISTS " + q(db), std::nullopt);
    for (const auto& [user, h] : users_) {
      (void)manager_.disconnect(h);
      (void)manager_.execute(handle_, "DROP USER IF EXISTS '" + user + "'@'127.0.0.1'", std::nullopt);
    }
    (void)manager_.disconnect(handle_);
  }
  // A user of the test's own, connected, with the dump's grants on DB only.
  std::optional<dv::db::ConnectionHandle> user_with_grants_on(const std::string& user, const std::string& db) {
    const std::string password = "Pw-" + std::to_string(::getpid());
    // Clears a user of the same name left by an earlier run, as CREATE USER would fail on it.
    exec("DROP USER IF EXISTS '" + user + "'@'127.0.0.1'");
    exec("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY '" + password + "'");
    // Only grants on one database, no global one: this user cannot take the server-wide read lock,
    // which the parallel snapshot test relies on.
    exec("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON " + q(db) + ".* TO '" + user + "'@'127.0.0.1'");
    auto p = profile_;
    p.user = user;
    p.password = password;
    auto h = manager_.connect(p);
    EXPECT_TRUE(h) << h.error().message();
    // A failed connection is already recorded above; the empty result lets the caller stop with
    // its own assertion.
    if (!h) return std::nullopt;
    users_.emplace_back(user, *h);
    return *h;
  }
  // Names go into SQL through this, since some of them hold spaces, quotes, backslashes or
  // backticks.
  static std::string q(const std::string& name) {
    return db::quote_identifier_by_family(db::ServerFlavour::Mysql, name);
  }

  // The assertion returns from exec only, not from the test that called it: after a failed
  // statement the caller carries on, with the failure recorded.
  void exec(const std::string& sql, const std::optional<std::string>& db = std::nullopt) {
    auto r = manager_.execute(handle_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  std::string database(const std::string& name) {
    // Noted before the database is made, so it is dropped even if a later statement fails. A name
    // noted twice does no harm, because TearDown drops with IF EXISTS.
    dropped_.push_back(name);
    exec("DROP DATABASE IF EXISTS " + q(name));
    exec("CREATE DATABASE " + q(name) + " CHARACTER SET utf8mb4");
    return name;
  }
  // Tables t1..tN of ROWS rows each (a key, a text, a number).
  void numbered_tables(const std::string& db, int n, int rows) {
    for (int i = 1; i <= n; ++i) {
      // The padding keeps name order equal to number order, t02 before t10. The tests depend on
      // that when they expect t01, t02 and t03 to be finished before t04.
      const std::string t = "t" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      exec("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(40), n DOUBLE)", db);
      // seq_1_to_N is a table the MariaDB sequence engine makes up on the spot, giving the keys 1
      // to N. With zero rows the table stays empty.
      if (rows > 0)
        exec("INSERT INTO " + t + " SELECT seq, CONCAT('row ', seq, ' of " + t + "'), seq / 7 FROM seq_1_to_" +
                 std::to_string(rows),
             db);
    }
  }
  // Every kind of value the dump writes, names with quotes and backslashes.
  void every_type(const std::string& db) {
    // The two SET statements below change one session only, so all statements must run on this one
    // leased connection.
    auto lease = manager_.lease_connection(handle_, db);
    ASSERT_TRUE(lease) << lease.error().message();
    auto run = [&](const std::string& sql) {
      auto r = (*lease)->execute(sql);
      ASSERT_TRUE(r) << sql << ": " << r.error().message();
    };
    // Whether the server takes zero dates such as the '0000-00-00' inserted below depends on the
    // session's mode, so it is set before any row is written.
    run("SET SESSION sql_mode = ''");
    // TIMESTAMP literals are read in this zone: '1970-01-01 03:00:01' becomes one second after the
    // epoch in UTC, the smallest value the type holds.
    run("SET time_zone = '+03:00'");
    run("CREATE TABLE a_types (id INT NOT NULL, sub SMALLINT NOT NULL, tiny TINYINT(1), b1 BIT(1), b64 BIT(64), "
        "y YEAR, d DATE, dt DATETIME(6), ts TIMESTAMP(3) NULL DEFAULT NULL, t TIME(2), zd DATETIME, f FLOAT, "
        "dbl DOUBLE, dec1 DECIMAL(30,10), u BIGINT UNSIGNED, txt TEXT, vb VARBINARY(20), bl BLOB, "
        "e ENUM('x','y'), st SET('a','b'), j JSON, p POINT NULL, inv INT INVISIBLE DEFAULT 7, "
        "g INT AS (id * 2) VIRTUAL, gs INT AS (id + 1) STORED, made DATETIME DEFAULT CURRENT_TIMESTAMP, "
        "PRIMARY KEY (id, sub))");
    // The columns are named because g and gs are generated and cannot be given a value, while the
    // invisible inv gets one only when named. Key (1, 2) is inserted before (1, 1), and the last
    // row is NULL nearly throughout.
    run("INSERT INTO a_types (id, sub, tiny, b1, b64, y, d, dt, ts, t, zd, f, dbl, dec1, u, txt, vb, bl, e, st, j, "
        "p, inv, made) VALUES "
        "(1, 2, 5, b'1', b'1000000000000000000000000000000000000000000000000000000000000001', 2024, '2024-02-29', "
        "'2024-05-01 09:30:05.123456', '2024-05-01 09:30:05.250', '-838:59:59.5', '0000-00-00 00:00:00', 0.1, "
        "1e21, -12345678901234567890.0123456789, 18446744073709551615, 'a\\\\b''c\\0d\\ne\\rf\\Zg \"h\" ğüş `', "
        "'', x'00AB', 'y', 'a,b', '{\"k\": [1, 2]}', ST_GeomFromText('POINT(1 2)'), 9, '2020-01-01 00:00:00'),"
        "(1, 1, 0, b'0', 0, 1901, '0000-00-00', '1000-01-01 00:00:00', '1970-01-01 03:00:01', '00:00:00', NULL, "
        "-0.0, 1e300, 0, 0, '', NULL, '', 'x', '', NULL, NULL, 0, NULL),"
        "(2, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    // With no key, and with two equal rows and a row of NULLs, nothing identifies a single row;
    // the dump must still keep both copies. The rows go in before the triggers below exist, so
    // these values stay as written.
    run("CREATE TABLE b_nokey (v VARCHAR(10), n INT)");
    run("INSERT INTO b_nokey VALUES ('same', 1), ('same', 1), (NULL, NULL), ('x', 2)");
    run("CREATE TABLE c_big (id INT PRIMARY KEY, payload MEDIUMTEXT)");
    // Forty rows of 100001 to 100040 letters, about 4 MB together, so the table cannot fit in one
    // INSERT of at most 1 MiB.
    run("INSERT INTO c_big SELECT seq, REPEAT(CHAR(65 + seq % 26), 100000 + seq) FROM seq_1_to_40");
    // The table's real name is q'u\o`te: a quote, a backslash and a backtick, each of which breaks
    // SQL that is quoted carelessly.
    run("CREATE TABLE `q'u\\o``te` (`k``ey` INT PRIMARY KEY, `v'al` VARCHAR(10))");
    run("INSERT INTO `q'u\\o``te` VALUES (1, 'it''s'), (2, 'back\\\\')");
    run("CREATE TABLE d_log (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(20))");
    // v_a reads v_b, so alphabetical order would be wrong for a restore; the dump has to follow
    // the dependency.
    run("CREATE VIEW v_b AS SELECT id, sub FROM a_types");
    run("CREATE VIEW v_a AS SELECT id FROM v_b");
    run("CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
    run("CREATE PROCEDURE fill_log() BEGIN INSERT INTO d_log (what) VALUES ('proc'); END");
    // A restore that created the triggers before loading the rows would change them: ('same', 1)
    // would become (1 + 1) * 10 = 20, and the checksum would differ.
    run("CREATE TRIGGER tr_first BEFORE INSERT ON b_nokey FOR EACH ROW SET NEW.n = COALESCE(NEW.n, 0) + 1");
    // The order of the two matters: swapped, an n of 1 would give 1 * 10 + 1 = 11 instead of 20.
    run("CREATE TRIGGER tr_second BEFORE INSERT ON b_nokey FOR EACH ROW FOLLOWS tr_first SET NEW.n = NEW.n * 10");
    run("CREATE EVENT ev_daily ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM d_log");
    run("CREATE SEQUENCE s_ids START WITH 100 INCREMENT BY 5");
    // Uses up 100 and 105, so the next value of the sequence must be 110 or more, in the restored
    // copy as well.
    run("SELECT NEXTVAL(s_ids), NEXTVAL(s_ids)");
  }
  // Column 0 of the answer is the table's name and column 1 its checksum, which may arrive as a
  // number or as text. A NULL, as for a table that does not exist, becomes "null"; a failed query
  // gives an empty string.
  std::string checksum(const std::string& db, const std::string& table) {
    auto r = manager_.run_query(handle_, "CHECKSUM TABLE " + q(db) + "." + q(table), std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    if (!r || r->rows.empty()) return "";
    const auto& cell = r->rows[0][1];
    if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(&cell)) return *s;
    return "null";
  }
  // The type filter leaves out views and sequences, so every_type counts as five tables. The order
  // by name lets two databases be compared list against list.
  std::vector<std::string> base_tables(const std::string& db) {
    auto r = manager_.run_query(handle_,
                                "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                                    db::quote_literal_doubled(db::ServerFlavour::Mysql, db) +
                                    " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME",
                                std::nullopt);
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(std::get<std::string>(row[0]));
    return out;
  }
  // Makes the target database anew each time, so nothing of an earlier restore can hide a missing
  // table. The dump goes to the client's standard input, and the password through the environment
  // instead of the argument list.
  void restore(const std::string& file, BackupCompression c, const std::string& into) {
    database(into);
    auto r = run_process({"mariadb", "-h", profile_.host, "-P", std::to_string(*profile_.port), "-u", profile_.user,
                          into},
                         decompress(file, c), {"MYSQL_PWD=" + *profile_.password});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The name lists are compared first, because the loop runs over the source's tables only and
  // would not notice an extra table in the copy.
  void expect_same_tables(const std::string& from, const std::string& to) {
    const auto tables = base_tables(from);
    EXPECT_EQ(base_tables(to), tables);
    for (const auto& t : tables) EXPECT_EQ(checksum(to, t), checksum(from, t)) << t;
  }
  // What is not set here keeps its default. The default compression is gzip, which is why tests
  // that leave it alone look for .sql.gz files.
  LocalBackupOptions options(const std::string& db, const fs::path& target) {
    LocalBackupOptions o;
    o.strategy = StrategyKind::M1ClientDump;
    o.databases = {db};
    o.target_dir = target.string();
    return o;
  }
  // Registers the job under job_id for the length of the run; a hook that wants to cancel this
  // dump must use the same id.
  dv::Expected<std::vector<LocalBackupManifest>> dump(const LocalBackupOptions& o, Recorder& rec,
                                                      const std::string& job_id = "job") {
    auto job = dv::jobs::register_job(job_id);
    return run_backup_strategy(rec.sink(), job, manager_, handle_, o);
  }

  dv::db::DbManager manager_;
  dv::profiles::SessionConfig profile_;
  dv::db::ConnectionHandle handle_;
  dv::test::TempDir target_;
  // Names in order of creation, repeats included; TearDown drops each.
  std::vector<std::string> dropped_;
  // Each limited user with its open connection, needed to close the one before dropping the other.
  std::vector<std::pair<std::string, dv::db::ConnectionHandle>> users_;
};

TEST_F(ClientDumpTest, EveryTypeRestoresToEqualTablesInEachCompression) {
  const std::string db = database("dv_m1_types");
  every_type(db);
  for (auto c : {BackupCompression::Gzip, BackupCompression::Zstd, BackupCompression::None}) {
    SCOPED_TRACE(static_cast<int>(c));
    Recorder rec;
    auto o = options(db, target_.path());
    o.compression = c;
    auto done = dump(o, rec);
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(done->size(), 1u);
    const LocalBackupManifest& m = done->front();
    // Size and hash describe the file on disk, that is the compressed bytes, not the SQL text
    // inside.
    EXPECT_EQ(m.file_size_bytes, fs::file_size(m.file_path));
    EXPECT_EQ(m.sha256, *sha256_file(m.file_path));
    // The missing key of b_nokey is warned of on the table itself, checked below, and not in the
    // backup's own list.
    EXPECT_EQ(m.warnings, std::vector<std::string>{});
    ASSERT_EQ(m.tables.size(), 5u);
    EXPECT_EQ(m.tables[0].name, "a_types");
    EXPECT_EQ(m.tables[0].row_count, 3u);
    EXPECT_TRUE(m.tables[0].has_pk);
    EXPECT_FALSE(m.tables[1].has_pk);
    EXPECT_EQ(m.tables[1].warnings.size(), 1u);
    ASSERT_EQ(m.triggers.size(), 2u);
    EXPECT_EQ(m.triggers[1].name, "tr_second");
    // The restored triggers fire in this order, so the manifest has to keep the position that
    // FOLLOWS gave.
    EXPECT_EQ(m.triggers[1].action_order, 2);
    // A finished backup leaves the resume folder without part, state or lock file.
    EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
    const std::string text = decompress(m.file_path, c);
    // Views after the views they read; the sequence's next value kept.
    EXPECT_LT(text.find("-- View: v_b"), text.find("-- View: v_a"));
    EXPECT_NE(text.find("DO SETVAL(`s_ids`, "), std::string::npos);
    // No INSERT passes 1 MiB, though c_big's chunk does.
    std::size_t at = 0, inserts = 0;
    while ((at = text.find("INSERT INTO `c_big`", at)) != std::string::npos) {
      // The payload is made of capital letters only, so the first semicolon and line break after
      // the start really end the statement. The 2 added below counts them as part of its size.
      const std::size_t end = text.find(";\n", at);
      EXPECT_LE(end + 2 - at, kMaxInsertBytes);
      at = end;
      ++inserts;
    }
    // About 4,000,820 letters at no more than 1,048,576 bytes a statement need at least four.
    EXPECT_GE(inserts, 4u);
    const std::string back = "dv_m1_types_back";
    restore(m.file_path, c, back);
    expect_same_tables(db, back);
    auto next = manager_.run_query(handle_, "SELECT NEXTVAL(" + q(back) + ".s_ids)", std::nullopt);
    ASSERT_TRUE(next) << next.error().message();
    // At least, not exactly: a sequence may skip values that the server had set aside in its
    // cache.
    EXPECT_GE(std::get<std::int64_t>(next->rows[0][0]), 110);
    auto called = manager_.run_query(handle_, "SELECT " + q(back) + ".twice(21)", std::nullopt);
    ASSERT_TRUE(called) << called.error().message();
    EXPECT_EQ(std::get<std::int64_t>(called->rows[0][0]), 42);
    // Dropped at once, so the next compression starts without it; TearDown's later DROP then finds
    // nothing.
    exec("DROP DATABASE " + q(back));
  }
}


// A child process dumps DB and is killed by SIGKILL at the first chunk of
// the fourth table: its part file then runs past its last checkpoint.
void killed_in_fourth_table(const dv::profiles::SessionConfig& profile, const LocalBackupOptions& o) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child opens its own connection: one inherited through fork would share its socket with
    // the parent and mix up both conversations.
    dv::db::DbManager manager;
    auto h = manager.connect(profile);
    // _exit skips the destructors of objects copied from the parent, which could otherwise close
    // the parent's connections. Code 3 means no connection, 4 below means the dump ended without
    // being killed; both fail the last assertion.
    if (!h) ::_exit(3);
    auto job = dv::jobs::register_job("child");
    BackupProgressSink sink = [](const LocalBackupProgress& p) -> dv::Expected<void> {
      // SIGKILL cannot be caught, so no cleanup of the dump runs. Waiting for rows_done above zero
      // places the kill after the first chunk of t04, when three tables are complete.
      if (p.table == "t04" && p.rows_done > 0) ::raise(SIGKILL);
      return {};
    };
    (void)run_backup_strategy(sink, job, manager, *h, o);
    ::_exit(4);
  }
  int status = 0;
  // Looks every 50 ms, up to 1200 times, so a hanging child holds the test for about a minute at
  // most.
  for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  // If the loop already collected the child, this call returns -1, not 0, and status keeps the
  // value from the loop. Zero means it is still running, so it is killed and collected here to
  // leave no process behind.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the child did not end";
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(ClientDumpTest, AKilledRunResumesAfterItsThirdTableToTheSameText) {
  const std::string db = database("dv_m1_resume");
  numbered_tables(db, 4, 3000);
  auto o = options(db, target_.path());
  o.compression = BackupCompression::Zstd;
  // 3000 rows at 500 a chunk make six chunks a table, so the kill after the first leaves most of
  // t04 unread.
  o.chunk_size = 500;
  killed_in_fourth_table(profile_, o);
  const fs::path resume = target_.path() / ".dravolin-resume";
  const std::string part = (resume / "dv_m1_resume.sql.zst.part").string();
  ASSERT_TRUE(fs::exists(part));
  auto state = read_progress_state(dv::test::read_file(part + ".progress"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->completed_tables, std::vector<std::string>({"t01", "t02", "t03"}));
  // The state vouches for the first part_bytes bytes only; what lies beyond them belongs to the
  // unfinished table.
  EXPECT_GE(fs::file_size(part), state->part_bytes);

  Recorder rec;
  auto done = dump(o, rec);
  ASSERT_TRUE(done) << done.error();
  const auto steps = rec.steps();
  EXPECT_EQ(steps.front(), kClientDumpResuming);
  // Three tables are skipped and one is copied, and its step still carries the number it has in
  // the whole run, 4 of 4.
  EXPECT_EQ(rec.count(std::string(kClientDumpSkippedTable)), 3u);
  EXPECT_EQ(rec.count("Veri aktarılıyor"), 1u);
  EXPECT_EQ(rec.count("Veri aktarılıyor (4/4)"), 1u);
  for (const auto& r : rec.records) {
    // Steps with a row count come only from tables whose rows are really read, so none may name a
    // skipped table.
    if (r.step.find("satır") != std::string::npos) {
      EXPECT_EQ(r.table, "t04");
    }
  }
  // The skipped tables are in the manifest too, although this run did not read them.
  EXPECT_EQ(done->front().tables.size(), 4u);
  EXPECT_EQ(done->front().sha256, *sha256_file(done->front().file_path));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(part + ".progress"));

  dv::test::TempDir fresh;
  Recorder whole;
  auto straight = dump(options(db, fresh.path()), whole);
  ASSERT_TRUE(straight) << straight.error();
  auto o2 = o;
  // An empty folder has no state to resume from. Copying o keeps the chunk size and compression,
  // so the two dumps differ only in the interruption.
  o2.target_dir = fresh.path().string();
  Recorder whole_zstd;
  straight = dump(o2, whole_zstd);
  ASSERT_TRUE(straight) << straight.error();
  // The texts are compared, not the files: a stream joined from two runs need not compress to the
  // same bytes as one written in a single run.
  EXPECT_EQ(decompress(done->front().file_path, BackupCompression::Zstd),
            decompress(straight->front().file_path, BackupCompression::Zstd));
  restore(done->front().file_path, BackupCompression::Zstd, "dv_m1_resume_back");
  expect_same_tables(db, "dv_m1_resume_back");
}

TEST_F(ClientDumpTest, StatesThatNoLongerFitStartAfresh) {
  const std::string db = database("dv_m1_stale");
  numbered_tables(db, 4, 800);
  auto o = options(db, target_.path());
  o.chunk_size = 100;
  killed_in_fourth_table(profile_, o);
  const fs::path resume = target_.path() / ".dravolin-resume";
  const std::string part = (resume / "dv_m1_stale.sql.gz.part").string();
  // Part and state are kept in memory because each run below uses up the files; both are written
  // back before the next case.
  const std::string saved_part = dv::test::read_file(part);
  const std::string saved_state = dv::test::read_file(part + ".progress");
  ProgressState state = *read_progress_state(saved_state);

  struct Case {
    // Named in the trace when a case fails.
    const char* what;
    // Spoils one thing about the saved files, or about the database, just before the run.
    std::function<void()> change;
    // The database to dump, which is not the killed run's own in one case.
    std::string database;
  };
  auto with_state = [&](std::function<void(ProgressState&)> edit) {
    // edit is captured by value, since the parameter is gone by the time the returned function
    // runs; state and part are captured by reference and outlive it. The edit works on a copy, so
    // the next case starts from the true state.
    return [&, edit] {
      ProgressState s = state;
      edit(s);
      dv::test::write_file(part + ".progress", *progress_state_text(s));
    };
  };
  // The space becomes an underscore in the file name, so this database finds the part file of
  // dv_m1_stale and must see that it is not its own.
  const std::string other = database("dv_m1 stale");  // the same safe file name
  numbered_tables(other, 4, 800);
  // The repeated key is put in front of the saved object after cutting its opening brace, which
  // gives last_table twice. The added table comes last because it stays in the database and would
  // affect any case after it.
  const std::vector<Case> cases = {
      {"part shorter than its state", [&] { dv::test::write_file(part, saved_part.substr(0, state.part_bytes - 1)); }, db},
      {"damaged part",
       [&] {
         std::string damaged = saved_part;
         // One flipped bit in the middle of the checkpointed bytes leaves the length right, so
         // only a check of the content can find it.
         damaged[state.part_bytes / 2] ^= 0x20;
         dv::test::write_file(part, damaged);
       },
       db},
      {"another database of the same file name", [] {}, other},
      {"another server", with_state([](ProgressState& s) { s.server_port ^= 1; }), db},
      {"a repeated key", [&] { dv::test::write_file(part + ".progress", "{\"last_table\":\"x\"," + saved_state.substr(1)); }, db},
      {"a table added since", [&] { exec("CREATE TABLE t00 (id INT PRIMARY KEY)", db); }, db},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dv::test::write_file(part, saved_part);
    dv::test::write_file(part + ".progress", saved_state);
    c.change();
    Recorder rec;
    auto run = options(c.database, target_.path());
    // The chunk size of the killed run, so that a changed option cannot be what makes the run
    // start over.
    run.chunk_size = 100;
    auto done = dump(run, rec);
    ASSERT_TRUE(done) << done.error();
    // A resumed run would begin with kClientDumpResuming instead.
    EXPECT_EQ(rec.steps().front(), "Başlatılıyor");
    // As many copies as tables, so none was skipped: four in most cases, five once t00 is there.
    EXPECT_EQ(rec.count("Veri aktarılıyor"), base_tables(c.database).size());
    restore(done->front().file_path, BackupCompression::Gzip, "dv_m1_stale_back");
    expect_same_tables(c.database, "dv_m1_stale_back");
  }
}

TEST_F(ClientDumpTest, CancelsBeforeATableAndBetweenChunks) {
  const std::string db = database("dv_m1_cancel");
  // At 1000 rows a chunk, rows_done goes 1000, 2000, 2500 in each table, and the hooks below pick
  // their moment by these numbers.
  numbered_tables(db, 3, 2500);
  const fs::path resume = target_.path() / ".dravolin-resume";
  const std::string part = (resume / "dv_m1_cancel.sql.gz.part").string();
  {
    // After the second table's last rows: the driver sees it before the third.
    Recorder rec;
    rec.hook = [&](const LocalBackupProgress& p) {
      // 2500 is the table's last row, so t02 is complete when the cancel arrives.
      if (p.table == "t02" && p.rows_done == 2500) dv::jobs::cancel_registered_job("cancel-1");
    };
    auto o = options(db, target_.path());
    o.chunk_size = 1000;
    auto done = dump(o, rec, "cancel-1");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "İptal edildi.");
    // At a table boundary the cancelled run removes its files, unlike the cancel inside a table
    // below.
    EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
    EXPECT_EQ(rec.count("Veri aktarılıyor"), 2u);
    EXPECT_EQ(rec.count(std::string(kClientDumpPartKept)), 0u);
  }
  {
    // After the first chunk of the second table: the rest is never read,
    // and the run keeps its files for the next one.
    Recorder rec;
    rec.hook = [&](const LocalBackupProgress& p) {
      // After 1000 of 2500 rows, so the cancel falls inside t02.
      if (p.table == "t02" && p.rows_done == 1000) dv::jobs::cancel_registered_job("cancel-2");
    };
    auto o = options(db, target_.path());
    o.chunk_size = 1000;
    auto done = dump(o, rec, "cancel-2");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "İptal edildi.");
    // What it keeps it says, and nothing else stays.
    EXPECT_EQ(rec.steps().back(), std::string(kClientDumpPartKept) + part);
    // The exact list also shows that the lock file is gone; were it left, a later run might take
    // the folder as busy.
    EXPECT_EQ(leftovers(target_.path()),
              (std::vector<std::string>{"dv_m1_cancel.sql.gz.part", "dv_m1_cancel.sql.gz.part.progress"}));
    auto state = read_progress_state(dv::test::read_file(part + ".progress"));
    ASSERT_TRUE(state);
    // t02 was begun but not finished, so the checkpoint does not count it.
    EXPECT_EQ(state->completed_tables, std::vector<std::string>({"t01"}));
    std::size_t t02_chunks = 0;
    for (const auto& r : rec.records) t02_chunks += r.table == "t02" && r.rows_done > 0 ? 1 : 0;
    EXPECT_EQ(t02_chunks, 1u);
    // A cancel before the database starts leaves nothing new.
    auto job = dv::jobs::register_job("cancel-3");
    // Cancelled before the run is even called, so the answer is a different text and no progress
    // is sent.
    dv::jobs::cancel_registered_job("cancel-3");
    Recorder none;
    auto early = run_backup_strategy(none.sink(), job, manager_, handle_, o);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "İşlem kullanıcı tarafından iptal edildi.");
    EXPECT_TRUE(none.records.empty());
  }
  {
    // Cancelled in a table far larger than the sockets' buffers: the
    // server's read ends with the connection, not a minute later.
    const std::string wide = database("dv_m1_cancel_wide");
    exec("CREATE TABLE w (id INT PRIMARY KEY, pad VARCHAR(200))", wide);
    // 200000 rows of 200 letters, about 40 MB, far more than can wait in the buffers of a
    // connection after the first 1000 rows.
    exec("INSERT INTO w SELECT seq, REPEAT('x', 200) FROM seq_1_to_200000", wide);
    Recorder rec;
    rec.hook = [&](const LocalBackupProgress& p) {
      if (p.table == "w" && p.rows_done == 1000) dv::jobs::cancel_registered_job("cancel-4");
    };
    auto o = options(wide, target_.path());
    o.chunk_size = 1000;
    auto done = dump(o, rec, "cancel-4");
    ASSERT_FALSE(done);
    // This query holds the searched text itself and would find its own entry in the process list,
    // hence the condition on CONNECTION_ID().
    const std::string reading = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                                "AND INFO LIKE 'SELECT %FROM `" + wide + "`.%'";
    // Starts at a value other than 0 so that the loop asks at least once.
    std::int64_t left = -1;
    // Up to 50 looks with 100 ms between them, so the server has about five seconds to notice the
    // closed connection.
    for (int i = 0; i < 50 && left != 0; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto r = manager_.run_query(handle_, reading, std::nullopt);
      ASSERT_TRUE(r) << r.error().message();
      left = std::get<std::int64_t>(r->rows.at(0).at(0));
    }
    EXPECT_EQ(left, 0) << "the server still reads the cancelled table";
  }
}

// The local backup job cancelled at each of its progress events in turn,
// the last one after the file is written among them: a cancel answered
// true ends the job cancelled, one answered false leaves it successful.
TEST_F(ClientDumpTest, ACancelAtAnyPointEndsTheJobCancelledOrIsRefused) {
  const std::string db = database("dv_m1_cancel_points");
  numbered_tables(db, 2, 300);
  auto o = options(db, target_.path());
  o.chunk_size = 100;
  struct Events final : dv::EventSink {
    // The progress event, counted from 0, during which the cancel is sent.
    std::size_t cancel_at = 0;
    // Counts progress events only; the final event is not among them, so no cancel is tried there.
    std::size_t seen = 0;
    // Empty if the run ended before reaching cancel_at, otherwise what the registry said to the
    // cancel.
    std::optional<bool> answered;
    // The payload of the final event, which tells how the job ended.
    nlohmann::ordered_json outcome;
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
      if (event == "local-backup-complete") {
        outcome = payload;
        return;
      }
      // The cancel is sent from inside the job's own event, so it meets the job exactly at that
      // point, and only once, because seen moves on.
      if (seen++ == cancel_at) answered = dv::jobs::cancel_registered_job(payload["jobId"].get<std::string>());
    }
  };
  Events uncancelled;
  // A number no run reaches: this first run goes through undisturbed and only counts the events to
  // try.
  uncancelled.cancel_at = SIZE_MAX;
  run_local_backup_job(dv::jobs::register_job("cancel-points"), uncancelled, manager_, handle_, o);
  const std::size_t points = uncancelled.seen;
  for (std::size_t k = 0; k < points; ++k) {
    SCOPED_TRACE("cancel at event " + std::to_string(k));
    Events events;
    events.cancel_at = k;
    const std::string id = "cancel-point-" + std::to_string(k);
    run_local_backup_job(dv::jobs::register_job(id), events, manager_, handle_, o);
    // Once the job has ended its id can no longer be cancelled.
    EXPECT_FALSE(dv::jobs::cancel_registered_job(id));
    ASSERT_TRUE(events.outcome.is_object());
    // No cancel sent, or one refused: the backup must then be reported as a success. There is no
    // third outcome, such as an accepted cancel with a successful end.
    if (!events.answered || !*events.answered) {
      EXPECT_TRUE(events.outcome["success"].get<bool>()) << events.outcome.dump();
      continue;
    }
    EXPECT_FALSE(events.outcome["success"].get<bool>());
    ASSERT_EQ(events.outcome["errors"].size(), 1u);
    // The first letter is left out because the two messages differ there: "İptal edildi." and "...
    // tarafından iptal edildi."
    EXPECT_NE(events.outcome["errors"][0].get<std::string>().find("ptal edildi"), std::string::npos)
        << events.outcome.dump();
  }
  // Guards against a run with so few events that the loop proves nothing.
  EXPECT_GT(points, 4u);
}

TEST_F(ClientDumpTest, ParallelTablesRestoreAlikeInBatchesOfAtMostEight) {
  const std::string db = database("dv_m1_parallel");
  // With the keyless table added below there are 20, which does not divide by eight, so the last
  // batch is a short one.
  numbered_tables(db, 19, 300);
  exec("CREATE TABLE t20_nokey (v INT)", db);
  exec("INSERT INTO t20_nokey SELECT seq FROM seq_1_to_50", db);
  std::string serial_text;
  // The serial run has to come first, because the others are compared with its text.
  for (std::uint32_t parallel : {1u, 4u, 64u}) {
    SCOPED_TRACE(parallel);
    // A new folder for each round, so no file of the round before can be taken up.
    dv::test::TempDir target;
    Recorder rec;
    auto o = options(db, target.path());
    o.parallel_tables = parallel;
    o.compression = BackupCompression::Gzip;
    o.chunk_size = 100;
    auto done = dump(o, rec);
    ASSERT_TRUE(done) << done.error();
    const std::string text = decompress(done->front().file_path, BackupCompression::Gzip);
    EXPECT_EQ(done->front().sha256, *sha256_file(done->front().file_path));
    ASSERT_EQ(done->front().tables.size(), 20u);
    EXPECT_EQ(done->front().tables[19].name, "t20_nokey");
    if (parallel == 1) {
      serial_text = text;
    } else {
      EXPECT_EQ(text, serial_text);  // table order, whatever order the workers ended in
    }
    std::vector<std::string> batches;
    for (const auto& s : rec.steps())
      if (s.rfind("Paralel yedekleme", 0) == 0) batches.push_back(s);
    // Asking for 64 gives batches of eight: 8, 16, then the remaining 4 make 20.
    if (parallel == 64) {
      EXPECT_EQ(batches, std::vector<std::string>({"Paralel yedekleme: 8/20 tablo tamamlandı",
                                                   "Paralel yedekleme: 16/20 tablo tamamlandı",
                                                   "Paralel yedekleme: 20/20 tablo tamamlandı"}));
    }
    if (parallel == 1) {
      EXPECT_TRUE(batches.empty());
    }
    EXPECT_EQ(leftovers(target.path()), std::vector<std::string>{});
    restore(done->front().file_path, BackupCompression::Gzip, "dv_m1_parallel_back");
    expect_same_tables(db, "dv_m1_parallel_back");
  }
}

// A checkpoint that cannot be saved (a folder stands where the state
// goes) is said in the job's progress and once in the manifest; the dump
// goes on, serial or in parallel.
TEST_F(ClientDumpTest, ACheckpointThatCannotBeSavedIsSaid) {
  const std::string db = database("dv_m1_unsaved");
  numbered_tables(db, 3, 50);
  const std::string part = (target_.path() / ".dravolin-resume" / "dv_m1_unsaved.sql.gz.part").string();
  // A file cannot be written where a folder of the same name stands, so saving the state fails in
  // both runs of the loop.
  fs::create_directories(part + ".progress");
  for (std::uint32_t parallel : {1u, 3u}) {
    SCOPED_TRACE(parallel);
    Recorder rec;
    auto o = options(db, target_.path());
    o.parallel_tables = parallel;
    auto done = dump(o, rec, "unsaved-" + std::to_string(parallel));
    ASSERT_TRUE(done) << done.error();
    std::vector<std::string> said;
    for (const auto& step : rec.steps())
      if (step.rfind("Devam noktası kaydedilemedi", 0) == 0) said.push_back(step);
    // At least one message for each of the three tables, since each tries to save its checkpoint.
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said.back().rfind("Devam noktası kaydedilemedi (t03): ", 0), 0u) << said.back();
    EXPECT_TRUE(said.back().ends_with(kClientDumpCheckpointLost)) << said.back();
    std::size_t in_manifest = 0;
    // Adds 1 for each warning that begins with the text; the manifest says it once however many
    // checkpoints failed.
    for (const auto& w : done->front().warnings) in_manifest += w.rfind("Devam noktası kaydedilemedi", 0) == 0;
    EXPECT_EQ(in_manifest, 1u);
    EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
  }
}

TEST_F(ClientDumpTest, AFailingWorkerLeavesNoTablePart) {
  const std::string db = database("dv_m1_worker");
  numbered_tables(db, 4, 200);
  const fs::path resume = target_.path() / ".dravolin-resume";
  // The number in a table's part file counts from 0, so .2 belongs to t03.
  const std::string part = (resume / "dv_m1_worker.sql.gz.part").string();
  // The third table's part file cannot be created: a folder stands there.
  fs::create_directories(part + ".2.tblpart");
  Recorder rec;
  auto o = options(db, target_.path());
  o.parallel_tables = 4;
  auto done = dump(o, rec);
  ASSERT_FALSE(done);
  // The error names the table first, then the file, so the user can tell which of the parallel
  // workers failed.
  EXPECT_EQ(done.error().rfind("t03: Yedek dosyası oluşturulamadı (" + part + ".2.tblpart): ", 0), 0u) << done.error();
  // The other three workers may have written their parts already; these must be gone too.
  for (const auto& f : files_below(resume)) {
    EXPECT_EQ(f.find(".tblpart"), std::string::npos) << f;
  }
  // With the obstacle removed the same request succeeds, so the failure left nothing behind that
  // blocks the next run.
  fs::remove(part + ".2.tblpart");
  Recorder again;
  auto second = dump(o, again);
  ASSERT_TRUE(second) << second.error();
}

TEST_F(ClientDumpTest, TheDumpReadsOneSnapshotAndOneJobAtATime) {
  const std::string db = database("dv_m1_snapshot");
  numbered_tables(db, 3, 1000);
  for (std::uint32_t parallel : {1u, 2u}) {
    SCOPED_TRACE(parallel);
    dv::test::TempDir target;
    Recorder rec;
    bool changed = false;
    std::optional<std::string> refused;
    rec.hook = [&](const LocalBackupProgress& p) {
      // Acts on the first start message only; changed is set before the statements run, so no
      // later record repeats them.
      if (changed || p.step.rfind("Başlatılıyor", 0) != 0) return;
      changed = true;
      // Written after the snapshot began: the dump must not see it.
      auto r = manager_.execute(handle_, "INSERT INTO t03 SELECT seq + 1000, 'late', 0 FROM seq_1_to_10", db);
      EXPECT_TRUE(r) << r.error().message();
      auto u = manager_.execute(handle_, "UPDATE t01 SET name = 'changed'", db);
      EXPECT_TRUE(u) << u.error().message();
      // A second job on the same folder and database is refused at once.
      Recorder other;
      // Runs inside the first dump's progress call, so the first is certainly still at work. It
      // has its own recorder, without a hook, and so does not start a third.
      auto second = dump(options(db, target.path()), other, "second");
      // An empty text means the second job got through; if the hook never ran, refused has no
      // value. Either fails the comparison below.
      refused = second ? "" : second.error();
    };
    // Taken before the dump starts, so they describe the tables without the late changes.
    const std::string before1 = checksum(db, "t01"), before3 = checksum(db, "t03");
    auto o = options(db, target.path());
    o.parallel_tables = parallel;
    auto done = dump(o, rec);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(refused, "Bu veritabanının yedeği bu klasöre zaten yazılıyor: dv_m1_snapshot");
    restore(done->front().file_path, BackupCompression::Gzip, "dv_m1_snapshot_back");
    EXPECT_EQ(checksum("dv_m1_snapshot_back", "t01"), before1);
    EXPECT_EQ(checksum("dv_m1_snapshot_back", "t03"), before3);
    // Without this the second round would insert keys that already exist.
    exec("DELETE FROM t03 WHERE id > 1000", db);
    // Puts back the names numbered_tables wrote. Otherwise the second round's UPDATE would change
    // nothing and prove nothing.
    exec("UPDATE t01 SET name = CONCAT('row ', id, ' of t01')", db);
  }
}

// A writer that puts the same new id into all eight tables in each of its
// transactions, beside parallel dumps: every dump's tables hold the same
// number of rows, restored too. Without the privilege of the global lock
// the tables go one after another in one snapshot, as the preflight says.
TEST_F(ClientDumpTest, AParallelDumpIsOneSnapshotBesideAWriter) {
  const std::string db = database("dv_m1_one_moment");
  numbered_tables(db, 8, 2000);
  // @next belongs to the session and goes on from one CALL to the next. It starts at 1000001, well
  // above the 2000 keys already there, so no insert collides.
  std::string burst = "CREATE PROCEDURE burst(n INT) BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO "
                      "SET @next = COALESCE(@next, 1000000) + 1; START TRANSACTION; ";
  // One row for each of t01 to t08 inside a single transaction: at any one moment all eight tables
  // have equally many rows, and tables read at different moments would not.
  for (int i = 1; i <= 8; ++i) burst += "INSERT INTO t0" + std::to_string(i) + " VALUES (@next, 'w', 0); ";
  burst += "COMMIT; SET i = i + 1; END WHILE; END";
  exec(burst, db);

  const auto limited = user_with_grants_on("dv_m1_noreload", db);
  ASSERT_TRUE(limited);

  std::atomic<bool> stop{false};
  std::atomic<int> bursts{0};
  // Turned off when the writer ends for whatever reason, so the waiting loop below does not go on
  // for ever after a failed CALL.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // One connection for the whole thread, as the counter in @next lives in its session.
    auto c = manager_.open_job_connection(handle_, db);
    EXPECT_TRUE(c) << c.error().message();
    while (c && !stop) {
      // Twenty transactions in one call, each adding a row to all eight tables.
      auto r = (*c)->execute("CALL burst(20)");
      EXPECT_TRUE(r) << r.error().message();
      if (!r) break;
      ++bursts;
    }
    writing = false;
  });
  struct Case {
    const char* what;
    const dv::db::ConnectionHandle* handle;
    // Whether this user's dump may copy tables at the same time, or has to fall back to one after
    // another.
    bool in_parallel;
  };
  for (const auto& c : {Case{"with the lock", &handle_, true}, Case{"without its privilege", &*limited, false}}) {
    SCOPED_TRACE(c.what);
    auto o = options(db, target_.path());
    o.parallel_tables = 8;
    o.chunk_size = 500;
    auto report = validate_local_backup_request(manager_, *c.handle, o);
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> titles;
    for (const auto& check : report->checks) titles.push_back(check.title);
    // The lock warning appears only for the user who cannot take the lock, the note on parallel
    // copying only for the one who can.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Paralel Okuma Kilidi"), c.in_parallel ? 0 : 1);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Paralel Tablo Yedekleme"), c.in_parallel ? 1 : 0);
    for (int run = 0; run < 3; ++run) {
      // Waits until two more calls have finished, which shows that the writer is at work when the
      // dump begins.
      const int before = bursts;
      while (writing && bursts < before + 2) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(writing);
      Recorder rec;
      auto job = dv::jobs::register_job("one-moment");
      auto done = run_backup_strategy(rec.sink(), job, manager_, *c.handle, o);
      ASSERT_TRUE(done) << done.error();
      const auto& tables = done->front().tables;
      ASSERT_EQ(tables.size(), 8u);
      // Compared with the first table and not with a fixed number, since the writer decides how
      // many rows there are.
      for (const auto& t : tables) EXPECT_EQ(t.row_count, tables[0].row_count) << t.name;
      EXPECT_EQ(rec.count("Paralel yedekleme") > 0, c.in_parallel);
      const auto& warnings = done->front().warnings;
      // The fallback is said once in the manifest, so the backup itself records that it was made
      // serially.
      EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                              [](const std::string& w) { return w.starts_with(kClientDumpSerialFallback); }),
                c.in_parallel ? 0 : 1);
      // Row counts are checked in all three runs, the restore only in the last.
      if (run < 2) continue;
      const std::string back = "dv_m1_one_moment_back";
      restore(done->front().file_path, BackupCompression::Gzip, back);
      std::set<std::int64_t> counts;
      for (const auto& t : base_tables(back)) {
        auto n = manager_.run_query(handle_, "SELECT COUNT(*) FROM " + q(back) + "." + q(t), std::nullopt);
        ASSERT_TRUE(n) << n.error().message();
        counts.insert(std::get<std::int64_t>(n->rows[0][0]));
      }
      // A set holds equal counts once, so a size of 1 means all restored tables agree.
      EXPECT_EQ(counts.size(), 1u);
      // More than the 2000 rows of the start, so the writer's rows are really in the dump.
      EXPECT_GT(*counts.begin(), 2000);
    }
  }
  stop = true;
  // The thread uses local variables of this test, so it must have ended before they go.
  writer.join();
}

// A database that a user without grants on it cannot see may well exist:
// the preflight names the grants it lacks, and says a database is absent
// only where the user's grants would show it.
TEST_F(ClientDumpTest, APreflightNamesTheGrantsAUserLacksBeforeCallingADatabaseAbsent) {
  const std::string seen = database("dv_m1_grants_seen");
  const std::string unseen = database("dv_m1_grants_unseen");
  const std::string user = "dv_m1_grants";
  const auto limited = user_with_grants_on(user, seen);
  ASSERT_TRUE(limited);
  const std::string missing = "error | Eksik Yetkiler | Yedekleme için gerekli yetkiler eksik: SELECT, SHOW VIEW, "
                              "TRIGGER, EVENT, LOCK TABLES";
  const std::string absent = "error | Veritabanı Bulunamadı | '" + seen + "_yok' veritabanı sunucuda yok.";
  struct Case {
    const char* what;
    const dv::db::ConnectionHandle* handle;
    std::string database;
    // The exact line expected, made of level, title and message.
    std::string finding;  // empty: neither of the two
  };
  // The same absent name is asked for by both users, and unseen is hidden from one of them only,
  // so the answers can differ only through the grants.
  const std::vector<Case> cases = {
      {"an existing database without grants", &*limited, unseen, missing},
      {"one the grants would show", &*limited, seen + "_yok", absent},
      {"the one of the grants", &*limited, seen, ""},
      {"an existing one, to a user who sees all", &handle_, unseen, ""},
      {"an absent one, to that user", &handle_, seen + "_yok", absent},
  };
  // A grant may name a database that does not exist. With it this user would see the database if
  // it were there, so its absence is certain. The backslashes keep the underscores from acting as
  // wildcards.
  exec("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON `dv\\_m1\\_grants\\_seen\\_yok`.* TO '" + user +
       "'@'127.0.0.1'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto report = validate_local_backup_request(manager_, *c.handle, options(c.database, target_.path()));
    ASSERT_TRUE(report) << report.error();
    // Other checks in the report are passed over; only these two findings are compared.
    std::vector<std::string> findings;
    for (const auto& check : report->checks)
      if (check.title == "Eksik Yetkiler" || check.title == "Veritabanı Bulunamadı")
        findings.push_back(check.level + " | " + check.title + " | " + check.message);
    EXPECT_EQ(findings, c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding});
    // Either finding stops the backup, and without one it may go ahead.
    EXPECT_EQ(report->can_proceed, c.finding.empty());
  }
}

// The server's own zone is +03:00: timestamps go out as UTC text, which the
// dump's header reads back as UTC.
TEST(ClientDumpZone, TimestampsOfAServerOutsideUtcRestoreUnshifted) {
  // A server of its own, set up through the environment, since the zone is a setting of the whole
  // server.
  DV_SERVER_VALUE(host, "DV_MARIADBTZ_HOST");
  DV_SERVER_VALUE(port, "DV_MARIADBTZ_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADBTZ_USER");
  DV_SERVER_VALUE(password, "DV_MARIADBTZ_PASSWORD");
  dv::profiles::SessionConfig p;
  p.name = "zone";
  p.db_type = dv::profiles::EngineKind::Mysql;
  p.host = host;
  p.port = static_cast<std::uint16_t>(std::stoi(port));
  p.user = user;
  p.password = password;
  p.timeout = 5;
  dv::db::DbManager manager;
  auto h = manager.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  // Runs inside dv_m1_zone, so the statements that drop and create the databases cannot use it and
  // name no database.
  auto exec = [&](const std::string& sql) {
    auto r = manager.execute(*h, sql, std::string("dv_m1_zone"));
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  };
  ASSERT_TRUE(manager.execute(*h, "DROP DATABASE IF EXISTS dv_m1_zone", std::nullopt));
  ASSERT_TRUE(manager.execute(*h, "DROP DATABASE IF EXISTS dv_m1_zone_back", std::nullopt));
  ASSERT_TRUE(manager.execute(*h, "CREATE DATABASE dv_m1_zone", std::nullopt));
  ASSERT_TRUE(manager.execute(*h, "CREATE DATABASE dv_m1_zone_back", std::nullopt));
  exec("CREATE TABLE z (id INT PRIMARY KEY, ts TIMESTAMP(3) NULL DEFAULT NULL, dt DATETIME)");
  {
    // Written in the server's own zone (every connection of ours starts in UTC).
    auto lease = manager.lease_connection(*h, std::string("dv_m1_zone"));
    ASSERT_TRUE(lease) << lease.error().message();
    // Changes this leased session only, so the INSERT has to follow on the same connection.
    ASSERT_TRUE((*lease)->execute("SET time_zone = @@global.time_zone"));
    // 09:30:05.250 at +03:00 is 06:30:05.250 UTC, and 03:00:01 on the first day of 1970 is second
    // 1. The DATETIME column has no zone and must come back as written.
    auto r = (*lease)->execute(
        "INSERT INTO z VALUES (1, '2024-05-01 09:30:05.250', '2024-05-01 09:30:05'), (2, '1970-01-01 03:00:01', NULL)");
    ASSERT_TRUE(r) << r.error().message();
  }
  dv::test::TempDir target;
  LocalBackupOptions o;
  o.databases = {"dv_m1_zone"};
  o.target_dir = target.path().string();
  Recorder rec;
  auto job = dv::jobs::register_job("zone");
  auto done = run_backup_strategy(rec.sink(), job, manager, *h, o);
  ASSERT_TRUE(done) << done.error();
  auto r = run_process({"mariadb", "-h", host, "-P", port, "-u", user, "dv_m1_zone_back"},
                       decompress(done->front().file_path, BackupCompression::Gzip), {"MYSQL_PWD=" + password});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Puts a whole table into one text, with the timestamps as seconds since the epoch, which do not
  // depend on the zone of the session that asks.
  auto seconds = [&](const std::string& db) {
    // Without IFNULL the second row would vanish: its dt is NULL, which makes the joined value
    // NULL, and GROUP_CONCAT leaves NULL values out.
    auto q = manager.run_query(*h, "SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts), '/', IFNULL(dt, '-') ORDER BY id) FROM " + db + ".z",
                               std::nullopt);
    EXPECT_TRUE(q) << q.error().message();
    return q && !q->rows.empty() ? std::get<std::string>(q->rows[0][0]) : std::string();
  };
  // Checks the source first, so that an equal but wrong pair cannot pass. A shift by the server's
  // zone would move 1714545005 by 10800 seconds.
  EXPECT_EQ(seconds("dv_m1_zone"), "1714545005.250/2024-05-01 09:30:05,1.000/-");
  EXPECT_EQ(seconds("dv_m1_zone_back"), seconds("dv_m1_zone"));
  (void)manager.execute(*h, "DROP DATABASE dv_m1_zone", std::nullopt);
  (void)manager.execute(*h, "DROP DATABASE dv_m1_zone_back", std::nullopt);
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::backup
