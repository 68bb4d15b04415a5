// Full backups of the test MariaDB: three databases of every kind of
// object packed, checked with the ZIP tools and sha256sum, replayed on one
// connection and compared table by table; cancels, failures and a pack
// taken while rows move between accounts.
#include <gtest/gtest.h>

#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "db/manager/shared_snapshot.h"
#include "dbpack/full_backup.h"
#include "dbpack/server_info.h"
#include "integration/dbpack/pack_fixture.h"
#include "integration/mariadb/mariadb_env.h"
#include "support/hostile_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using dv::test::run_process;

using namespace pack_test;

// Runs backup jobs on the test's own thread and restores what they packed. The jobs go through the
// base fixture's session h_, while client_ prepares and inspects the databases beside them.
class FullBackupTest : public PackServerTest {
 protected:
  // Returns the last event, which carries the job's outcome, once the job is over. The id is built
  // from prefix_ alone, so that a hook can form the same id and cancel the job before this call
  // has returned.
  Json run_job(const std::vector<std::string>& dbs, const fs::path& out, Events& events,
               std::optional<PackOptions> options = std::nullopt, std::string* job_id = nullptr) {
    FullBackupRequest req{h_, dbs, out.string(), options.value_or(default_pack_options())};
    const std::string id = "job-" + prefix_;
    if (job_id) *job_id = id;
    // Called directly rather than through start_full_backup, so the job is finished when the call
    // returns and the checks made at the start of a backup do not come into play.
    run_full_backup_job(dv::jobs::register_job(id), events, manager_, req, 3);
    // The job has to take itself off the registry however it ends; several tests run one job after
    // another under the same id.
    EXPECT_FALSE(dv::jobs::is_job_registered(id));
    return events.last();
  }
  // Every database's statement members in plan order on one connection.
  void replay(const fs::path& dir) {
    // The order comes from the pack's own restore plan and not from the folder's listing, so a
    // wrong plan shows up as a failed restore.
    const Json plan = Json::parse(read_file(dir / "restore_plan.json"));
    // One connection for all steps, since what a header sets for the session must still hold when
    // the later files of its database run.
    Client c(options_);
    std::string current;
    for (const auto& step : plan["steps"]) {
      if (step["stepType"] == "verify") continue;
      const std::string file = step["file"];
      // The search for the slash starts after the 10 characters of "databases/": for
      // "databases/shop/03_data/t.sql" it finds the one after "shop", and folder becomes
      // "databases/shop".
      const std::string folder = file.substr(0, file.find('/', std::string("databases/").size()));
      // The header runs once when a database's first step comes up. This counts on the steps of
      // one database standing together in the plan.
      if (folder != current) {
        current = folder;
        c.run(read_file(dir / (folder + "/00_header.sql")));
      }
      for (const auto& piece : split_pieces(read_file(dir / file))) c.run(piece);
    }
  }

};

