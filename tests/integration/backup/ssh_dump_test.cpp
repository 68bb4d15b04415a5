// The SSH dump against the real OpenSSH and MariaDB servers: logins in the
// backups' words, whole backups restored and compared, a tool that fails, a
// password no shell or option file may mangle, cancels and a killed dump.
#include <gtest/gtest.h>

#include <glob.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "backup/backup_preflight.h"
#include "backup/backup_ssh.h"
#include "backup/digest.h"
#include "backup/local_backup_job.h"
#include "core/jobs/job_registry.h"
#include "db/cell_text.h"
#include "db/manager/manager.h"
#include "db/tunnels/ssh_client.h"
#include "integration/mariadb/mariadb_env.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

// libssh is not instrumented: overwrite freed blocks so a use after free shows.
extern "C" const char* __asan_default_options();
// AddressSanitizer asks this hook for its options at start-up. Up to 4096 bytes of each freed
// block are filled with 0xFF, so code that still reads the block meets bytes that differ from what
// was there.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=4096:free_fill_byte=255"; }

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using dv::profiles::SessionConfig;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using dv::test::files_below;
using dv::test::run_process;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Events as they come, with a wait for the completion.
class WaitingSink final : public dv::EventSink {
 public:
  // The completion is kept apart from every other event, which counts as progress. The time is
  // taken here, under the lock, and both kinds wake the waiters, since each waiter looks at its
  // own condition again.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "local-backup-complete") {
      done_ = payload;
      done_at_ = std::chrono::steady_clock::now();
    } else {
      progress_.push_back(payload);
    }
    changed_.notify_all();
  }
  // Gives up after 120 seconds and answers a null value, so a job that does not report its end
  // cannot hold the test for good. A completion that came before the call is answered at once.
  Json wait_done() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 120s, [&] { return !done_.is_null(); });
    return done_;
  }
  // Waits until a progress record of STEP has come.
  bool wait_step(const std::string& step) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] {
      for (const auto& p : progress_)
        if (p["step"] == step) return true;
      return false;
    });
  }
  // Answers a copy, so the caller can walk the records without the lock while the job may still
  // add more.
  std::vector<Json> progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // The moment the completion reached the sink, not the moment the test woke up; a slow wake-up of
  // the test thread does not count against a time limit.
  std::chrono::steady_clock::time_point done_at() {
    std::lock_guard lock(mutex_);
    return done_at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> progress_;
  // Null until the completion comes; wait_done takes exactly that as the sign to go on waiting.
  Json done_;
  std::chrono::steady_clock::time_point done_at_;
};

