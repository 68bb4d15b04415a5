// dravolin-backup against the real MariaDB, as the built program: a client
// dump whose result line matches its file and which restores to equal
// tables, refusals and failures by exit code, stop signals mid-dump, a
// second signal and one while connecting, and a scheduler-like run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/manager/manager.h"
#include "integration/cli/backup_child.h"
#include "integration/mariadb/mariadb_env.h"
#include "profiles/session_store.h"
#include "support/cell_text.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using dv::test::BackupChild;
using dv::test::run_process;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Runs the backup program against a real server and judges it by exit code or ending signal, by
// its two outputs and by the files it leaves. SetUp makes a database and a stored profile,
// tables() fills the database, and args() with env() point a run at both. Tests that must catch
// the dump at a known point lock t02 for writing, poll the server's process list until the dump
// waits for that lock, and only then signal or kill. The polling finds the dump by its selected
// database, so this fixture's own connections must leave theirs unselected.
class MariadbRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    profile_ = p;
    auto h = manager_.connect(profile_);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name comes from a hash of the test's name, cut to dv_cli_0 through dv_cli_99999. A
    // database left under it is dropped first, because CREATE DATABASE fails on an existing one.
    db_ = "dv_cli_" + std::to_string(std::hash<std::string>{}(test) % 100000);
    exec("DROP DATABASE IF EXISTS " + db_);
    exec("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4");
    target_ = home_.path() / "backups";
    sessions_ = home_.path() / "sessions.json";
    // The profile holds no password: a run gets it through the variable that --password-env names.
    // The name "shop" has to match --profile in args().
    Json stored = {{"id", "s-shop"},       {"name", "shop"},         {"db_type", "mysql"},
                   {"host", profile_.host}, {"port", *profile_.port}, {"user", profile_.user},
                   {"timeout", 5}};
    dv::test::write_file(sessions_, Json::array({stored}).dump());
  }
  void TearDown() override {
    // Only the restore test makes the _back database; IF EXISTS lets one loop serve the others
    // too.
    for (const auto& db : {db_, db_ + "_back"}) (void)manager_.execute(handle_, "DROP DATABASE IF EXISTS " + db, std::nullopt);
    (void)manager_.disconnect(handle_);
  }

  // Statements name their tables in full: no connection of this test ever
  // has the dump's database selected.
  void exec(const std::string& sql) {
    auto r = manager_.execute(handle_, sql, std::nullopt);
    // A fatal assertion returns from exec() alone, so the calling test goes on after a failed
    // statement.
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  void tables(int n, int rows) {
    for (int i = 1; i <= n; ++i) {
      const std::string t = db_ + ".t0" + std::to_string(i);
      exec("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(40), n DOUBLE, note TEXT)");
      // The rows cover what a dump must escape or keep: row 3 has a NULL note, row 4 a note with a
      // quote and a line break, and each name a non-ASCII letter. seq_1_to_N is a table of
      // MariaDB's Sequence engine, named through the database because none is selected.
      exec("INSERT INTO " + t + " SELECT seq, CONCAT('satır ', seq), seq / 7, IF(seq % 3 = 0, NULL, 'ğüş\\'\\n') "
                                "FROM " + db_ + ".seq_1_to_" + std::to_string(rows));
    }
  }
  std::string checksum(const std::string& table) {
    auto r = manager_.run_query(handle_, "CHECKSUM TABLE " + table, std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    // CHECKSUM TABLE answers with the table's name, then its sum, hence column 1. Two failed
    // queries would both give "" and compare equal, but the expectation above has already failed
    // the test.
    return r && !r->rows.empty() ? dv::test::show_cell(r->rows[0][1]) : "";
  }
  std::int64_t count(const std::string& sql) {
    auto r = manager_.run_query(handle_, sql, std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    // -1 stands for a failed or empty query, so dump_connections() does not take it for zero, nor
    // dump_waits_for_lock() for a waiting dump.
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows[0][0]) : -1;
  }
  // Connections with the dump's database selected (the dump's own), once
  // the server had ten seconds to see closed ones go.
  std::int64_t dump_connections() {
    std::int64_t n = -1;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      n = count("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_ + "'");
      if (n == 0) break;
      std::this_thread::sleep_for(50ms);
    }
    // On time-out this is the last count seen, so a caller expecting 0 fails with the number still
    // open.
    return n;
  }
  // Waits until the dump's read of a locked table waits for the lock.
  bool dump_waits_for_lock() {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (count("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_ +
                "' AND STATE LIKE 'Waiting for table metadata lock%'") > 0)
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // A connection of this test holding DB.t02 for writing.
  std::unique_ptr<dv::db::LeasedConnection> lock_second_table() {
    // LOCK TABLES belongs to the session that ran it, so the lock needs a connection of its own,
    // and the caller must unlock through this same lease.
    auto lease = manager_.lease_connection(handle_, std::nullopt);
    EXPECT_TRUE(lease) << lease.error().message();
    if (!lease) return nullptr;
    auto locked = (*lease)->execute("LOCK TABLES " + db_ + ".t02 WRITE");
    EXPECT_TRUE(locked) << locked.error().message();
    return std::move(*lease);
  }

  static std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  }
  std::vector<std::string> args(const std::string& strategy = "m1", const std::string& database = "") const {
    // The command line carries only the variable's name, not the password. An empty database
    // argument means the test's own.
    return {"--profile", "shop", "--strategy", strategy, "--database", database.empty() ? db_ : database,
            "--target-dir", target_.string(),
            "--sessions-file", sessions_.string(), "--password-env", "SHOP_PW"};
  }
  // Chunks of ten rows: the dump looks at its cancel flag between them.
  std::vector<std::string> chunked_args() const {
    auto a = args();
    a.push_back("--chunk-size");
    a.push_back("10");
    return a;
  }
  std::vector<std::string> env() const {
    auto e = dv::test::sanitizer_env();
    e.push_back("PATH=/usr/bin:/bin");
    e.push_back("HOME=" + home_.path().string());
    // Keep this entry last: the refusals test replaces e.back() to give a wrong password.
    e.push_back("SHOP_PW=" + *profile_.password);
    return e;
  }
  // Backup files outside the resume folder.
  std::vector<std::string> finished_files() const {
    std::vector<std::string> out;
    // The prefix is compared with the start of each path, which works for paths relative to
    // target_.
    for (const auto& f : dv::test::files_below(target_))
      if (!f.starts_with(".dravolin-resume")) out.push_back(f);
    return out;
  }

  dv::db::DbManager manager_;
  dv::profiles::SessionConfig profile_;
  dv::db::ConnectionHandle handle_;
  std::string db_;
  dv::test::TempDir home_;
  fs::path target_, sessions_;
};

TEST_F(MariadbRuns, TheResultLineNamesTheFileAndTheFileRestoresToEqualTables) {
  tables(3, 2500);
  BackupChild child([&] {
    auto a = args();
    for (const char* extra : {"--compression", "zstd", "--chunk-size", "1000"}) a.push_back(extra);
    return a;
  }(), env());
  // wait() joins the reader threads, so out() and err() are complete from here on.
  const auto status = child.wait();
  ASSERT_EQ(status.code, 0) << child.err();

  // The whole output has to match, so a second line would fail. The groups are the path, the byte
  // count and the checksum, each compared below with the file itself.
  static const std::regex line("BAŞARILI (.+) \\| ([0-9]+) bayt \\| SHA-256 ([0-9a-f]{64})\n");
  std::smatch m;
  const std::string out = child.out();
  ASSERT_TRUE(std::regex_match(out, m, line)) << out;
  const std::string file = m[1];
  EXPECT_EQ(fs::file_size(file), std::stoull(m[2]));
  auto sum = run_process({"sha256sum", file}, "");
  // sha256sum prints 64 hex digits before the file name.
  EXPECT_EQ(sum.out.substr(0, 64), m[3].str());
  EXPECT_TRUE(file.ends_with(".sql.zst")) << file;

  const std::string err = child.err();
  EXPECT_NE(err.find("[ok] "), std::string::npos) << err;
  // With 2500 rows in chunks of 1000, a table passes 1000 and 2000 before its end, so the 2000
  // mark must show up in the progress.
  EXPECT_NE(err.find("[0/1] " + db_ + " / t02 \u2014 2000 rows, "), std::string::npos) << err;
  // The result line belongs to standard output alone, where a script can read it without the
  // progress.
  EXPECT_EQ(err.find("BAŞARILI"), std::string::npos);

  exec("CREATE DATABASE " + db_ + "_back");
  auto plain = run_process({"zstd", "-dc", file}, "");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // The client's last argument selects the _back database, so the dump's tables must land there
  // for the checksums to find them. The password goes through the environment.
  auto loaded = run_process({"mariadb", "-h", profile_.host, "-P", std::to_string(*profile_.port), "-u", profile_.user,
                             db_ + "_back"},
                            plain.out, {"MYSQL_PWD=" + *profile_.password});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  for (const char* t : {".t01", ".t02", ".t03"}) EXPECT_EQ(checksum(db_ + "_back" + t), checksum(db_ + t)) << t;
}

TEST_F(MariadbRuns, RefusalsBeforeTheDumpExitWithTheirCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string password;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {args(), "not-the-password", 4, "Veritabanına bağlanılamadı: Bağlantı kurulamadı: Access denied for user "},
      {args("s1"), *profile_.password, 5,
       "Yedekleme ön kontrolü başarısız: Seçilen yedekleme stratejisi bu veritabanı motorunu desteklemiyor.\n"},
      // It would name only a hidden ".sql.gz".
      {with(args(), {"--path-template", ""}), *profile_.password, 5,
       "Yedekleme ön kontrolü başarısız: Yedekleme yolu şablonu boş olamaz.\n"},
      // Refused before the dated folders of the run exist.
      {args("m1", db_ + "_missing"), *profile_.password, 5,
       "[error] Veritabanı Bulunamadı: '" + db_ + "_missing' veritabanı sunucuda yok.\n"},
  };
  for (const auto& c : cases) {
    auto e = env();
    e.back() = "SHOP_PW=" + c.password;
    BackupChild child(c.args, e);
    EXPECT_EQ(child.wait().code, c.code) << child.err();
    // Only the start is compared, since the server's own text goes on after "for user " with
    // details of the account.
    EXPECT_TRUE(child.err().starts_with(c.err)) << child.err();
    // Only the missing database is reported as a "[error]" finding, and such a report closes with
    // a summary line.
    if (c.err.starts_with("[")) {
      EXPECT_TRUE(child.err().ends_with("\nÖn kontrol başarısız; yedekleme başlatılmadı.\n")) << child.err();
    }
    EXPECT_EQ(child.err().find(c.password), std::string::npos);
    EXPECT_EQ(child.out(), "");
    // As no refusal makes the folder, the cases can share one target and each still proves its
    // own.
    EXPECT_FALSE(fs::exists(target_)) << "not even an empty folder";
  }
}