// The checksums taken before the pack are the measure: the databases are dropped, rebuilt from the
// unpacked files alone and must give the same map again. The checks in between look at the
// archive, its manifest and single SQL files.
TEST_F(FullBackupTest, ThreeDatabasesRoundTrip) {
  // Foreign keys child before parent; every value kind; TINYINT(1) 5;
  // generated and invisible columns; a view over a view listed after it;
  // DEFINER= in a literal; ordered triggers; an event; hard names.
  const std::string a = make_db("_müşteri", R"SQL(
CREATE TABLE `b_ebeveyn` (id INT PRIMARY KEY, ad VARCHAR(40)) ENGINE=InnoDB;
CREATE TABLE `a_çocuk` (id INT PRIMARY KEY, parent_id INT NOT NULL, note TEXT,
  FOREIGN KEY (parent_id) REFERENCES `b_ebeveyn`(id)) ENGINE=InnoDB;
INSERT INTO `b_ebeveyn` VALUES (1, 'Ağaç'), (2, 'Şule');
INSERT INTO `a_çocuk` VALUES (1, 1, 'bir'), (2, 2, NULL), (3, 1, 'üç');
CREATE TABLE kinds (
  id INT PRIMARY KEY, flag TINYINT(1), big BIGINT UNSIGNED, small SMALLINT, dcm DECIMAL(20,6),
  f FLOAT, d DOUBLE, dt DATE, dtm DATETIME(3), ts TIMESTAMP NULL, tm TIME, y YEAR, ch CHAR(3), vc VARCHAR(50),
  tx TEXT, bl BLOB, bt BIT(5), en ENUM('a','b'), st SET('x','y'), js JSON,
  total INT AS (id * 2) VIRTUAL, stored_total INT AS (id + 100) STORED, secret INT INVISIBLE DEFAULT 7
);
INSERT INTO kinds (id, flag, big, small, dcm, f, d, dt, dtm, ts, tm, y, ch, vc, tx, bl, bt, en, st, js, secret) VALUES
 (1, 5, 18446744073709551615, -32768, 12345678901234.123456, 1.5, -2.5, '2024-02-29', '2024-01-01 10:20:30.456',
  '2024-06-01 12:00:00', '-838:59:59', 2024, 'çğı', 'it''s a \\ back\nline\r', CONCAT('nul', CHAR(0), 'end', CHAR(26)),
  0x00FF10, b'10101', 'b', 'x,y', '{"k": [1, "ş"]}', 9),
 (2, 0, 0, 0, 0, 1e-7, 1e20, NULL, NULL, NULL, NULL, NULL, '', '', '', '', NULL, NULL, '', NULL, 0),
 (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE empty_one (x INT);
CREATE VIEW v_c AS SELECT id, vc FROM kinds;
CREATE VIEW v_a AS SELECT id, vc FROM v_c WHERE id > 0;
CREATE VIEW v_b AS SELECT 1 AS one;
)SQL");
  // The name holds a quote, a backtick and a backslash, so it breaks any statement that does not
  // quote it properly. In the pack's paths each of the three becomes an underscore, giving
  // "_q_uo_te_".
  const std::string b = make_db("_q'uo`te\\", kObjectsSql);
  // A database without objects must still get its place in the pack and the manifest.
  const std::string c = make_db("_boş", "");
  const std::vector<std::string> dbs{a, b, c};
  const auto before = checksums(dbs);
  // Guards the comparison at the end: two maps that lack the tables would be equal too. A missing
  // key makes at() throw.
  ASSERT_EQ(before.at(a + ".kinds").size() > 0, true);

  dv::test::TempDir dir;
  const fs::path pack = dir.path() / "full.dbpack";
  Events events;
  const Json last = run_job(dbs, pack, events);
  EXPECT_EQ(last["status"], "completed") << last.dump();
  EXPECT_TRUE(last["message"].is_null());
  ASSERT_TRUE(fs::exists(pack));
  // The finished pack is alone in its folder, so no working file of the writer has stayed behind.
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path(), pack) << "left behind";

  auto t = run_process({"unzip", "-tqq", pack.string()}, "");
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
  // One name per line, in the order of the archive's directory; the checks below depend on that
  // order.
  auto list = run_process({"zipinfo", "-1", pack.string()}, "");
  std::vector<std::string> names;
  std::istringstream lines(list.out);
  for (std::string l; std::getline(lines, l);) names.push_back(l);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], "databases/" + prefix_ + "_müşteri/00_header.sql");
  EXPECT_EQ(names.back(), "manifest.json");
  // The checksums come after the members they cover, and the manifest, which lists the checksum
  // file as well, comes last.
  EXPECT_EQ(names[names.size() - 2], "checksums.sha256");

  const fs::path out = dir.path() / "x";
  auto x = run_process({"unzip", "-qq", pack.string(), "-d", out.string()}, "");
  ASSERT_EQ(x.exit_code, 0) << x.err;
  // The folder is handed over as $0 instead of being pasted into the command, so its characters
  // need no quoting. The cd is needed because the names in the checksum file are relative to the
  // pack's root.
  auto sums = run_process({"sh", "-c", "cd \"$0\" && sha256sum -c --quiet checksums.sha256", out.string()}, "");
  EXPECT_EQ(sums.exit_code, 0) << sums.out << sums.err;

  const Json manifest = Json::parse(read_file(out / "manifest.json"));
  ASSERT_EQ(manifest["databases"].size(), 3u);
  EXPECT_EQ(manifest["options"]["stripDefiner"], true);
  EXPECT_EQ(manifest["source"]["engine"], "mariadb");
  const Json& shop = manifest["databases"][0];
  // The four tables are b_ebeveyn, a_çocuk, kinds and empty_one; the views are counted apart from
  // them.
  EXPECT_EQ(shop["tables"], 4);
  EXPECT_EQ(shop["views"], 3);
  const Json& second = manifest["databases"][1];
  EXPECT_EQ(second["slug"], prefix_ + "_q_uo_te_");
  EXPECT_EQ(second["routines"], 2);
  EXPECT_EQ(second["triggers"], 2);
  EXPECT_EQ(second["events"], 1);
  EXPECT_EQ(second["triggerOrder"][0]["name"], "t_first");
  EXPECT_EQ(second["triggerOrder"][1]["actionOrder"], 2);
  EXPECT_EQ(manifest["files"].back()["path"], "checksums.sha256");

  const std::string kinds = read_file(out / ("databases/" + prefix_ + "_müşteri/03_data/kinds.sql"));
  EXPECT_NE(kinds.find("`secret`"), std::string::npos) << "an invisible column is dumped";
  EXPECT_EQ(kinds.find("`total`"), std::string::npos) << "a generated column is not";
  // The BIGINT UNSIGNED and DECIMAL values stand in quotes, with every digit kept, while the
  // TINYINT(1) 5 is written as a number and not as a truth value.
  EXPECT_NE(kinds.find("(1, 5, '18446744073709551615', -32768, '12345678901234.123456', 1.5, -2.5,"), std::string::npos) << kinds.substr(0, 400);
  const std::string routines = read_file(out / ("databases/" + prefix_ + "_q_uo_te_/05_routines.sql"));
  // Only the clause with a quoted account is gone. The same word inside a routine's text has to
  // survive, or the restored routine would behave differently.
  EXPECT_EQ(routines.find("DEFINER=`"), std::string::npos);
  EXPECT_NE(routines.find("DEFINER=x y "), std::string::npos) << "body text stays";
  const std::string views = read_file(out / ("databases/" + prefix_ + "_müşteri/04_views.sql"));
  // v_a selects from v_c, so v_c has to be written first although its name sorts later.
  EXPECT_LT(views.find("DROP VIEW IF EXISTS `v_c`"), views.find("DROP VIEW IF EXISTS `v_a`")) << views;

  // Progress of the first database, then the outcome.
  const auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front()["current"], 0);
  EXPECT_EQ(all.front()["step"], "Başlatılıyor");
  EXPECT_EQ(all.front()["total"], 10);

  // With the databases gone, whatever is found after the replay can only have come from the pack.
  for (const auto& d : dbs) client_->run("DROP DATABASE " + q(d));
  replay(out);
  EXPECT_EQ(checksums(dbs), before);
  EXPECT_EQ(client_->run("SELECT " + q(b) + ".f_twice(21)")[0][0], "42");
  client_->run("INSERT INTO " + q(b) + ".items VALUES (2, 1)");
  // The inserted 1 reads back as 20, which takes both restored triggers firing in their recorded
  // order; a checksum of the tables would not show this.
  EXPECT_EQ(client_->run("SELECT qty FROM " + q(b) + ".items WHERE id = 2")[0][0], "20") << "triggers in order";
  // The view keeps ids above 0, which are all three rows of kinds; the query goes through v_a and
  // on through v_c.
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(a) + ".v_a")[0][0], "3");
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '" + escape(b) + "'")[0][0],
            "1");
}