// Looks in this machine's own /tmp, which works because the SSH server under test is at 127.0.0.1.
// No match leaves the set empty, and globfree is fine either way because the struct starts zeroed.
std::set<std::string> remote_temporaries() {
  std::set<std::string> out;
  glob_t g{};
  if (::glob("/tmp/dravolin-dump.*", 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.insert(g.gl_pathv[i]);
  ::globfree(&g);
  return out;
}

// The temporaries on the server that were not there BEFORE a dump: SSH
// tests run at once, so another test's dump may hold some for a moment
// (and end those that were there before); what is still there once they
// had ten seconds to end was left behind.
std::set<std::string> left_behind(const std::set<std::string>& before) {
  // Cleared and built anew on each round, so the answer is the last look and not the sum of all
  // looks. The deadline is tested after the look, so there is at least one even if the machine is
  // slow.
  std::set<std::string> left;
  for (auto until = std::chrono::steady_clock::now() + 10s;;) {
    left.clear();
    for (const auto& f : remote_temporaries())
      if (!before.count(f)) left.insert(f);
    if (left.empty() || std::chrono::steady_clock::now() > until) return left;
    std::this_thread::sleep_for(50ms);
  }
}

// Each test gets its own home directory, target directory and MariaDB session whose profile
// carries the SSH login. Jobs are given the session handle and no SSH settings of their own, so a
// test that needs another login has to connect with another profile.
class SshDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These macros declare the local variables named in their first argument; the rest of SetUp
    // copies them into the members.
    DV_MARIADB_PROFILE(db);
    DV_SERVER_VALUE(port, "DV_SSH_PORT");
    DV_SERVER_VALUE(user, "DV_SSH_USER");
    DV_SERVER_VALUE(password, "DV_SSH_PASSWORD");
    DV_SERVER_VALUE(key, "DV_SSH_KEY");
    DV_SERVER_VALUE(rsa_key, "DV_SSH_RSA_KEY");
    DV_SERVER_VALUE(host_key, "DV_SSH_HOST_KEY_PUB");
    DV_SERVER_VALUE(other_key, "DV_SSH_OTHER_HOST_KEY_PUB");
    DV_SERVER_VALUE(root_password, "DV_MARIADB_ROOT_PASSWORD");
    profile_ = db;
    ssh_port_ = static_cast<std::uint16_t>(std::stoi(port));
    ssh_user_ = user;
    ssh_password_ = password;
    key_ = key;
    rsa_key_ = rsa_key;
    const std::string host_line = dv::test::read_file(host_key);
    // Keeps the text before the second space, the key type and the key, and drops the comment
    // behind them: "ssh-ed25519 AAAA me@host" becomes "ssh-ed25519 AAAA". The host can then be put
    // in front to make a known_hosts line.
    host_key_ = host_line.substr(0, host_line.find(' ', host_line.find(' ') + 1));
    const std::string other_line = dv::test::read_file(other_key);
    other_key_ = other_line.substr(0, other_line.find(' ', other_line.find(' ') + 1));
    // The backups read ~/.ssh/known_hosts of $HOME only.
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    // The environment belongs to the whole process, so TearDown has to put the old value back. It
    // must be set before anything logs in over SSH, or the user's real known_hosts would decide.
    setenv("HOME", home_.path().c_str(), 1);
    fs::create_directories(home_.path() / ".ssh");
    // OpenSSH writes a host on a port of its own as [host]:port. An entry without the port does
    // not match such a server, which the login test uses for its unknown key.
    known_hosts("[127.0.0.1]:" + std::to_string(ssh_port_) + " " + host_key_ + "\n");
    profile_.ssh = SshConfig{"127.0.0.1", ssh_port_, ssh_user_, SshAuthMethod::Password, ssh_password_,
                             std::nullopt, std::nullopt};
    // Comes after profile_.ssh is filled in: the handle made here is how a job reaches the SSH
    // settings.
    auto h = manager_->connect(profile_);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    // Results are dropped on purpose, so one database that cannot be removed does not keep the
    // others from being removed.
    for (const auto& db : dropped_) (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
    if (!dropped_users_.empty())
      for (const auto& u : dropped_users_) (void)manager_->execute(handle_, "DROP USER IF EXISTS " + u, std::nullopt);
    // Waits up to ten seconds (200 times 50 ms) for this process's SSH sessions to end, so that
    // they do not run on into the next test.
    for (int i = 0; i < 200 && dv::db::tunnels::running_ssh_sessions() > 0; ++i) std::this_thread::sleep_for(50ms);
  }

  void known_hosts(const std::string& text) { dv::test::write_file(home_.path() / ".ssh" / "known_hosts", text); }

  // Without DB the statement runs with no default database. A failing ASSERT leaves this helper
  // but not the test that called it; the test is still marked as failed.
  void exec(const std::string& sql, const std::optional<std::string>& db = std::nullopt) {
    auto r = manager_->execute(handle_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // A database of its own for this test, dropped afterwards.
  std::string database(const std::string& name) {
    // Noted before anything is created, so TearDown drops the database even if a later step fails.
    dropped_.push_back(name);
    std::string q;
    // Doubles each backtick, the way MariaDB wants it inside a quoted name; an apostrophe as in
    // O'Brien needs no change there.
    for (char c : name) q += c == '`' ? std::string("``") : std::string(1, c);
    // An earlier run that was cut short may have left the database with tables in it, and CREATE
    // alone would then fail.
    exec("DROP DATABASE IF EXISTS `" + q + "`");
    exec("CREATE DATABASE `" + q + "` CHARACTER SET utf8mb4");
    return name;
  }
  // Makes two base tables, a trigger and a view, so a dump has to carry more than plain rows. The
  // analysis test relies on exactly two base tables here, and the stall tests on a table named t.
  void fill(const std::string& db, int rows) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(64), note TEXT, amount DECIMAL(12,2))", db);
    exec("CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(20))", db);
    // Created before the rows go in, so log gets one row for each row of t. A restore that let the
    // trigger fire on the dumped rows would add them to log a second time, and the checksum of log
    // would differ.
    exec("CREATE TRIGGER t_ai AFTER INSERT ON t FOR EACH ROW INSERT INTO log (what) VALUES ('added')", db);
    exec("CREATE VIEW v AS SELECT id, name FROM t", db);
    // seq_1_to_N is a table MariaDB's Sequence engine makes up on the fly. The rows mix Turkish
    // letters, an apostrophe and notes of 0 to 39 repeats; row 40 has an empty note, row 41 one
    // repeat.
    exec("INSERT INTO t SELECT seq, CONCAT('Müşteri ', seq, ' O''Brien'), REPEAT('ğüşiöç', seq % 40), seq * 1.25 "
         "FROM seq_1_to_" + std::to_string(rows), db);
  }
  // CHECKSUM TABLE answers the table name and then the checksum, hence cell 1. The value depends
  // on the rows, so a table and its restored copy can be compared without reading them here.
  std::string checksum(const std::string& db, const std::string& table) {
    auto r = manager_->run_query(handle_, "CHECKSUM TABLE `" + table + "`", db);
    EXPECT_TRUE(r) << r.error().message();
    if (!r || r->rows.empty()) return "";
    const auto& cell = r->rows[0][1];
    if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(&cell)) return *s;
    return "?";
  }
  // Restores a gzip dump into a new database with the real client.
  void restore(const std::string& file, const std::string& into) {
    // Creates the target empty and puts it on the list TearDown drops.
    database(into);
    auto sql = run_process({"gzip", "-dc", file}, "");
    ASSERT_EQ(sql.exit_code, 0) << sql.err;
    // The password goes through the environment and not the argument list, where other processes
    // could read it.
    auto r = run_process({"mariadb", "-h", profile_.host, "-P", std::to_string(*profile_.port), "-u", profile_.user,
                          into},
                         sql.out, {"MYSQL_PWD=" + *profile_.password});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Sets the strategy, databases and target; everything else keeps the defaults of the struct, and
  // tests that care about compression or retention set them on the result.
  LocalBackupOptions options(std::vector<std::string> dbs) {
    LocalBackupOptions o;
    o.strategy = StrategyKind::M2SshDump;
    o.databases = std::move(dbs);
    o.target_dir = target_.path().string();
    return o;
  }
  // Starts a job and answers its id.
  std::string start(const LocalBackupOptions& o, const std::shared_ptr<WaitingSink>& sink,
                    const dv::db::ConnectionHandle* h = nullptr) {
    // The fixture's session is used unless the caller hands in another. A refused start fails the
    // test and answers an empty id.
    auto id = start_local_backup(manager_, sink, h ? *h : handle_, o);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : "";
  }
  // The blocked dump's server connection shows in the process list (other
  // tests' waits on the same server are in other databases).
  bool wait_for_lock_wait(const std::string& db) {
    // Looks up to 400 times, 25 ms apart, so about ten seconds plus the queries. A query that
    // fails counts as "not yet".
    for (int i = 0; i < 400; ++i) {
      auto r = manager_->run_query(handle_,
                                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE LIKE "
                                   "'Waiting for table metadata lock%' AND DB = '" + db + "'",
                                   std::nullopt);
      if (r && !r->rows.empty() && std::get<std::int64_t>(r->rows[0][0]) > 0) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }

  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  SessionConfig profile_;
  dv::db::ConnectionHandle handle_;
  std::uint16_t ssh_port_ = 0;
  std::string ssh_user_, ssh_password_, key_, rsa_key_, host_key_, other_key_, old_home_;
  // One directory stands for $HOME, the other receives the backups. Nothing else writes to the
  // second, so tests can count the files below it.
  dv::test::TempDir home_, target_;
  std::vector<std::string> dropped_, dropped_users_;
};

TEST_F(SshDumpTest, LoginFailuresInTheBackupsWords) {
  auto with = [&](SshConfig c) {
    // A login that works is closed at once; a failed one answers its error text, so both outcomes
    // can be compared as strings.
    auto client = connect_backup_ssh(c);
    if (client) (*client)->disconnect();
    return client ? std::string("connected") : client.error();
  };
  const SshConfig good = *profile_.ssh;
  EXPECT_EQ(with(good), "connected");
  SshConfig c = good;
  c.password = "";
  EXPECT_EQ(with(c), "SSH parolası yapılandırılmamış.");
  c.password = "wrong";
  EXPECT_EQ(with(c), "SSH kullanıcı adı/parolası reddedildi.");
  c = good;
  // Back to the working settings with only the method changed; no key path is set yet, which is
  // the case asked for next.
  c.auth_method = SshAuthMethod::PublicKey;
  EXPECT_EQ(with(c), "SSH özel anahtar yolu yapılandırılmamış.");
  c.key_path = rsa_key_;  // protected, and no pass phrase given
  // rfind with position 0 tests for a prefix. Only the start is compared, as the rest holds the
  // reason for the failed read.
  EXPECT_EQ(with(c).rfind("SSH anahtarı okunamadı (" + rsa_key_ + "): ", 0), 0u) << with(c);
  c.key_path = key_;
  EXPECT_EQ(with(c), "connected");
  // The server's key changed, or is not there at all: nothing is sent.
  known_hosts("[127.0.0.1]:" + std::to_string(ssh_port_) + " " + other_key_ + "\n");
  // The same settings connected a moment ago, so the changed file alone makes the difference:
  // known_hosts is read anew for each login.
  EXPECT_EQ(with(good), "SSH bağlantı hatası: The server key changed at line 1");
  known_hosts("127.0.0.1 " + host_key_ + "\n");
  c = good;
  // An empty password has an error text of its own, checked above. Getting the host key error
  // instead shows that the server's key is judged before the password is even looked at.
  c.password = "";
  EXPECT_EQ(with(c), "SSH bağlantı hatası: Unknown server key");
}

TEST_F(SshDumpTest, TwoDatabasesRestoreToEqualTables) {
  const std::string a = database("dv_m2_sales");
  // The apostrophe has to survive SQL and shell quoting, and is replaced in the directory name:
  // the backup lands below O_Brien.
  const std::string b = database("O'Brien");
  fill(a, 3000);
  fill(b, 20);
  auto sink = std::make_shared<WaitingSink>();
  auto o = options({a, b});
  o.retention.keep_last = 1;
  o.compression = BackupCompression::Gzip;
  ASSERT_TRUE(validate_local_backup_request(*manager_, handle_, o)->can_proceed);
  start(o, sink);
  const Json done = sink->wait_done();
  ASSERT_TRUE(done["success"].get<bool>()) << done.dump();
  ASSERT_EQ(done["manifests"].size(), 2u);
  EXPECT_EQ(done["errors"], Json::array());
  EXPECT_TRUE(done["verify"].is_null());
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& m = done["manifests"][i];
    const std::string db = i == 0 ? a : b;
    SCOPED_TRACE(db);
    EXPECT_EQ(m["database"], db);
    EXPECT_EQ(m["strategy"], "m2SshDump");
    EXPECT_EQ(m["compression"], "gzip");
    EXPECT_EQ(m["serverEngine"], handle_.server_version.value_or(""));
    EXPECT_EQ(m["serverPort"], *profile_.port);
    EXPECT_EQ(m["warnings"], Json::array({"M2: SSH dump aracı `mariadb-dump` kullanıldı."}));
    const std::string file = m["filePath"];
    EXPECT_EQ(file.rfind(target_.path().string() + "/" + (i == 0 ? a : "O_Brien") + "/", 0), 0u) << file;
    EXPECT_EQ(m["fileSizeBytes"].get<std::uint64_t>(), fs::file_size(file));
    // The digest is that of the file as it lies on disk, after compression.
    EXPECT_EQ(m["sha256"], *sha256_file(file));
    EXPECT_TRUE(fs::exists(file + ".manifest.json"));
    EXPECT_FALSE(fs::exists(file + ".part"));
    // Goes into a second database beside the original, such as dv_m2_sales_back, so both can be
    // compared on the same server.
    restore(file, db + "_back");
    for (const char* table : {"t", "log"}) EXPECT_EQ(checksum(db + "_back", table), checksum(db, table)) << table;
  }
  // Progress: the start of each database, then its stream.
  const auto progress = sink->progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["step"], "SSH dump başlatılıyor");
  EXPECT_EQ(progress.front()["dbTotal"], 2);
  EXPECT_EQ(progress.back()["step"], "SSH stream");
  // The last stream record belongs to the second database, so one of two is done; a database is
  // not counted while its stream still runs.
  EXPECT_EQ(progress.back()["dbDone"], 1);
  // A second run keeps one backup per database; the user's own file stays.
  dv::test::write_file(target_.path() / a / "mine.sql.gz", "mine");
  auto again = std::make_shared<WaitingSink>();
  start(options({a}), again);
  ASSERT_TRUE(again->wait_done()["success"].get<bool>());
  // By now the directory holds the backups of two runs and the user's file. This run adds a third
  // backup, and keep_last = 1 must leave the newest alone.
  auto o1 = options({a});
  o1.retention.keep_last = 1;
  auto third = std::make_shared<WaitingSink>();
  start(o1, third);
  ASSERT_TRUE(third->wait_done()["success"].get<bool>());
  std::size_t backups = 0;
  // Manifests end in .json and are not counted.
  for (const auto& f : files_below(target_.path() / a)) backups += f.ends_with(".sql.gz") ? 1 : 0;
  EXPECT_EQ(backups, 2u);  // the newest and the user's file
  EXPECT_TRUE(fs::exists(target_.path() / a / "mine.sql.gz"));
}