TEST_F(MariadbRuns, ADumpWhoseConnectionIsKilledMidTableExitsWith6) {
  tables(2, 100);
  auto lock = lock_second_table();
  ASSERT_TRUE(lock);
  BackupChild child(args(), env());
  ASSERT_TRUE(dump_waits_for_lock()) << child.err();
  const std::int64_t id = count("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db_ +
                                "' AND STATE LIKE 'Waiting for table metadata lock%' LIMIT 1");
  // The kill comes before the unlock; the other way round the dump could get its lock and finish
  // with 0.
  exec("KILL CONNECTION " + std::to_string(id));
  (void)lock->execute("UNLOCK TABLES");
  EXPECT_EQ(child.wait().code, 6) << child.err();
  const std::string err = child.err();
  // The leading line break requires the failure message to start a line of its own after earlier
  // output.
  EXPECT_NE(err.rfind("\nYedekleme başarısız: "), std::string::npos) << err;
  EXPECT_EQ(child.out(), "");
  EXPECT_TRUE(finished_files().empty());
}

TEST_F(MariadbRuns, AStopSignalMidDumpWindsItDownWithTheSignalsCode) {
  tables(2, 100);
  // The codes follow the shell's rule of 128 plus the signal number: 130 for SIGINT (2), 143 for
  // SIGTERM (15).
  for (auto [sig, name, code] : {std::tuple{SIGINT, "SIGINT", 130}, std::tuple{SIGTERM, "SIGTERM", 143}}) {
    auto lock = lock_second_table();
    ASSERT_TRUE(lock);
    BackupChild child(chunked_args(), env());
    ASSERT_TRUE(dump_waits_for_lock()) << child.err();
    child.signal(sig);
    const std::string notice = std::string(name) + " sinyali alındı; yedekleme güvenli biçimde durduruluyor.\n";
    // The notice shows that the signal was taken in while the dump was still blocked. Unlocking
    // earlier would let a dump of 100 rows end before the stop reached it.
    ASSERT_TRUE(child.wait_err(notice)) << child.err();
    (void)lock->execute("UNLOCK TABLES");
    EXPECT_EQ(child.wait().code, code) << child.err();
    const std::string err = child.err();
    const auto failed = err.rfind("\nYedekleme başarısız: ");
    EXPECT_NE(failed, std::string::npos) << err;
    EXPECT_LT(err.find(notice), failed) << err;
    EXPECT_EQ(child.out(), "");
    EXPECT_TRUE(finished_files().empty());
  }
}