// An older file stands at the pack's path throughout, and after each bad end it must still have
// its old content. The blocks differ in what becomes of the new pack: a cancel removes it, a
// failure of single databases keeps it under another name.
TEST_F(FullBackupTest, FailuresAndCancelsLeaveTheOlderPack) {
  const std::string a = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1);");
  const std::string big = make_db("_big", "CREATE TABLE rows_t (id INT PRIMARY KEY, pad VARCHAR(100));");
  // Some 2.4 MB of padding, 30000 rows of 80 characters, so that much of the table is still unread
  // when the hook cancels the job.
  client_->run("USE " + q(big) +
               "; INSERT INTO rows_t SELECT seq, REPEAT('p', 80) FROM seq_1_to_30000;");
  dv::test::TempDir dir;
  const fs::path pack = dir.path() / "p.dbpack";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // first job starts.
  std::ofstream(pack) << "older pack";

  {  // a cancel inside the big table's data
    Events events;
    std::string id = "job-" + prefix_;
    // The hook sees the job's events as they are sent, which places the cancel at a known step
    // without any timing.
    events.hook = [&](const Json& p) {
      if (p.value("step", "") == "Veri aktarılıyor" && p["item"] == "rows_t") dv::jobs::cancel_registered_job(id);
    };
    // The second a would fail as a duplicate, but the cancel inside big comes before it, so the
    // outcome is "cancelled" and not "failed".
    const Json last = run_job({a, big, a}, pack, events);
    EXPECT_EQ(last["status"], "cancelled");
    EXPECT_EQ(last["message"], "İşlem kullanıcı tarafından iptal edildi");
    EXPECT_EQ(read_file(pack), "older pack");
    // The finished job is no longer registered, so there is nothing left to cancel.
    EXPECT_FALSE(dv::jobs::cancel_registered_job(id));
    // A cancel leaves nothing of the new pack beside the older one.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path() != pack) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{});
  }
  {  // a cancel between databases
    Events events;
    std::string id = "job-" + prefix_;
    events.hook = [&](const Json& p) {
      if (p.value("step", "") == "Tamamlandı") dv::jobs::cancel_registered_job(id);
    };
    const Json last = run_job({a, big}, pack, events);
    EXPECT_EQ(last["status"], "cancelled");
    // No event may name the second database: the cancel must be noticed before its work begins.
    // Events without a database count as an empty name and pass.
    for (const auto& e : events.all()) EXPECT_NE(e.value("database", ""), big);
    EXPECT_EQ(read_file(pack), "older pack");
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path(), pack);
  }
  {  // a missing database and one given twice fail; the rest is packed
     // whole beside the older pack
    Events events;
    const Json last = run_job({a, prefix_ + "_yok", a}, pack, events);
    EXPECT_EQ(last["status"], "failed");
    const std::string message = last["message"];
    EXPECT_NE(message.find("'" + prefix_ + "_yok' dump edilirken hata: '" + prefix_ + "_yok' veritabanı sunucuda bulunamadı"),
              std::string::npos)
        << message;
    // The second copy of a would write members under names the archive already has.
    EXPECT_NE(message.find("Duplicate filename"), std::string::npos) << message;
    EXPECT_EQ(read_file(pack), "older pack");
    const std::size_t at = message.find("Yarım paket bırakıldı: ");
    ASSERT_NE(at, std::string::npos) << message;
    // The path is the last part of the message, so everything after the label is taken. Text added
    // behind the path would break this.
    const fs::path partial = message.substr(at + std::string("Yarım paket bırakıldı: ").size());
    EXPECT_EQ(partial.parent_path(), dir.path());
    EXPECT_EQ(partial.filename().string().rfind("p.dbpack.part-", 0), 0u);
    // Exactly 0600: the kept file holds the databases' content and is for its owner only.
    EXPECT_EQ((fs::status(partial).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    auto list = run_process({"zipinfo", "-1", partial.string()}, "");
    EXPECT_NE(list.out.find("manifest.json"), std::string::npos) << list.out << list.err;
    dv::test::TempDir x;
    ASSERT_EQ(run_process({"unzip", "-qq", partial.string(), "-d", x.path().string()}, "").exit_code, 0);
    const Json manifest = Json::parse(read_file(x.path() / "manifest.json"));
    // Only the first a counts; neither the missing database nor the repeated one may leave an
    // entry.
    EXPECT_EQ(manifest["databases"].size(), 1u);
    // Steps of the failed databases were taken back: ids run on.
    const Json plan = Json::parse(read_file(x.path() / "restore_plan.json"));
    // Ids start at 1, so the step at index 0 has id 1. A step left over from a failed database, or
    // an id used up by it, would show as a gap.
    for (std::size_t i = 0; i < plan["steps"].size(); ++i) EXPECT_EQ(plan["steps"][i]["id"], i + 1);
  }
  {  // a folder that does not exist
    Events events;
    const Json last = run_job({a}, dir.path() / "no" / "p.dbpack", events);
    EXPECT_EQ(last["status"], "failed");
    // rfind with position 0 matches only at the start of the text, so this checks the message's
    // beginning; the system's reason may follow it.
    EXPECT_EQ(last["message"].get<std::string>().rfind("PackWriter oluşturulamadı: Paket dosyası oluşturulamadı: ", 0), 0u);
  }
}

// The pack's path is checked when the backup is asked for, so that the page
// can show why; a FIFO put in the pack's place while it is written is not
// replaced by it at the end.
TEST_F(FullBackupTest, OutPathIsAFileToCreateOrReplace) {
  const std::string a = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1);");
  // A shared_ptr with an empty owner: it points at the fixture's manager but never deletes it,
  // which start_full_backup's signature would otherwise imply. The fixture has to outlive its use.
  const std::shared_ptr<dv::db::DbManager> manager(std::shared_ptr<void>(), &manager_);
  auto events = std::make_shared<Events>();
  dv::test::HostilePaths hostile;
  const fs::path older = hostile.folder() / "older.dbpack";
  std::ofstream(older) << "older pack";
  std::vector<dv::test::HostilePath> refused = hostile.all();
  // An ordinary file is refused only for want of leave to overwrite it, unlike the other paths,
  // which are bad in themselves.
  refused.push_back({"existing file without leave", older.string()});
  const std::string before = hostile.state();
  for (const auto& p : refused) {
    SCOPED_TRACE(p.what);
    FullBackupRequest req{h_, {a}, p.path, default_pack_options()};
    // Leave is given for each hostile path, so that their refusal cannot be put down to the
    // missing leave; only older.dbpack goes without it.
    req.overwrite = p.path != older.string();
    auto started = start_full_backup(manager, events, req);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().rfind("Paket dosyası oluşturulamadı: ", 0), 0u) << started.error();
  }
  // A refused request must not have created, changed or removed anything at those paths.
  EXPECT_EQ(hostile.state(), before);
  EXPECT_TRUE(events->all().empty()) << "no job started";

  Events job;
  // "Tamamlandı" is told once the database is dumped and before the archive is put in its place.
  // Swapping the file at that moment gets past any check made earlier, so the job has to look
  // again at the end.
  job.hook = [&](const Json& e) {
    if (e.value("step", "") != "Tamamlandı") return;
    fs::remove(older);
    ::mkfifo(older.c_str(), 0600);
  };
  const Json last = run_job({a}, older, job);
  EXPECT_EQ(last["status"], "failed");
  EXPECT_NE(last["message"].get<std::string>().find("Paket arşivi tamamlanamadı: düzenli bir dosya değil"),
            std::string::npos)
      << last["message"];
  // The FIFO is still there: the finished pack was not moved over it.
  EXPECT_EQ(fs::status(older).type(), fs::file_type::fifo);
  EXPECT_FALSE(hostile.fifo_waited());
}

