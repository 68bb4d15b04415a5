// Full backups of the test MariaDB: three databases of every kind of
// object packed, checked with the ZIP tools and sha256sum, replayed on one
// connection and compared table by table; cancels, failures and a pack
// taken while rows move between accounts.
#include <gtest/gtest.h>

#include <mysql.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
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

class FullBackupTest : public PackServerTest {
 protected:
  Json run_job(const std::vector<std::string>& dbs, const fs::path& out, Events& events,
               std::optional<PackOptions> options = std::nullopt, std::string* job_id = nullptr) {
    FullBackupRequest req{h_, dbs, out.string(), options.value_or(default_pack_options())};
    const std::string id = "job-" + prefix_;
    if (job_id) *job_id = id;
    run_full_backup_job(dv::jobs::register_job(id), events, manager_, req, 3);
    EXPECT_FALSE(dv::jobs::is_job_registered(id));
    return events.last();
  }
  // Every database's statement members in plan order on one connection.
  void replay(const fs::path& dir) {
    const Json plan = Json::parse(read_file(dir / "restore_plan.json"));
    Client c(options_);
    std::string current;
    for (const auto& step : plan["steps"]) {
      if (step["stepType"] == "verify") continue;
      const std::string file = step["file"];
      const std::string folder = file.substr(0, file.find('/', std::string("databases/").size()));
      if (folder != current) {
        current = folder;
        c.run(read_file(dir / (folder + "/00_header.sql")));
      }
      for (const auto& piece : split_pieces(read_file(dir / file))) c.run(piece);
    }
  }

};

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
  const std::string b = make_db("_q'uo`te\\", kObjectsSql);
  const std::string c = make_db("_boş", "");
  const std::vector<std::string> dbs{a, b, c};
  const auto before = checksums(dbs);
  ASSERT_EQ(before.at(a + ".kinds").size() > 0, true);

  dv::test::TempDir dir;
  const fs::path pack = dir.path() / "full.dbpack";
  Events events;
  const Json last = run_job(dbs, pack, events);
  EXPECT_EQ(last["status"], "completed") << last.dump();
  EXPECT_TRUE(last["message"].is_null());
  ASSERT_TRUE(fs::exists(pack));
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path(), pack) << "left behind";

  auto t = run_process({"unzip", "-tqq", pack.string()}, "");
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
  auto list = run_process({"zipinfo", "-1", pack.string()}, "");
  std::vector<std::string> names;
  std::istringstream lines(list.out);
  for (std::string l; std::getline(lines, l);) names.push_back(l);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], "databases/" + prefix_ + "_müşteri/00_header.sql");
  EXPECT_EQ(names.back(), "manifest.json");
  EXPECT_EQ(names[names.size() - 2], "checksums.sha256");

  const fs::path out = dir.path() / "x";
  auto x = run_process({"unzip", "-qq", pack.string(), "-d", out.string()}, "");
  ASSERT_EQ(x.exit_code, 0) << x.err;
  auto sums = run_process({"sh", "-c", "cd \"$0\" && sha256sum -c --quiet checksums.sha256", out.string()}, "");
  EXPECT_EQ(sums.exit_code, 0) << sums.out << sums.err;

  const Json manifest = Json::parse(read_file(out / "manifest.json"));
  ASSERT_EQ(manifest["databases"].size(), 3u);
  EXPECT_EQ(manifest["options"]["stripDefiner"], true);
  EXPECT_EQ(manifest["source"]["engine"], "mariadb");
  const Json& shop = manifest["databases"][0];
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
  EXPECT_NE(kinds.find("(1, 5, '18446744073709551615', -32768, '12345678901234.123456', 1.5, -2.5,"), std::string::npos) << kinds.substr(0, 400);
  const std::string routines = read_file(out / ("databases/" + prefix_ + "_q_uo_te_/05_routines.sql"));
  EXPECT_EQ(routines.find("DEFINER=`"), std::string::npos);
  EXPECT_NE(routines.find("DEFINER=x y "), std::string::npos) << "body text stays";
  const std::string views = read_file(out / ("databases/" + prefix_ + "_müşteri/04_views.sql"));
  EXPECT_LT(views.find("DROP VIEW IF EXISTS `v_c`"), views.find("DROP VIEW IF EXISTS `v_a`")) << views;

  // Progress of the first database, then the outcome.
  const auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front()["current"], 0);
  EXPECT_EQ(all.front()["step"], "Başlatılıyor");
  EXPECT_EQ(all.front()["total"], 10);

  for (const auto& d : dbs) client_->run("DROP DATABASE " + q(d));
  replay(out);
  EXPECT_EQ(checksums(dbs), before);
  EXPECT_EQ(client_->run("SELECT " + q(b) + ".f_twice(21)")[0][0], "42");
  client_->run("INSERT INTO " + q(b) + ".items VALUES (2, 1)");
  EXPECT_EQ(client_->run("SELECT qty FROM " + q(b) + ".items WHERE id = 2")[0][0], "20") << "triggers in order";
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(a) + ".v_a")[0][0], "3");
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '" + escape(b) + "'")[0][0],
            "1");
}