TEST_F(MariadbRuns, ASecondSigintEndsTheProgramAtOnce) {
  tables(2, 100);
  auto lock = lock_second_table();
  ASSERT_TRUE(lock);
  BackupChild child(args(), env());
  ASSERT_TRUE(dump_waits_for_lock()) << child.err();
  child.signal(SIGINT);
  // Waiting for the first notice keeps the two signals apart: a second SIGINT sent while the first
  // is pending would merge with it.
  ASSERT_TRUE(child.wait_err("SIGINT sinyali alındı")) << child.err();
  child.signal(SIGINT);
  // Still blocked on the lock: only the default action can end it now.
  const auto status = child.wait();
  // The status names a signal here, not exit code 130, because the process was killed and did not
  // return.
  EXPECT_EQ(status.signal, SIGINT) << child.err();
  EXPECT_EQ(child.out(), "");
  (void)lock->execute("UNLOCK TABLES");
}

TEST_F(MariadbRuns, AStopWhileConnectingEndsTheProgramAtOnce) {
  // A server that takes the connection and never greets.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind() lets the kernel choose a free one and getsockname() reads it back
  // for the profile.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // This replaces the fixture's profile under the same name, so args() still finds it. Its timeout
  // of 30 seconds is well above the 10 allowed below, so a connect that merely timed out would not
  // pass.
  Json mute = {{"id", "m"}, {"name", "shop"}, {"db_type", "mysql"}, {"host", "127.0.0.1"},
               {"port", ntohs(a.sin_port)}, {"user", "u"}, {"timeout", 30}};
  dv::test::write_file(sessions_, Json::array({mute}).dump());
  BackupChild child(args(), env());
  pollfd p{listener, POLLIN, 0};
  // The listener turns readable once a connection is queued. Nobody accepts it, so the client is
  // left waiting for a greeting.
  ASSERT_EQ(::poll(&p, 1, 60000), 1) << child.err();
  const auto began = std::chrono::steady_clock::now();
  child.signal(SIGTERM);
  const auto status = child.wait();
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(child.err(), "");
  ::close(listener);
}