// Each transfer takes 5 from one row and adds 5 to another in one transaction, so the sum stays at
// 50000 times 100, or 5000000. A pack that read the two rows at different moments could restore to
// another sum.
TEST_F(FullBackupTest, ConcurrentTransfersKeepTheirTotal) {
  const std::string bank = make_db("_bank", "CREATE TABLE acct (id INT PRIMARY KEY, amount BIGINT) ENGINE=InnoDB;");
  client_->run("USE " + q(bank) +
               "; INSERT INTO acct SELECT seq, 100 FROM seq_1_to_50000;");
  std::atomic<bool> stop{false};
  std::atomic<int> moved{0};
  std::thread mover([&] {
    Client c(options_);
    for (int i = 0; !stop; ++i) {
      // The multipliers scatter the pairs over the table, so that the two rows are often far apart
      // and read at different times: i = 1 gives rows 7920 and 4730.
      const int from = 1 + (i * 7919) % 50000, to = 1 + (i * 104729) % 50000;
      c.run("USE " + q(bank) + "; START TRANSACTION; UPDATE acct SET amount = amount - 5 WHERE id = " +
            std::to_string(from) + "; UPDATE acct SET amount = amount + 5 WHERE id = " + std::to_string(to) +
            "; COMMIT;");
      ++moved;
    }
  });
  dv::test::TempDir dir;
  Events events;
  const Json last = run_job({bank}, dir.path() / "b.dbpack", events);
  // The mover is stopped and joined before any ASSERT can leave the test, because destroying a
  // thread that is still joinable ends the process. It must also be gone before its database is
  // dropped.
  stop = true;
  mover.join();
  EXPECT_EQ(last["status"], "completed");
  // Without a single transfer the sum would prove nothing.
  EXPECT_GT(moved.load(), 0);
  const fs::path out = dir.path() / "x";
  ASSERT_EQ(run_process({"unzip", "-qq", (dir.path() / "b.dbpack").string(), "-d", out.string()}, "").exit_code, 0);
  client_->run("DROP DATABASE " + q(bank));
  replay(out);
  EXPECT_EQ(client_->run("SELECT SUM(amount), COUNT(*) FROM " + q(bank) + ".acct")[0],
            (std::vector<std::string>{"5000000", "50000"}));
}