TEST_F(FullBackupTest, FailuresAndCancelsLeaveTheOlderPack) {
  const std::string a = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1);");
  const std::string big = make_db("_big", "CREATE TABLE rows_t (id INT PRIMARY KEY, pad VARCHAR(100));");
  client_->run("USE " + q(big) +
               "; INSERT INTO rows_t SELECT seq, REPEAT('p', 80) FROM seq_1_to_30000;");
  dv::test::TempDir dir;
  const fs::path pack = dir.path() / "p.dbpack";
  std::ofstream(pack) << "older pack";

  {  // a cancel inside the big table's data
    Events events;
    std::string id = "job-" + prefix_;
    events.hook = [&](const Json& p) {
      if (p.value("step", "") == "Veri aktarılıyor" && p["item"] == "rows_t") dv::jobs::cancel_registered_job(id);
    };
    const Json last = run_job({a, big, a}, pack, events);
    EXPECT_EQ(last["status"], "cancelled");
    EXPECT_EQ(last["message"], "İşlem kullanıcı tarafından iptal edildi");
    EXPECT_EQ(read_file(pack), "older pack");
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
    EXPECT_NE(message.find("Duplicate filename"), std::string::npos) << message;
    EXPECT_EQ(read_file(pack), "older pack");
    const std::size_t at = message.find("Yarım paket bırakıldı: ");
    ASSERT_NE(at, std::string::npos) << message;
    const fs::path partial = message.substr(at + std::string("Yarım paket bırakıldı: ").size());
    EXPECT_EQ(partial.parent_path(), dir.path());
    EXPECT_EQ(partial.filename().string().rfind("p.dbpack.part-", 0), 0u);
    EXPECT_EQ((fs::status(partial).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    auto list = run_process({"zipinfo", "-1", partial.string()}, "");
    EXPECT_NE(list.out.find("manifest.json"), std::string::npos) << list.out << list.err;
    dv::test::TempDir x;
    ASSERT_EQ(run_process({"unzip", "-qq", partial.string(), "-d", x.path().string()}, "").exit_code, 0);
    const Json manifest = Json::parse(read_file(x.path() / "manifest.json"));
    EXPECT_EQ(manifest["databases"].size(), 1u);
    // Steps of the failed databases were taken back: ids run on.
    const Json plan = Json::parse(read_file(x.path() / "restore_plan.json"));
    for (std::size_t i = 0; i < plan["steps"].size(); ++i) EXPECT_EQ(plan["steps"][i]["id"], i + 1);
  }
  {  // a folder that does not exist
    Events events;
    const Json last = run_job({a}, dir.path() / "no" / "p.dbpack", events);
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["message"].get<std::string>().rfind("PackWriter oluşturulamadı: Paket dosyası oluşturulamadı: ", 0), 0u);
  }
}