TEST_F(MariadbRuns, AStopMidDumpClosesEveryConnectionOfTheRun) {
  tables(2, 100);
  auto lock = lock_second_table();
  ASSERT_TRUE(lock);
  // The run happens in this process with a manager that outlives it. A child's exit would close
  // its sockets anyway and hide a connection left open.
  dv::db::DbManager own;
  dv::test::ManualStop stop;
  // run_cli_here() occupies this thread, so another one fires the stop. It unlocks even when the
  // wait times out, or the run would stay blocked and join() never be reached.
  std::thread signaller([&] {
    if (dump_waits_for_lock()) stop.fire("SIGINT");
    (void)lock->execute("UNLOCK TABLES");
  });
  const auto r = dv::test::run_cli_here(chunked_args(), {{"SHOP_PW", *profile_.password}}, own, stop);
  signaller.join();
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_TRUE(r.err.starts_with("[ok] ") || r.err.starts_with("[warning] ")) << r.err;
  EXPECT_NE(r.err.find("SIGINT sinyali alındı"), std::string::npos);
  EXPECT_EQ(r.out, "");
  // own still exists here, so its destructor cannot be what closed the connections.
  EXPECT_EQ(dump_connections(), 0);
}

TEST_F(MariadbRuns, ASchedulerLikeRunFindsTheProfileTheStudioSaved) {
  tables(1, 50);
  // The studio saves under this HOME: the file and the key of its user.
  setenv("HOME", home_.path().c_str(), 1);
  // With these unset, the configuration path falls back to HOME, where the next check reads the
  // file.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  dv::profiles::SessionConfig saved = profile_;
  saved.id = "s-cron";
  saved.name = "cron";
  ASSERT_TRUE(dv::profiles::save_sessions({saved}));
  // The password must not stand in the file as plain text, yet the run below gets no
  // --password-env and has to recover it from what was saved.
  ASSERT_EQ(dv::test::read_file(home_.path() / ".config/com.dravolin.studio/sessions.json").find(*profile_.password),
            std::string::npos);

  // env -i drops the inherited environment, leaving HOME and PATH as a bare scheduler would.
  std::vector<std::string> argv = {"env", "-i", "HOME=" + home_.path().string(), "PATH=/usr/bin:/bin",
                                   dv::test::backup_program(), "--profile", "cron", "--strategy", "m1",
                                   "--database", db_, "--target-dir", target_.string()};
  auto r = run_process(argv, "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("BAŞARILI [^\n]+ \\| [0-9]+ bayt \\| SHA-256 [0-9a-f]{64}\n")))
      << r.out;
  // With no terminal, progress must come as plain lines, without carriage returns or escape
  // sequences, but must still come.
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace dv::cli