// The analysis gives the base tables the dump will read (views are not
// counted) and their bytes as the server's catalogue has them.
TEST_F(SshDumpTest, TheAnalysisGivesTheSizeAndCountOfTheTables) {
  const std::string a = database("dv_m2_sized");
  const std::string b = database("dv_m2_sized'2");
  const std::string empty = database("dv_m2_sized_none");
  fill(a, 2000);
  fill(b, 10);
  // Asks the catalogue directly, to have a figure to hold against the report. The name goes into a
  // string literal here, so apostrophes are doubled, not backticks. With no tables SUM is null,
  // which reads as 0.
  auto catalogue_bytes = [&](const std::string& db) {
    std::string literal;
    for (char ch : db) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    auto r = manager_->run_query(handle_,
                                 "SELECT SUM(DATA_LENGTH + INDEX_LENGTH) FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = '" + literal + "' AND TABLE_TYPE = 'BASE TABLE'",
                                 std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    const auto text = r && !r->rows.empty() ? dv::db::cell_to_text(r->rows[0][0]) : std::nullopt;
    return text ? std::stoull(*text) : 0ull;
  };
  // Each filled database has the base tables t and log, so two databases make 4 and one makes 2;
  // the view v would make it 6 and 3 if it were counted.
  struct Case {
    std::vector<std::string> databases;
    std::uint32_t tables;
  } cases[] = {{{a, b}, 4}, {{b}, 2}, {{empty}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.databases.front());
    auto report = validate_local_backup_request(*manager_, handle_, options(c.databases));
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->can_proceed);
    EXPECT_EQ(report->table_count, c.tables);
    std::uint64_t bytes = 0;
    for (const auto& db : c.databases)
      if (db != empty) bytes += catalogue_bytes(db);
    EXPECT_EQ(report->estimated_bytes, bytes);
    EXPECT_EQ(c.tables > 0, bytes > 0);
    ASSERT_EQ(report->checks.size(), 2u);
    EXPECT_EQ(report->checks[0].title, "SSH ve Araç Kontrolü");
    EXPECT_EQ(report->checks[1].title, "Yerel Disk Alanı");
  }
}