// The pack's path is checked when the backup is asked for, so that the page
// can show why; a FIFO put in the pack's place while it is written is not
// replaced by it at the end.
TEST_F(FullBackupTest, OutPathIsAFileToCreateOrReplace) {
  const std::string a = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1);");
  const std::shared_ptr<dv::db::DbManager> manager(std::shared_ptr<void>(), &manager_);
  auto events = std::make_shared<Events>();
  dv::test::HostilePaths hostile;
  const fs::path older = hostile.folder() / "older.dbpack";
  std::ofstream(older) << "older pack";
  std::vector<dv::test::HostilePath> refused = hostile.all();
  refused.push_back({"existing file without leave", older.string()});
  const std::string before = hostile.state();
  for (const auto& p : refused) {
    SCOPED_TRACE(p.what);
    FullBackupRequest req{h_, {a}, p.path, default_pack_options()};
    req.overwrite = p.path != older.string();
    auto started = start_full_backup(manager, events, req);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().rfind("Paket dosyası oluşturulamadı: ", 0), 0u) << started.error();
  }
  EXPECT_EQ(hostile.state(), before);
  EXPECT_TRUE(events->all().empty()) << "no job started";

  Events job;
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
  EXPECT_EQ(fs::status(older).type(), fs::file_type::fifo);
  EXPECT_FALSE(hostile.fifo_waited());
}

TEST_F(FullBackupTest, ConcurrentTransfersKeepTheirTotal) {
  const std::string bank = make_db("_bank", "CREATE TABLE acct (id INT PRIMARY KEY, amount BIGINT) ENGINE=InnoDB;");
  client_->run("USE " + q(bank) +
               "; INSERT INTO acct SELECT seq, 100 FROM seq_1_to_50000;");
  std::atomic<bool> stop{false};
  std::atomic<int> moved{0};
  std::thread mover([&] {
    Client c(options_);
    for (int i = 0; !stop; ++i) {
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
  stop = true;
  mover.join();
  EXPECT_EQ(last["status"], "completed");
  EXPECT_GT(moved.load(), 0);
  const fs::path out = dir.path() / "x";
  ASSERT_EQ(run_process({"unzip", "-qq", (dir.path() / "b.dbpack").string(), "-d", out.string()}, "").exit_code, 0);
  client_->run("DROP DATABASE " + q(bank));
  replay(out);
  EXPECT_EQ(client_->run("SELECT SUM(amount), COUNT(*) FROM " + q(bank) + ".acct")[0],
            (std::vector<std::string>{"5000000", "50000"}));
}

TEST_F(FullBackupTest, ServerInfoAndDatabaseDetails) {
  const std::string a = make_db("_şirket 2024", "CREATE TABLE t (id INT PRIMARY KEY); CREATE VIEW v AS SELECT 1;");
  auto info = get_server_info(manager_, h_);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->engine, "mariadb");
  EXPECT_NE(info->version.find("MariaDB"), std::string::npos);
  EXPECT_TRUE(info->max_allowed_packet.has_value());
  EXPECT_TRUE(info->lower_case_table_names.has_value());
  EXPECT_EQ(info->backup_tool_version, "dravolin 0.1.0");
  auto collected = collect_mysql_server_info(manager_, h_);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->version, info->version);

  auto details = get_database_details(manager_, h_);
  ASSERT_TRUE(details) << details.error();
  bool found = false;
  for (const auto& d : *details) {
    EXPECT_NE(d.name, "mysql");
    EXPECT_NE(d.name, "information_schema");
    if (d.name != a) continue;
    found = true;
    EXPECT_EQ(d.slug, prefix_ + "_şirket_2024");
    EXPECT_EQ(d.table_count, 1u);
    EXPECT_GT(d.size_bytes, 0u);
    EXPECT_EQ(d.charset, "utf8mb4");
  }
  EXPECT_TRUE(found);

  dv::db::ConnectionHandle unknown = h_;
  unknown.session_id = "yok";
  auto missing = get_server_info(manager_, unknown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Oturum bulunamadı: yok");
}

// A SQLite session: the generic description, the engine's listing, and a
// full backup refused before any file exists.
TEST(FullBackupOtherEngines, SqliteSession) {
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
  EXPECT_EQ(info->version, h->server_version.value_or("1.0"));
  EXPECT_EQ(info->port, 0);
  EXPECT_FALSE(info->server_charset.has_value());
  EXPECT_EQ(info->backup_taken_at->substr(info->backup_taken_at->size() - 6), "+00:00");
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
  EXPECT_EQ(events.all().size(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "x.dbpack"));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string().rfind("a.db", 0) != 0;
  EXPECT_EQ(files, 0u);
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::dbpack