// The pack's members as the archive holds them: name, and the local
// header's and the deflated data's length.
struct RawMember {
  // The length is that of the whole member in the file, header included, and not only of its
  // compressed data.
  std::string name;
  std::uint64_t stored = 0;
};

// Opens the pack read-only with libzip's consistency checks. If that fails, the test is marked as
// failed and the list is empty, so callers need no error path of their own.
std::vector<RawMember> raw_members(const fs::path& pack) {
  std::vector<RawMember> out;
  int err = 0;
  zip_t* z = zip_open(pack.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << "libzip error " << err;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    // The raw name is asked for because its length in bytes enters the sum. With a 13-byte name
    // and 100 compressed bytes the member takes 30 + 13 + 20 + 100 = 163. The name belongs to the
    // open archive and is copied before zip_close.
    zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    // 30 fixed bytes, the name and the writer's 20-byte extra field.
    out.push_back({st.name, 30 + std::strlen(st.name) + 20 + st.comp_size});
  }
  zip_close(z);
  return out;
}

// The archive's bytes before its first member that carries the time of
// the backup (server_info.json: every database's members come first).
std::string bytes_before_the_time(const fs::path& pack) {
  // Adding up the lengths gives an offset because the members lie one after another from byte 0,
  // in the directory's order. If server_info.json is absent, the sum covers all members.
  std::uint64_t length = 0;
  for (const auto& m : raw_members(pack)) {
    if (m.name == "server_info.json") break;
    length += m.stored;
  }
  return read_file(pack).substr(0, length);
}

// Adds sessions of a second, less privileged user to the fixture, so that one database can be
// packed by both roads.
class ParallelPackTest : public FullBackupTest {
 protected:
  void TearDown() override {
    // Each session is closed before its user is dropped, and the base's teardown runs last because
    // this loop still needs manager_ and client_.
    for (const auto& u : users_) {
      (void)manager_.disconnect(u.second);
      client_->run("DROP USER IF EXISTS '" + u.first + "'@'127.0.0.1'");
    }
    FullBackupTest::TearDown();
  }
  // A session of a user that may read DB but lacks the global lock's
  // privilege (RELOAD), into OUT.
  void user_without_reload(const std::string& db, dv::db::ConnectionHandle& out) {
    const std::string user = "dv_pk_noreload", password = "Pw-" + std::to_string(::getpid());
    // The first DROP clears a user that an interrupted run left behind; CREATE USER would fail on
    // it. The grants cover this one database.
    client_->run("DROP USER IF EXISTS '" + user + "'@'127.0.0.1'; CREATE USER '" + user +
                 "'@'127.0.0.1' IDENTIFIED BY '" + password + "'; GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON " +
                 q(db) + ".* TO '" + user + "'@'127.0.0.1'");
    DV_MARIADB_PROFILE(p);
    p.user = user;
    p.password = password;
    auto h = manager_.connect(p);
    // ASSERT returns from the function without a value, so the handle goes out through a
    // parameter. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a fatal failure here does
    // not stop them by itself.
    ASSERT_TRUE(h) << h.error().message();
    // Noted for TearDown, which closes the session and drops the user even when the test fails
    // later on.
    users_.emplace_back(user, *h);
    out = *h;
  }
  Json pack_as(const dv::db::ConnectionHandle& h, const std::string& db, const fs::path& out, Events& events,
               unsigned threads) {
    // Like run_job, but with the session and the number of threads chosen by the caller; the job
    // id is the same, so the cancelling hooks work here too.
    FullBackupRequest req{h, {db}, out.string(), default_pack_options()};
    run_full_backup_job(dv::jobs::register_job("job-" + prefix_), events, manager_, req, threads);
    return events.last();
  }
  Json manifest_of(const fs::path& pack, const fs::path& into) {
    // -o overwrites without asking; a question from unzip would have nobody to answer it.
    EXPECT_EQ(run_process({"unzip", "-qq", "-o", pack.string(), "-d", into.string()}, "").exit_code, 0);
    return Json::parse(read_file(into / "manifest.json"));
  }

  std::vector<std::pair<std::string, dv::db::ConnectionHandle>> users_;
};