TEST_F(SshDumpTest, AFailingToolRecordsNothing) {
  const std::string ok = database("dv_m2_first");
  fill(ok, 5);
  auto sink = std::make_shared<WaitingSink>();
  // The databases are dumped in the order given: the first succeeds before the second, which does
  // not exist, fails.
  start(options({ok, "dv_m2_no_such_db"}), sink);
  const Json done = sink->wait_done();
  EXPECT_FALSE(done["success"].get<bool>());
  // One failed database empties the whole list, though the first backup's files stay on disk.
  EXPECT_EQ(done["manifests"], Json::array());
  ASSERT_EQ(done["errors"].size(), 1u);
  const std::string error = done["errors"][0];
  EXPECT_EQ(error.rfind("Sunucudaki dump aracı başarısız oldu (çıkış kodu 2): ", 0), 0u) << error;
  EXPECT_NE(error.find("Unknown database"), std::string::npos) << error;
  EXPECT_TRUE(files_below(target_.path() / "dv_m2_no_such_db").empty());
  EXPECT_EQ(files_below(target_.path() / ok).size(), 2u);  // the first backup and its manifest stay

  // A name that reads as an option is refused before any connection.
  auto dash = std::make_shared<WaitingSink>();
  start(options({"--help"}), dash);
  EXPECT_EQ(dash->wait_done()["errors"],
            Json::array({"Adı \"-\" ile başlayan veritabanı SSH dump ile yedeklenemez: --help"}));
}

TEST_F(SshDumpTest, APasswordWithShellAndOptionFileCharacters) {
  const std::string db = database("dv_m2_pw");
  fill(db, 10);
  // A # opens a comment in an option file, quotes and the backslash change how a value is read
  // there, and $(x), backticks, spaces and ; mean something to a shell. A password altered on the
  // way would fail the dump's login.
  const std::string password = "p# \"q' \\ r $(x) `y` ;z";
  exec("DROP USER IF EXISTS 'dv_m2pw'@'127.0.0.1'");
  dropped_users_.push_back("'dv_m2pw'@'127.0.0.1'");
  // The same password as an SQL literal: '' stands for one apostrophe, and the four backslashes
  // are two in the SQL and one in the password.
  exec("CREATE USER 'dv_m2pw'@'127.0.0.1' IDENTIFIED BY 'p# \"q'' \\\\ r $(x) `y` ;z'");
  exec("GRANT ALL ON `dv_m2_pw`.* TO 'dv_m2pw'@'127.0.0.1'");
  SessionConfig p = profile_;
  p.user = "dv_m2pw";
  p.password = password;
  // The job must run on this session, hence the &*h below; with the fixture's handle the awkward
  // password would not be used at all.
  auto h = manager_->connect(p);
  ASSERT_TRUE(h) << h.error().message();
  const auto before = remote_temporaries();
  auto sink = std::make_shared<WaitingSink>();
  start(options({db}), sink, &*h);
  const Json done = sink->wait_done();
  ASSERT_TRUE(done["success"].get<bool>()) << done.dump();
  // Restores as the fixture's user, because dv_m2pw has rights on dv_m2_pw and not on the new
  // database.
  restore(done["manifests"][0]["filePath"], "dv_m2_pw_back");
  EXPECT_EQ(checksum("dv_m2_pw_back", "t"), checksum(db, "t"));
  EXPECT_EQ(left_behind(before), std::set<std::string>{});
  // The password went nowhere but into the job.
  EXPECT_EQ(done.dump().find("p# "), std::string::npos);
  // Searches for the first three characters of the password, so a leaked piece of its start is
  // found too.
  for (const auto& f : files_below(target_.path()))
    EXPECT_EQ(dv::test::read_file(target_.path() / f).find("p# "), std::string::npos) << f;
  (void)manager_->disconnect(*h);
}