// More tables than readers, of every size: many deflate blocks, one block,
// none, a generated column. The pack read on four connections is the pack
// read on one, byte for byte up to the members that carry the time; the
// user without the lock's privilege gets that one-connection road and the
// warning that says so. A stop while the readers run leaves no file.
TEST_F(ParallelPackTest, TablesReadSideBySideMakeTheSerialPack) {
  // The names begin with a to h, so the order expected in the pack is easy to read. The contents
  // are computed from seq, with nothing random or taken from the clock, and g_mid has empty
  // strings too, where seq % 90 is 0.
  const std::string db = make_db("_yan", R"SQL(
CREATE TABLE a_small (id INT PRIMARY KEY, ad VARCHAR(40));
INSERT INTO a_small VALUES (1, 'Ağaç'), (2, 'Şule'), (3, NULL);
CREATE TABLE b_big (id INT PRIMARY KEY, pad VARCHAR(200), n DOUBLE);
CREATE TABLE c_empty (x INT);
CREATE TABLE d_generated (id INT PRIMARY KEY, twice INT AS (id * 2) VIRTUAL, note TEXT);
CREATE TABLE e_big_too (id BIGINT PRIMARY KEY, at DATETIME, body BLOB);
CREATE TABLE f_one (id INT PRIMARY KEY);
CREATE TABLE g_mid (id INT PRIMARY KEY, t VARCHAR(100));
CREATE TABLE h_last (id INT PRIMARY KEY, v DECIMAL(10,2));
INSERT INTO b_big SELECT seq, REPEAT(CONCAT('satır ', seq, ' ğüşiöç '), 4), seq / 7 FROM seq_1_to_40000;
INSERT INTO d_generated (id, note) SELECT seq, CONCAT('not ', seq) FROM seq_1_to_500;
INSERT INTO e_big_too SELECT seq, '2024-01-01' + INTERVAL seq MINUTE, UNHEX(SHA2(seq, 256)) FROM seq_1_to_30000;
INSERT INTO f_one VALUES (1);
INSERT INTO g_mid SELECT seq, REPEAT('x', seq % 90) FROM seq_1_to_3000;
INSERT INTO h_last SELECT seq, seq * 1.25 FROM seq_1_to_100;
)SQL");
  dv::db::ConnectionHandle limited;
  ASSERT_NO_FATAL_FAILURE(user_without_reload(db, limited));
  dv::test::TempDir dir;
  const fs::path parallel = dir.path() / "parallel.dbpack", serial = dir.path() / "serial.dbpack";
  Events in_parallel, one_by_one;
  // Both packs are made from the same unchanged database, so a difference before the time's
  // members can only come from the way the tables were read.
  EXPECT_EQ(pack_as(h_, db, parallel, in_parallel, 3)["status"], "completed") << in_parallel.last().dump();
  EXPECT_EQ(pack_as(limited, db, serial, one_by_one, 1)["status"], "completed") << one_by_one.last().dump();

  const std::string a = bytes_before_the_time(parallel), b = bytes_before_the_time(serial);
  // A floor for the compared part, so that the equality below is not one of two nearly empty
  // strings.
  EXPECT_GT(a.size(), 500000u);
  EXPECT_EQ(a.size(), b.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both archives on a difference; the
  // message gives the offset of the first differing byte instead.
  EXPECT_TRUE(a == b) << "first difference at byte "
                      << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  std::vector<std::string> names_a, names_b;
  for (const auto& m : raw_members(parallel)) names_a.push_back(m.name);
  for (const auto& m : raw_members(serial)) names_b.push_back(m.name);
  // The names are compared over the whole archive, including the members whose bytes may differ.
  EXPECT_EQ(names_a, names_b);

  const Json ma = manifest_of(parallel, dir.path() / "a"), mb = manifest_of(serial, dir.path() / "b");
  // The members' sizes and digests, the time's members apart.
  auto timeless = [](const Json& files) {
    // Drops the two members that carry the time and the checksum file, whose content changes with
    // theirs.
    Json out = Json::array();
    for (const auto& f : files)
      if (f["path"] != "server_info.json" && f["path"] != "restore_readme.txt" && f["path"] != "checksums.sha256")
        out.push_back(f);
    return out;
  };
  EXPECT_EQ(timeless(ma["files"]), timeless(mb["files"]));
  EXPECT_EQ(timeless(ma["files"]).size(), 17u);
  EXPECT_EQ(read_file(dir.path() / "a/restore_plan.json"), read_file(dir.path() / "b/restore_plan.json"));
  // The road taken shows in the warnings: none for the parallel pack, exactly one for the session
  // that could not take the lock.
  EXPECT_EQ(ma["databases"][0]["warnings"], Json::array());
  ASSERT_EQ(mb["databases"][0]["warnings"].size(), 1u);
  EXPECT_EQ(mb["databases"][0]["warnings"][0].get<std::string>().rfind(dv::db::kSerialSnapshotText, 0), 0u)
      << mb["databases"][0]["warnings"];

  // Each table's progress, in the pack's order, on both roads.
  auto tables_told = [](Events& e) {
    // Readers may finish tables in any order, but progress has to be told in the pack's order, one
    // event for each table.
    std::vector<std::string> out;
    for (const auto& p : e.all())
      if (p.value("step", "") == "Veri aktarılıyor") out.push_back(p["item"]);
    return out;
  };
  const std::vector<std::string> order{"a_small", "b_big", "c_empty", "d_generated",
                                       "e_big_too", "f_one", "g_mid", "h_last"};
  EXPECT_EQ(tables_told(in_parallel), order);
  EXPECT_EQ(tables_told(one_by_one), order);

  // The unpacked folders go first, so that the listing after the cancelled job should hold the two
  // packs and nothing else.
  fs::remove_all(dir.path() / "a");
  fs::remove_all(dir.path() / "b");
  Events stopped;
  stopped.hook = [&](const Json& p) {
    // b_big is the second of eight tables, so the cancel comes while there is still work for the
    // other readers.
    if (p.value("step", "") == "Veri aktarılıyor" && p["item"] == "b_big") dv::jobs::cancel_registered_job("job-" + prefix_);
  };
  const Json last = pack_as(h_, db, dir.path() / "stopped.dbpack", stopped, 3);
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["message"], "İşlem kullanıcı tarafından iptal edildi");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"parallel.dbpack", "serial.dbpack"}));
}