// A second session holds a write lock on the table the dump reads second, so
// the stream stays silent while the tool waits.
class StalledDumpTest : public SshDumpTest {
 protected:
  // A table lock belongs to the connection that took it. The lease keeps one connection apart for
  // that, and the member keeps it after this method returns.
  void stall(const std::string& db) {
    auto lease = manager_->lease_connection(handle_, db);
    ASSERT_TRUE(lease) << lease.error().message();
    lease_ = std::move(*lease);
    auto locked = lease_->execute("LOCK TABLES t WRITE");
    ASSERT_TRUE(locked) << locked.error().message();
  }
  void TearDown() override {
    // Must come before the base class drops the databases: DROP DATABASE would wait for the locked
    // table. The lease is empty if the test ended before it stalled anything.
    if (lease_) (void)lease_->execute("UNLOCK TABLES");
    lease_.reset();
    SshDumpTest::TearDown();
  }
  std::unique_ptr<dv::db::LeasedConnection> lease_;
};

TEST_F(StalledDumpTest, ACancelIsSeenWithinASecondOfSilence) {
  const std::string first = database("dv_m2_done");
  const std::string second = database("dv_m2_stalled");
  fill(first, 5);
  fill(second, 5);
  stall(second);
  const auto before = remote_temporaries();
  auto sink = std::make_shared<WaitingSink>();
  const std::string id = start(options({first, second}), sink);
  // Makes sure the tool already waits for the lock, so the cancel falls into the silence and not
  // into the first database or the login.
  ASSERT_TRUE(wait_for_lock_wait(second));
  // Taken before the cancel is sent, so the measured time covers all of it.
  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(dv::jobs::cancel_registered_job(id));
  const Json done = sink->wait_done();
  EXPECT_LT(sink->done_at() - cancelled_at, 1s);
  EXPECT_EQ(done["errors"], Json::array({"İptal edildi."}));
  // The first database was finished, and its backup and manifest stay on disk, yet a cancelled job
  // lists no manifests.
  EXPECT_EQ(done["manifests"], Json::array());
  EXPECT_TRUE(files_below(target_.path() / second).empty());  // no .part
  EXPECT_EQ(files_below(target_.path() / first).size(), 2u);
  // A tool on the server that still waits for the table can go on and end now; otherwise its
  // temporaries could outlast the ten seconds left_behind allows.
  lease_->execute("UNLOCK TABLES").value();
  EXPECT_EQ(left_behind(before), std::set<std::string>{});
}