// A writer that puts the same new id into all eight tables in each of its
// transactions, beside packs read on four connections, and beside packs of
// the user who gets the one-connection road: every table of every pack,
// restored, holds the same number of rows.
TEST_F(ParallelPackTest, APackIsOneSnapshotBesideAWriter) {
  // Each of the eight tables starts with ids 1 to 2000, far below the ids the writers use, so
  // their inserts never meet an existing row.
  std::string body;
  for (int i = 1; i <= 8; ++i)
    body += "CREATE TABLE t0" + std::to_string(i) + " (id INT PRIMARY KEY, name VARCHAR(40), n INT); INSERT INTO t0" +
            std::to_string(i) + " SELECT seq, CONCAT('satır ', seq), seq FROM seq_1_to_2000;\n";
  // @next is a variable of the session and lives on between calls, so every burst carries on where
  // the last one ended. After SET @next = 20000000, the first id is 20000001.
  body += "CREATE PROCEDURE burst(n INT) BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO "
          "SET @next = COALESCE(@next, 1000000) + 1; START TRANSACTION; ";
  for (int i = 1; i <= 8; ++i) body += "INSERT INTO t0" + std::to_string(i) + " VALUES (@next, 'w', 0); ";
  body += "COMMIT; SET i = i + 1; END WHILE; END;";
  const std::string db = make_db("_an", body);
  dv::db::ConnectionHandle limited;
  ASSERT_NO_FATAL_FAILURE(user_without_reload(db, limited));

  // Four writers, each of ids of its own, so that commits come often
  // enough to land between two snapshots that do not start under the lock;
  // they write only while a pack starts its snapshots.
  std::atomic<bool> stop{false};
  // Opens and closes the writers' gate; they stay connected while it is shut.
  std::atomic<bool> go{false};
  std::atomic<int> bursts{0};
  // Counts the writers still in their loop. A value below 4 before stop is set means that one has
  // dropped out.
  std::atomic<int> writing{4};
  // Ends the writers on every way out of the test, a failed ASSERT included. A jthread joins when
  // destroyed, and these loops watch the flag and not the thread's own stop token, so the flag
  // must be set first or the join would never return. Being declared after the atomics, it is
  // destroyed before them.
  struct Writers {
    std::atomic<bool>& stop;
    std::vector<std::jthread> threads;
    ~Writers() {
      stop = true;
      threads.clear();
    }
  } writers{stop, {}};
  for (int k = 1; k <= 4; ++k)
    writers.threads.emplace_back([&, k] {
      // Every writer needs a connection of its own, for its transactions and for its own @next.
      Client c(options_);
      c.run("USE " + q(db) + "; SET @next = " + std::to_string(k * 10000000));
      while (!stop) {
        if (!go) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        // 20 transactions, each putting one row into all eight tables, so 160 rows a call.
        c.run("CALL burst(20)");
        ++bursts;
      }
      --writing;
    });
  dv::test::TempDir dir;
  std::vector<fs::path> packs;
  struct Case {
    const char* what;
    const dv::db::ConnectionHandle* handle;
  };
  // Two packs on each road, four in all; they are restored only after the writers have ended.
  for (const auto& c : {Case{"with the lock", &h_}, Case{"without its privilege", &limited}}) {
    SCOPED_TRACE(c.what);
    for (int run = 0; run < 2; ++run) {
      // The pack starts only after 8 more bursts, or 160 transactions, so the writers are
      // certainly at work when its snapshots are taken. The loop also ends if a writer drops out,
      // which the ASSERT after it then reports.
      const int before = bursts;
      go = true;
      while (writing == 4 && bursts < before + 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(writing, 4);
      packs.push_back(dir.path() / (std::to_string(packs.size()) + ".dbpack"));
      Events events;
      // Once the schemas are being read the snapshots stand, so the writers can rest; the packs
      // then stay small and the server free for the dump.
      events.hook = [&](const Json& p) {
        if (p.value("step", "") == "Tablo şemaları çıkarılıyor") go = false;
      };
      const Json last = pack_as(*c.handle, db, packs.back(), events, 3);
      // Shuts the gate again in case the job ended before it reached the step the hook waits for.
      go = false;
      ASSERT_EQ(last["status"], "completed") << last.dump();
    }
  }
  stop = true;
  // Joins the writers before the database under them is dropped.
  writers.threads.clear();
  for (const auto& pack : packs) {
    SCOPED_TRACE(pack.filename().string());
    const fs::path out = dir.path() / (pack.stem().string() + "_x");
    ASSERT_EQ(run_process({"unzip", "-qq", pack.string(), "-d", out.string()}, "").exit_code, 0);
    // All packs restore to the same database name, so each one starts from nothing.
    client_->run("DROP DATABASE " + q(db));
    replay(out);
    // A set keeps equal counts once, so a size of 1 means that the eight tables agree. Had two
    // readers started at different commits, a table would hold rows that another lacks.
    std::set<std::string> counts;
    for (int i = 1; i <= 8; ++i)
      counts.insert(client_->run("SELECT COUNT(*) FROM " + q(db) + ".t0" + std::to_string(i))[0][0]);
    ASSERT_EQ(counts.size(), 1u) << *counts.begin() << " .. " << *counts.rbegin();
    // More than the 2000 rows from the start, so the writers' work did reach the snapshot and the
    // agreement means something.
    EXPECT_GT(std::stoi(*counts.begin()), 2000);
  }
}

// Reads the description that goes into a pack and the list of databases to choose from, both on a
// live MariaDB session.
TEST_F(FullBackupTest, ServerInfoAndDatabaseDetails) {
  const std::string a = make_db("_şirket 2024", "CREATE TABLE t (id INT PRIMARY KEY); CREATE VIEW v AS SELECT 1;");
  auto info = get_server_info(manager_, h_);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->engine, "mariadb");
  EXPECT_NE(info->version.find("MariaDB"), std::string::npos);
  EXPECT_TRUE(info->max_allowed_packet.has_value());
  EXPECT_TRUE(info->lower_case_table_names.has_value());
  EXPECT_EQ(info->backup_tool_version, "dravolin 0.1.0");
  // The two ways to the server's description have to agree on a MySQL-family session.
  auto collected = collect_mysql_server_info(manager_, h_);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->version, info->version);

  auto details = get_database_details(manager_, h_);
  ASSERT_TRUE(details) << details.error();
  // The checks on the database sit inside the loop and would pass unseen if it were missing from
  // the list; the flag rules that out.
  bool found = false;
  for (const auto& d : *details) {
    EXPECT_NE(d.name, "mysql");
    EXPECT_NE(d.name, "information_schema");
    if (d.name != a) continue;
    found = true;
    // The slug replaces the space but keeps the letter ş.
    EXPECT_EQ(d.slug, prefix_ + "_şirket_2024");
    // The view v is not counted as a table.
    EXPECT_EQ(d.table_count, 1u);
    EXPECT_GT(d.size_bytes, 0u);
    EXPECT_EQ(d.charset, "utf8mb4");
  }
  EXPECT_TRUE(found);

  // A copy of the valid handle with only the session id changed, so the error can come from
  // nothing else; the message names the id.
  dv::db::ConnectionHandle unknown = h_;
  unknown.session_id = "yok";
  auto missing = get_server_info(manager_, unknown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Oturum bulunamadı: yok");
}

// A SQLite session: the generic description, the engine's listing, and a
// full backup refused before any file exists.
TEST(FullBackupOtherEngines, SqliteSession) {
  // Declared before the manager and so destroyed after it: the folder outlives the open database
  // file.
  dv::test::TempDir dir;
  dv::db::DbManager manager;
  dv::profiles::SessionConfig p;
  p.name = "yerel";
  p.db_type = dv::profiles::EngineKind::Sqlite;
  p.database = (dir.path() / "a.db").string();
  auto h = manager.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  ASSERT_TRUE(manager.execute(*h, "CREATE TABLE t (x INT)", std::nullopt));
  auto info = get_server_info(manager, *h);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->engine, "generic");
  // The version comes from the handle, with "1.0" standing in when the session reports none.
  EXPECT_EQ(info->version, h->server_version.value_or("1.0"));
  EXPECT_EQ(info->port, 0);
  EXPECT_FALSE(info->server_charset.has_value());
  // The last six characters are the offset, so the time has to be given in UTC.
  EXPECT_EQ(info->backup_taken_at->substr(info->backup_taken_at->size() - 6), "+00:00");
  // Asked about a session that is not MySQL, the collector still succeeds and answers with fixed
  // MySQL values, port 3306 among them. Success alone therefore does not prove that a server was
  // asked.
  auto fallback = collect_mysql_server_info(manager, *h);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->engine, "mysql");
  EXPECT_EQ(fallback->server_collation, "utf8mb4_turkish_ci");
  EXPECT_EQ(fallback->port, 3306);
  auto details = get_database_details(manager, *h);
  ASSERT_TRUE(details) << details.error();
  ASSERT_FALSE(details->empty());
  EXPECT_FALSE((*details)[0].charset.has_value());
  EXPECT_EQ((*details)[0].size_bytes, 0u);

  Events events;
  FullBackupRequest req{*h, {"main"}, (dir.path() / "x.dbpack").string(), default_pack_options()};
  run_full_backup_job(dv::jobs::register_job("sqlite-job"), events, manager, req, 1);
  EXPECT_EQ(events.last()["status"], "failed");
  EXPECT_EQ(events.last()["message"], "Tam yedekleme yalnızca MySQL/MariaDB oturumlarında yapılabilir.");
  // The refusal is the only event; no progress comes before it.
  EXPECT_EQ(events.all().size(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "x.dbpack"));
  std::size_t files = 0;
  // Adds 1 for each name that does not begin with "a.db", so SQLite's own companions such as
  // a.db-journal are allowed while a stray partial pack is not.
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string().rfind("a.db", 0) != 0;
  EXPECT_EQ(files, 0u);
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::dbpack