TEST_F(StalledDumpTest, AKilledToolFailsTheBackupAndLeavesNoOptionFile) {
  const std::string db = database("dv_m2_killed");
  fill(db, 5);
  stall(db);
  const auto before = remote_temporaries();
  auto sink = std::make_shared<WaitingSink>();
  start(options({db}), sink);
  ASSERT_TRUE(wait_for_lock_wait(db));
  // The pattern is matched against whole command lines. The ^ spares a shell that merely has the
  // command in its arguments, and the database name spares dumps of other tests. Exit code 0 means
  // that at least one process was hit.
  auto killed = run_process({"pkill", "-KILL", "-u", ssh_user_, "-f", "^mariadb-dump .*dv_m2_killed"}, "");
  ASSERT_EQ(killed.exit_code, 0) << killed.err;
  const Json done = sink->wait_done();
  ASSERT_EQ(done["errors"].size(), 1u);
  const std::string error = done["errors"][0];
  // A shell reports a process ended by a signal as 128 plus its number, and SIGKILL is 9.
  EXPECT_EQ(error.rfind("Sunucudaki dump aracı başarısız oldu (çıkış kodu 137)", 0), 0u) << error;
  EXPECT_TRUE(files_below(target_.path()).empty());
  // SIGKILL gives the tool no chance to tidy up, so the temporaries have to be removed by
  // something other than the tool.
  EXPECT_EQ(left_behind(before), std::set<std::string>{});
}

TEST_F(SshDumpTest, ACancelBeforeTheFirstDatabase) {
  const std::string db = database("dv_m2_early");
  fill(db, 5);
  // Stands in for a job whose cancel came before its first checkpoint.
  auto job = dv::jobs::register_job("early-cancel");
  ASSERT_TRUE(dv::jobs::cancel_registered_job("early-cancel"));
  auto sink = std::make_shared<WaitingSink>();
  // Called directly and not through start, so the cancel is certain to be in place before the job
  // takes its first step. The registration is handed over with the job and must be gone after the
  // run.
  run_local_backup_job(std::move(job), *sink, *manager_, handle_, options({db}));
  EXPECT_EQ(sink->wait_done()["errors"], Json::array({"İptal edildi."}));
  EXPECT_TRUE(files_below(target_.path()).empty());
  EXPECT_FALSE(dv::jobs::is_job_registered("early-cancel"));
}

}  // namespace
}  // namespace dv::backup
