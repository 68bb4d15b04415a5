// Restores on the test MariaDB: the writer's pack of three databases
// replayed and compared, damaged packs refused before any step, a cancel
// between steps, databases already there, statement failures either way,
// collation renames that leave table data alone, and the step types'
// own checks.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <thread>

#include "core/jobs/job_registry.h"
#include "dbpack/bak_inspect.h"
#include "dbpack/full_backup.h"
#include "dbpack/insert_rows.h"
#include "dbpack/pack_members.h"
#include "dbpack/pack_writer.h"
#include "dbpack/restore_preflight.h"
#include "dbpack/restore_job.h"
#include "integration/dbpack/pack_fixture.h"
#include "support/own_mariadb.h"
#include "support/temp_dir.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using namespace pack_test;

// One archive entry held in memory: its name and its uncompressed bytes. Tests edit lists of these
// and write them out as new packs.
struct Member {
  std::string name, bytes;
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which the
// bytes of UTF-8 letters can be where char is signed.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Packs come from two sources here: pack_of runs the real writer, while custom_pack builds one
// from members and steps given by hand. members_of and write_members take a pack apart and put it
// together again, so a test can damage one in between.
class RestoreTest : public PackServerTest {
 protected:
  // A full backup of DBS by the writer, into the test's folder.
  fs::path pack_of(const std::vector<std::string>& dbs) {
    const fs::path p = dir_.path() / "yedek.dbpack";
    Events events;
    // The job runs on the calling thread, so its completion is already the last recorded event
    // when the call returns.
    run_full_backup_job(dv::jobs::register_job("pack-" + prefix_), events, manager_,
                        {h_, dbs, p.string(), default_pack_options()}, 2);
    EXPECT_EQ(events.last()["status"], "completed") << events.last().dump();
    return p;
  }
  // Reads the entries in archive order, which write_members keeps, so an unedited list gives a
  // pack with the same members in the same order.
  static std::vector<Member> members_of(const fs::path& p) {
    std::vector<Member> out;
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so the null archive needs its
    // own return.
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      // st.size is the uncompressed size, so a single read has to fill the buffer; a short read
      // fails the check below.
      std::string bytes(st.size, '\0');
      EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
      zip_fclose(f);
      out.push_back({st.name, std::move(bytes)});
    }
    // Closes the archive without writing anything back to it.
    zip_discard(z);
    return out;
  }
  // The members as given, in order: a manifest among them stays as it is.
  fs::path write_members(const std::string& name, const std::vector<Member>& members) {
    // No manifest is made from what is written here. Edited bytes therefore stand beside the sizes
    // and checksums of the manifest passed in, which is what the damage cases need.
    const fs::path p = dir_.path() / name;
    auto w = PackWriter::create(p.string(), 1);
    EXPECT_TRUE(w);
    for (const auto& m : members) EXPECT_TRUE(w->write_member(m.name, m.bytes));
    EXPECT_TRUE(w->finish());
    return p;
  }
  // Statement members, the plan and a manifest that lists them all.
  fs::path custom_pack(const std::vector<Member>& members, const std::vector<RestoreStep>& steps,
                       const std::vector<PackDatabaseEntry>& databases) {
    const fs::path p = dir_.path() / "ozel.dbpack";
    auto w = PackWriter::create(p.string(), 1);
    EXPECT_TRUE(w);
    for (const auto& m : members) EXPECT_TRUE(w->write_member(m.name, m.bytes));
    // The plan goes in before files() is read below, so the manifest lists it as well. The
    // manifest itself is written after that and cannot be in its own list.
    EXPECT_TRUE(w->write_member("restore_plan.json", *restore_plan_json(steps)));
    PackManifest manifest;
    manifest.created_at = "2026-01-01T00:00:00+00:00";
    manifest.source.engine = "mariadb";
    manifest.databases = databases;
    manifest.files = w->files();
    EXPECT_TRUE(w->write_member("manifest.json", *pack_manifest_json(manifest)));
    EXPECT_TRUE(w->finish());
    return p;
  }
  // Runs the restore on the test's thread and returns its completion. The id is the same for each
  // call within a test, which works because the job has left the registry by the time the call
  // returns; the check below holds that.
  Json restore(const fs::path& pack, const RestoreOptions& options, Events& events) {
    const std::string id = "restore-" + prefix_;
    run_restore_job(dv::jobs::register_job(id), events, manager_, {h_, pack.string(), options});
    EXPECT_FALSE(dv::jobs::is_job_registered(id));
    return events.last();
  }
  // COUNT(*) gives one row even when nothing matches, so indexing the result is fine as long as
  // the query itself succeeds.
  bool exists(const std::string& db) {
    return client_->run("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + escape(db) + "'")[0][0] ==
           "1";
  }
  void drop(const std::vector<std::string>& dbs) {
    for (const auto& d : dbs) client_->run("DROP DATABASE IF EXISTS " + q(d));
  }
  // One row for each routine, trigger, event and view: a kind letter, the name and a detail. The
  // sort by kind and name lets two lists be compared directly, and ACTION_ORDER as the detail
  // makes a changed trigger order show up as a difference.
  std::vector<std::vector<std::string>> objects(const std::string& db) {
    const std::string s = "'" + escape(db) + "'";
    return client_->run(
        "SELECT 'r', ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + s +
        " UNION ALL SELECT 't', TRIGGER_NAME, ACTION_ORDER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + s +
        " UNION ALL SELECT 'e', EVENT_NAME, STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + s +
        " UNION ALL SELECT 'v', TABLE_NAME, '' FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + s + " ORDER BY 1, 2");
  }
  // The defaults stop at the first error and refuse a database that already exists; verify is on
  // in either case.
  RestoreOptions options(bool stop_on_error = true, bool drop_existing = false) {
    RestoreOptions o;
    o.stop_on_error = stop_on_error;
    o.drop_existing = drop_existing;
    o.verify = true;
    return o;
  }

  // The packs a test writes go into this folder.
  dv::test::TempDir dir_;
};

// Checksums and object lists are taken from the live databases, which are then backed up, dropped
// and restored, and the same queries have to give the same answers. Calls to a function and a
// trigger then show that the objects work, not just that they are listed.
TEST_F(RestoreTest, TheWritersPackComesBackWhole) {
  // Child table before its parent, an id of 0 in a counter, every escape;
  // ordered triggers, routines, an event; a quote, a backquote and a
  // backslash in a name.
  const std::string a = make_db("_müşteri", R"SQL(
CREATE TABLE `b_ebeveyn` (id INT AUTO_INCREMENT PRIMARY KEY, ad VARCHAR(40)) ENGINE=InnoDB;
CREATE TABLE `a_çocuk` (id INT PRIMARY KEY, parent_id INT NOT NULL, note TEXT,
  FOREIGN KEY (parent_id) REFERENCES `b_ebeveyn`(id)) ENGINE=InnoDB;
SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');
INSERT INTO `b_ebeveyn` VALUES (0, 'Sıfır'), (1, 'Ağaç'), (2, 'Şule');
INSERT INTO `a_çocuk` VALUES (1, 0, 'it''s a \\ back\nline\r'), (2, 2, NULL), (3, 1, CONCAT('nul', CHAR(0), 'end'));
CREATE TABLE kinds (id INT PRIMARY KEY, big BIGINT UNSIGNED, dcm DECIMAL(20,6), d DOUBLE, bl BLOB, bt BIT(5), js JSON,
  dtm DATETIME(3), total INT AS (id * 2) VIRTUAL);
INSERT INTO kinds (id, big, dcm, d, bl, bt, js, dtm) VALUES
  (1, 18446744073709551615, 12345678901234.123456, -2.5, 0x00FF10, b'10101', '{"k": [1, "ş"]}', '2024-01-01 10:20:30.456'),
  (2, NULL, NULL, 1e20, '', NULL, NULL, NULL);
CREATE VIEW v_c AS SELECT id, ad FROM b_ebeveyn;
CREATE VIEW v_a AS SELECT id FROM v_c WHERE id > 0;
)SQL");
  const std::string b = make_db("_q'uo`te\\", kObjectsSql);
  // A database without tables adds nothing to the checksum map; it is here so that the pack and
  // the plan also have to cope with an empty one.
  const std::string c = make_db("_boş", "");
  const std::vector<std::string> dbs{a, b, c};
  const auto tables = checksums(dbs);
  const auto kept_a = objects(a), kept_b = objects(b);
  // Two routines, two triggers and one event. Without this count, two empty lists would compare as
  // equal further down.
  ASSERT_EQ(kept_b.size(), 5u);
  const fs::path pack = pack_of(dbs);
  // The sources have to go before the restore: options() does not allow overwriting, and leftovers
  // would make the comparison meaningless.
  drop(dbs);

  Events events;
  const Json last = restore(pack, options(), events);
  EXPECT_EQ(last["status"], "completed") << last.dump();
  EXPECT_TRUE(last["message"].is_null());
  const auto all = events.all();
  std::size_t done = 0;
  // The loop stops one short of the end because the last event is the completion, which belongs to
  // no step.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_NE(all[i]["status"], "error") << all[i].dump();
    // Adds 1 for each event with status done. The sum has to equal totalSteps, so a step left out
    // or skipped would show.
    done += all[i]["status"] == "done";
    EXPECT_EQ(all[i]["totalSteps"], all[0]["totalSteps"]);
  }
  EXPECT_EQ(done, all[0]["totalSteps"].get<std::size_t>());
  EXPECT_EQ(all[0]["stepTitle"], "Veritabanı oluştur: " + a);
  EXPECT_EQ(all[0]["status"], "running");
  EXPECT_EQ(all[0]["currentStep"], 1);

  EXPECT_EQ(checksums(dbs), tables);
  EXPECT_EQ(objects(a), kept_a);
  EXPECT_EQ(objects(b), kept_b);
  EXPECT_EQ(client_->run("SELECT " + q(b) + ".f_twice(21)")[0][0], "42");
  // The triggers turn 1 into (1 + 1) * 10 = 20. In the opposite order they would give 1 * 10 + 1 =
  // 11.
  client_->run("INSERT INTO " + q(b) + ".items VALUES (2, 1)");
  EXPECT_EQ(client_->run("SELECT qty FROM " + q(b) + ".items WHERE id = 2")[0][0], "20") << "triggers in order";
  // An AUTO_INCREMENT column replaces an inserted 0 with the next number unless
  // NO_AUTO_VALUE_ON_ZERO is set, so this row survives only if the replay sets that mode.
  EXPECT_EQ(client_->run("SELECT ad FROM " + q(a) + ".b_ebeveyn WHERE id = 0")[0][0], "Sıfır");
  // The replay's session settings stayed on its own connection.
  auto fk = manager_.run_query(h_, "SELECT @@FOREIGN_KEY_CHECKS, @@UNIQUE_CHECKS", std::nullopt);
  ASSERT_TRUE(fk);
  EXPECT_EQ(fk->rows[0][0], dv::db::CellValue(std::int64_t{1}));
  EXPECT_EQ(fk->rows[0][1], dv::db::CellValue(std::int64_t{1}));
}

// Each case changes one good pack in its own way. The refusal has to come as the single event of
// the job, with the database still absent afterwards.
TEST_F(RestoreTest, DamagedPacksAreRefusedBeforeAnyStep) {
  const std::string d = make_db("_d", "CREATE TABLE t (id INT PRIMARY KEY, ad VARCHAR(20)); INSERT INTO t VALUES (1, 'bir');");
  // The members are held in memory and the database is dropped, so if it exists after a case, a
  // step must have run.
  const auto good = members_of(pack_of({d}));
  drop({d});
  const std::string folder = "databases/" + d + "/";
  // Works on a copy, so the damage of one case does not reach the next.
  auto changed = [&](const std::function<void(std::vector<Member>&)>& change) {
    auto m = good;
    change(m);
    return m;
  };
  // Returns a reference so that callers edit the list in place. An unknown name fails the test and
  // falls back to the first member, because a reference has to refer to something.
  auto find = [](std::vector<Member>& m, const std::string& name) -> Member& {
    for (auto& x : m)
      if (x.name == name) return x;
    ADD_FAILURE() << name;
    return m.front();
  };
  // Parses the manifest, lets the case edit it and stores the text back in the same member. The
  // other members keep their bytes.
  auto manifest = [&](std::vector<Member>& m, const std::function<void(Json&)>& edit) {
    Member& man = find(m, "manifest.json");
    Json j = Json::parse(man.bytes);
    edit(j);
    man.bytes = j.dump(2);
  };
  auto drop_member = [](std::vector<Member>& m, const std::string& name) {
    std::erase_if(m, [&](const Member& x) { return x.name == name; });
  };
  // error is the start of the expected message, not all of it, since some messages go on with the
  // archive library's own text.
  struct Case {
    const char* what;
    fs::path pack;
    std::string error;
  };
  const fs::path whole = write_members("whole.dbpack", good);
  const fs::path truncated = dir_.path() / "truncated.dbpack";
  {
    std::string bytes = read_file(whole);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is opened. A ZIP keeps its central directory at the end, which half of the file no
    // longer has.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const std::vector<Case> cases{
      {"a flipped byte", write_members("flip.dbpack", changed([&](auto& m) { find(m, folder + "03_data/t.sql").bytes[20] ^= 1; })),
       "Checksum uyuşmazlığı: " + folder + "03_data/t.sql"},
      {"the last listed member flipped", write_members("late.dbpack", changed([&](auto& m) {
                                                     // Flipping the lowest bit leaves the length as it
                                                     // was, so the size still matches and the checksum
                                                     // has to find the damage. The member must be longer
                                                     // than 20 bytes.
                                                     find(m, folder + "99_footer.sql").bytes[20] ^= 1;
                                                   })),
       "Checksum uyuşmazlığı: " + folder + "99_footer.sql"},
      {"two members flipped: the first listed named", write_members("both.dbpack", changed([&](auto& m) {
                                                                    // Both members are damaged, but the expected message
                                                                    // names the one that comes first in the list, so the
                                                                    // order of checking is part of the test.
                                                                    find(m, folder + "01_create_database.sql").bytes[20] ^= 1;
                                                                    find(m, folder + "99_footer.sql").bytes[20] ^= 1;
                                                                  })),
       "Checksum uyuşmazlığı: " + folder + "01_create_database.sql"},
      {"a truncated file", truncated, "Geçersiz .dbpack ZIP arşivi: "},
      {"a listed member removed", write_members("removed.dbpack", changed([&](auto& m) { drop_member(m, folder + "04_views.sql"); })),
       "Checksum uyuşmazlığı: " + folder + "04_views.sql"},
      {"a step's member not listed",
       write_members("unlisted.dbpack", changed([&](auto& m) {
                       // The member stays intact in the archive and loses only its manifest entry,
                       // so checking the listed files alone would miss it; the files that steps
                       // refer to must be covered too.
                       manifest(m, [&](Json& j) {
                         auto& files = j["files"];
                         for (auto it = files.begin(); it != files.end(); ++it)
                           if ((*it)["path"] == folder + "02_tables.sql") {
                             // Erasing invalidates the iterator, so the loop has to end here.
                             files.erase(it);
                             break;
                           }
                       });
                     })),
       "Checksum uyuşmazlığı: " + folder + "02_tables.sql"},
      {"a lying size", write_members("size.dbpack", changed([&](auto& m) {
                                       // Entry 1 is the 01_create_database.sql that the expected
                                       // message names. Its size is raised by one while its bytes
                                       // and checksum stay right, so the size has to be compared
                                       // in its own right.
                                       manifest(m, [&](Json& j) { j["files"][1]["size"] = j["files"][1]["size"].get<int>() + 1; });
                                     })),
       "Checksum uyuşmazlığı: " + folder + "01_create_database.sql"},
      {"no plan", write_members("noplan.dbpack", changed([&](auto& m) { drop_member(m, "restore_plan.json"); })),
       "restore_plan.json okunamadı: Arşivde 'restore_plan.json' bulunamadı: specified file not found in archive"},
  };
  for (const auto& c : cases) {
    Events events;
    const Json last = restore(c.pack, options(), events);
    // A single event means that the completion came without any step event before it.
    EXPECT_EQ(events.all().size(), 1u) << c.what;
    EXPECT_EQ(last["status"], "failed") << c.what;
    // rfind with position 0 tries a match at the start only, so a result of 0 means that the
    // message begins with the expected text.
    EXPECT_EQ(last["message"].get<std::string>().rfind(c.error, 0), 0u) << c.what << ": " << last["message"];
    EXPECT_FALSE(exists(d)) << c.what;
  }
  Events events;
  // The control run: this pack went through the same reading and rewriting, so the refusals above
  // come from the changes and not from the repacking.
  EXPECT_EQ(restore(whole, options(), events)["status"], "completed") << "the same members, untouched";
  EXPECT_TRUE(exists(d));
}

TEST_F(RestoreTest, ACancelLetsTheRunningStepFinish) {
  const std::string d = make_db("_c", "CREATE TABLE t1 (id INT PRIMARY KEY); CREATE TABLE t2 (id INT PRIMARY KEY);"
                                      "CREATE TABLE t3 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1);"
                                      "INSERT INTO t2 VALUES (2); INSERT INTO t3 VALUES (3);");
  const fs::path pack = pack_of({d});
  drop({d});
  Events events;
  const std::string id = "restore-" + prefix_;
  // The job runs on this thread, so the cancel has to come from inside it. The hook is called when
  // step 3 announces that it is running, so the request is pending while that step works.
  events.hook = [&](const Json& p) {
    if (p.value("status", "") == "running" && p.value("currentStep", 0) == 3) {
      EXPECT_TRUE(dv::jobs::cancel_registered_job(id));
    }
  };
  const Json last = restore(pack, options(), events);
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["message"], "Geri yükleme işlemi iptal edildi");
  const auto all = events.all();
  // The index size() - 2 below would wrap around with fewer than two events.
  ASSERT_GE(all.size(), 2u);
  // The last event is the completion, so the one before it is the final word of the last step that
  // ran.
  const Json& third = all[all.size() - 2];
  EXPECT_EQ(third["currentStep"], 3);
  EXPECT_EQ(third["status"], "done");
  EXPECT_EQ(third["stepTitle"], "Veri yükle: " + d + ".t1");
  // Events without a currentStep count as 0 and pass; any event of step 4 or later fails.
  for (const auto& e : all) EXPECT_LE(e.value("currentStep", 0), 3) << e.dump();
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(d) + ".t1")[0][0], "1");
  // The query succeeds because step 2 had already created the tables, and it counts 0 because the
  // data of t2 belongs to a later step.
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(d) + ".t2")[0][0], "0");
  // A finished job is no longer registered, so there is nothing left to cancel.
  EXPECT_FALSE(dv::jobs::cancel_registered_job(id));
  // The cancelled replay stopped at step 3, before the closing steps of the pack. The shared
  // connection must still have its checks on.
  auto fk = manager_.run_query(h_, "SELECT @@FOREIGN_KEY_CHECKS", std::nullopt);
  ASSERT_TRUE(fk);
  EXPECT_EQ(fk->rows[0][0], dv::db::CellValue(std::int64_t{1}));
}

TEST_F(RestoreTest, AnExistingDatabaseIsRunOverOnlyWhenAsked) {
  const std::string d = make_db("_e", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
  const fs::path pack = pack_of({d});
  // Tells the outcomes apart: the table holds one row as long as nothing is replayed, and two once
  // the pack has been run over it.
  client_->run("DELETE FROM " + q(d) + ".t WHERE id = 2");
  {
    Events events;
    const Json last = restore(pack, options(true, false), events);
    EXPECT_EQ(events.all().size(), 1u);
    EXPECT_EQ(last["message"], "Hedef sunucuda '" + d + "' adında bir veritabanı zaten mevcut. Geri yükleme başlatılmadı.");
    EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(d) + ".t")[0][0], "1");
  }
  {  // a selection without it leaves it alone
    Events events;
    auto o = options(true, false);
    // No database in the pack has this name, so every step is skipped and the job still completes.
    // The existing database does not block it either, even though overwriting is off.
    o.selected_databases = {"başka"};
    EXPECT_EQ(restore(pack, o, events)["status"], "completed");
    for (const auto& e : events.all())
      if (e.contains("stepId")) {
        EXPECT_EQ(e["status"], "skipped");
      }
  }
  Events events;
  auto o = options(true, true);
  // The selection is matched without regard to case. If it were not, the steps would be skipped
  // and the count below would stay at 1.
  o.selected_databases = {upper(d)};
  const Json last = restore(pack, o, events);
  EXPECT_EQ(last["status"], "completed") << last.dump();
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(d) + ".t")[0][0], "2");
  EXPECT_TRUE(exists(d));
}

// Overwriting drops each selected database just before its own restore: a
// table made after the backup is gone, and a stop at the first database's
// error leaves the second one as it was.
TEST_F(RestoreTest, OverwritingDropsEachDatabaseBeforeItsOwnRestore) {
  // Puts both databases into a known state and can be called again, because make_db drops before
  // it creates. The second database gets another collation so that renaming utf8mb4_unicode_ci can
  // break the first one alone.
  const auto fill = [&] {
    const std::string a = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
    const std::string b = make_db("_b", "");
    client_->run("ALTER DATABASE " + q(b) + " COLLATE utf8mb4_general_ci; USE " + q(b) +
                 "; CREATE TABLE u (id INT PRIMARY KEY); INSERT INTO u VALUES (7);");
    return std::pair{a, b};
  };
  const auto [a, b] = fill();
  const fs::path pack = pack_of({a, b});
  // Gives table:rows pairs in name order, such as "later:1,u:2". A database that does not exist
  // gives an empty string, just like one without tables.
  const auto tables = [&](const std::string& d) {
    std::string out;
    for (const auto& r : client_->run("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                      "TABLE_SCHEMA = '" + escape(d) + "' ORDER BY 1"))
      out += (out.empty() ? "" : ",") + r[0] + ":" + client_->run("SELECT COUNT(*) FROM " + q(d) + "." + q(r[0]))[0][0];
    return out;
  };
  struct Case {
    const char* what;
    bool stop_on_error;
    bool first_fails;  // its collation renamed to one the server lacks
    const char* status;
    std::string a_after, b_after;
  };
  // In the failing cases the first database is already dropped when its creation fails, hence the
  // empty text. The second keeps "later:1,u:2" if the job stops there, and is back to the pack's
  // "u:1" if it goes on.
  const std::vector<Case> cases = {
      {"both run over", true, false, "completed", "t:2", "u:1"},
      {"the first fails and stops the rest", true, true, "failed", "", "later:1,u:2"},
      {"the first fails, the second still runs", false, true, "failed", "", "u:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill();
    // Together with the rows added below, the databases differ from the pack before each restore:
    // the first is "later:1,t:3" and the second "later:1,u:2".
    for (const auto& d : {a, b})
      client_->run("USE " + q(d) + "; CREATE TABLE later (id INT); INSERT INTO later VALUES (1);");
    client_->run("INSERT INTO " + q(a) + ".t VALUES (3); INSERT INTO " + q(b) + ".u VALUES (8);");
    auto o = options(c.stop_on_error, true);
    // The server does not know the new name, so creating the first database fails after it has
    // been dropped.
    if (c.first_fails) o.collation_mappings = {{"utf8mb4_unicode_ci", "utf8mb4_yok_ci"}};
    Events events;
    const Json last = restore(pack, o, events);
    EXPECT_EQ(last["status"], c.status) << last.dump();
    if (c.first_fails) {
      EXPECT_EQ(last["message"].get<std::string>().rfind("Adım 'Veritabanı oluştur: " + a + "' başarısız: ", 0), 0u)
          << last.dump();
    }
    EXPECT_EQ(tables(a), c.a_after);
    EXPECT_EQ(tables(b), c.b_after);
  }
}

// One database's own plan: renamed collations, a member whose second
// statement fails, and steps whose checks refuse.
TEST_F(RestoreTest, StatementFailuresMappingsAndTheStepsChecks) {
  // The name is registered for the cleanup at the end but the database is not created here, since
  // the plan's first step has to do that.
  const std::string d = prefix_ + "_x";
  created_.push_back(d);
  // Clears what an earlier, interrupted run may have left behind, which would otherwise count as
  // an existing database.
  drop({d, d + "_2"});
  const std::string folder = "databases/x/";
  const std::string sep(kStatementSeparator);
  // The counter lives inside the lambda and numbers the steps from 1. The elements of a braced
  // list are evaluated from left to right, so the ids follow the order in which the steps are
  // written.
  auto step = [n = std::uint32_t{0}](std::string title, std::string type, std::optional<std::string> file,
                                     Json args = nullptr, std::optional<std::string> db = std::nullopt) mutable {
    RestoreStep s;
    s.id = ++n;
    s.title = std::move(title);
    s.database = db;
    s.step_type = std::move(type);
    s.file = std::move(file);
    s.args = std::move(args);
    return s;
  };
  // The list mixes steps that work with ones that must be refused: an unknown type, a charset with
  // SQL behind it, a SQL Server step on MariaDB and an upload without a remote path. The footer
  // and verify steps come last to show that the run goes on after errors.
  std::vector<RestoreStep> steps{
      step("Veritabanı", "create_database", folder + "01_create_database.sql",
           Json{{"charset", "utf8mb4"}, {"collation", "utf8mb4_yok_ci"}}, d),
      step("Tablolar", "exec_sql", folder + "02_tables.sql", nullptr, d),
      step("Veri", "exec_sql", folder + "03_data/t.sql", nullptr, d),
      step("Bozuk", "exec_sql", folder + "03_data/bad.sql", nullptr, d),
      step("Gizemli", "mystery", std::nullopt, nullptr, d),
      step("Kötü karakter seti", "create_database", std::nullopt, Json{{"charset", "utf8mb4; DROP DATABASE x"}}, d + "_2"),
      step("SQL Server", "mssql_restore_bak", std::nullopt, Json{{"bakPath", "/x.bak"}}, d),
      step("SFTP", "sftp_upload", std::nullopt, Json{{"localPath", "/etc/passwd"}}),
      step("SFTP tam", "sftp_upload", std::nullopt, Json{{"localPath", "/yok"}, {"remotePath", "/r"}}),
      step("Ayarlar", "exec_sql", folder + "99_footer.sql", nullptr, d),
      step("Doğrula", "verify", std::nullopt, nullptr, d),
  };
  PackDatabaseEntry entry;
  entry.name = d;
  entry.slug = "x";
  entry.tables = 1;
  // The file of the create step holds nothing but a comment, so the database has to come from the
  // step's charset and collation. In bad.sql the second of three statements names a missing table,
  // so the good ones around it show where execution stopped.
  const std::vector<Member> members{
      {folder + "00_header.sql", std::string(kDumpHeader)},
      {folder + "01_create_database.sql", "-- yok sayılır\n"},
      {folder + "02_tables.sql", "DROP TABLE IF EXISTS t;\nCREATE TABLE t (id INT PRIMARY KEY, note VARCHAR(40)) "
                                 "COLLATE=utf8mb4_yok_ci;" + sep},
      {folder + "03_data/t.sql", "INSERT INTO t VALUES (0, 'utf8mb4_yok_ci');" + sep},
      {folder + "03_data/bad.sql", "INSERT INTO t VALUES (2, 'a');" + sep + "INSERT INTO yok VALUES (1);" + sep +
                                       "INSERT INTO t VALUES (3, 'b');" + sep},
      {folder + "99_footer.sql", std::string(kDumpFooter)},
  };
  const fs::path pack = custom_pack(members, steps, {entry});
  // Both runs rename the unknown collation to one the server has, without which neither the
  // database nor the table could be created. They differ only in whether an error stops the job.
  auto mapped = [](bool stop) {
    RestoreOptions o;
    o.stop_on_error = stop;
    o.verify = true;
    o.collation_mappings = {{"utf8mb4_yok_ci", "utf8mb4_turkish_ci"}};
    return o;
  };

  Events events;
  const Json last = restore(pack, mapped(false), events);
  // Keeps the final state of each step by its title, as "done" or "error: " with the message. A
  // step that never reported reads as an empty string and fails its comparison.
  std::map<std::string, std::string> outcome;
  for (const auto& e : events.all())
    if (e.contains("stepId") && e["status"] != "running")
      outcome[e["stepTitle"]] = e["status"].get<std::string>() + (e["message"].is_null() ? "" : ": " + e["message"].get<std::string>());
  EXPECT_EQ(outcome["Veritabanı"], "done");
  EXPECT_EQ(outcome["Veri"], "done");
  // One failed statement is counted although the member has three: the step carries on past it and
  // reports the first error at its end. The server's own text follows, so only the start is
  // compared.
  EXPECT_EQ(outcome["Bozuk"].rfind("error: Adım 'Bozuk' başarısız: Bilinmeyen hata: 1 ifade çalıştırılamadı; ilk hata: Sorgu çalıştırılamadı: ", 0), 0u)
      << outcome["Bozuk"];
  EXPECT_EQ(outcome["Gizemli"], "error: Adım 'Gizemli' başarısız: Bilinmeyen hata: Bilinmeyen adım türü: mystery");
  EXPECT_EQ(outcome["Kötü karakter seti"],
            "error: Adım 'Kötü karakter seti' başarısız: Bilinmeyen hata: Geçersiz karakter seti veya collation: utf8mb4; DROP DATABASE x");
  EXPECT_EQ(outcome["SQL Server"],
            "error: Adım 'SQL Server' başarısız: Bilinmeyen hata: mssql_restore_bak yalnızca SQL Server oturumlarında çalışır.");
  EXPECT_EQ(outcome["SFTP"], "error: Adım 'SFTP' başarısız: Bilinmeyen hata: SFTP yükleme için localPath/remotePath gerekli");
  EXPECT_EQ(outcome["SFTP tam"], "done");
  EXPECT_EQ(outcome["Ayarlar"], "done") << "the footer reads what the header set";
  EXPECT_EQ(outcome["Doğrula"], "done");
  EXPECT_EQ(last["status"], "failed");
  const std::string message = last["message"];
  // Five steps fail (Bozuk, Gizemli, Kötü karakter seti, SQL Server and SFTP) and each has its own
  // line, which makes four line breaks.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4) << message;
  // The charset was refused before any statement for this database ran.
  EXPECT_FALSE(exists(d + "_2"));
  // Definitions renamed, data as written.
  EXPECT_EQ(client_->run("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + escape(d) + "'")[0][0],
            "utf8mb4_turkish_ci");
  EXPECT_EQ(client_->run("SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + escape(d) + "'")[0][0],
            "utf8mb4_turkish_ci");
  // Row 0 keeps the old collation name because it is text in a value, not part of a definition.
  // Rows 2 and 3 show that the statements on both sides of the failing one were executed.
  EXPECT_EQ(client_->run("SELECT id, note FROM " + q(d) + ".t ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"0", "utf8mb4_yok_ci"}, {"2", "a"}, {"3", "b"}}));

  // These options do not allow overwriting, so the second run would be refused if the database
  // were still there.
  drop({d});
  Events stopping;
  const Json stopped = restore(pack, mapped(true), stopping);
  EXPECT_EQ(stopped["status"], "failed");
  // When the job stops at the error, the server's message follows the step's title directly,
  // without the count of failed statements used above.
  EXPECT_EQ(stopped["message"].get<std::string>().rfind("Adım 'Bozuk' başarısız: Sorgu çalıştırılamadı: ", 0), 0u) << stopped.dump();
  // A step of another title names its member.
  EXPECT_TRUE(stopped["message"].get<std::string>().ends_with(
      " — '" + folder + "03_data/bad.sql' tablosunda yarım satırlar kaldı: bu adımın 1 ifadesi çalıştı, kalanı yüklenmedi."))
      << stopped.dump();
  const auto all = stopping.all();
  // The event before the completion still belongs to the failing step, so no later step was
  // started.
  EXPECT_EQ(all[all.size() - 2]["stepTitle"], "Bozuk");
  // Row 0 from t.sql and row 2 from bad.sql. Row 3 comes after the failing statement and was not
  // loaded.
  EXPECT_EQ(client_->run("SELECT COUNT(*) FROM " + q(d) + ".t")[0][0], "2");
}

// A server of the test's own dies while the third INSERT of a table's data
// waits in a trigger: the failure names the table that kept two of them.
TEST_F(RestoreTest, AServerLostMidTableSaysWhichTableHoldsPartialRows) {
  // The shared test server cannot be used here, because killing it would take the other tests'
  // connection down.
  dv::test::OwnMariadb server;
  auto own = manager_.connect(server.profile());
  ASSERT_TRUE(own) << own.error().message();
  const std::string folder = "databases/shop/";
  const std::string sep(kStatementSeparator);
  auto step = [n = std::uint32_t{0}](std::string title, std::string type, std::string file) mutable {
    RestoreStep s;
    s.id = ++n;
    s.title = std::move(title);
    s.database = "shop";
    s.step_type = std::move(type);
    s.file = std::move(file);
    return s;
  };
  const std::vector<RestoreStep> steps{
      step("Veritabanı oluştur: shop", "create_database", folder + "01_create_database.sql"),
      step("Tabloları oluştur: shop", "exec_sql", folder + "02_tables.sql"),
      step(data_step_title("shop", "t"), "exec_sql", folder + "03_data/t.sql"),
  };
  std::string data;
  // Four INSERTs, each a statement of its own. The trigger in the pack sleeps when the id is 3, so
  // two are finished, one hangs and one is never sent.
  for (int i = 1; i <= 4; ++i) data += "INSERT INTO t VALUES (" + std::to_string(i) + ");" + sep;
  PackDatabaseEntry entry;
  entry.name = "shop";
  entry.slug = "shop";
  const fs::path pack = custom_pack(
      {{folder + "00_header.sql", std::string(kDumpHeader)},
       {folder + "01_create_database.sql", "-- yok sayılır\n"},
       {folder + "02_tables.sql", "CREATE TABLE t (id INT PRIMARY KEY);" + sep +
                                      "CREATE TRIGGER hold BEFORE INSERT ON t FOR EACH ROW SET @x = IF(NEW.id = 3, "
                                      "SLEEP(600), 0);" + sep},
       {folder + "03_data/t.sql", data}},
      steps, {entry});
  // The restore blocks this thread, so the kill has to come from another one.
  auto killer = std::async(std::launch::async, [&] {
    // The server shows "User sleep" as the state of a connection inside SLEEP(), so this waits
    // until the third INSERT has really reached the trigger instead of guessing a delay. The line
    // break is part of the text that sql() returns.
    while (server.sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep'") != "1\n")
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.kill9();
  });
  Events events;
  // Called directly because restore() always uses the shared connection h_.
  run_restore_job(dv::jobs::register_job("restore-" + prefix_), events, manager_, {*own, pack.string(), options()});
  // Waits for the thread to end and rethrows here anything it threw.
  killer.get();
  const Json last = events.last();
  EXPECT_EQ(last["status"], "failed");
  const std::string message = last["message"];
  EXPECT_TRUE(message.starts_with("Adım 'Veri yükle: shop.t' başarısız: ")) << message;
  // This step has the title made by data_step_title, so the message names the table as shop.t
  // rather than the member's path, and it counts the two INSERTs that finished before the kill.
  EXPECT_TRUE(message.ends_with(" — 'shop.t' tablosunda yarım satırlar kaldı: bu adımın 2 ifadesi çalıştı, kalanı "
                                "yüklenmedi."))
      << message;
  server.restart();
  // After the restart the table really holds the two rows that the message spoke of.
  EXPECT_EQ(server.sql("SELECT COUNT(*) FROM shop.t"), "2\n");
  (void)manager_.disconnect(*own);
}

TEST_F(RestoreTest, PreflightAndBakInspectionOnTheServer) {
  const std::string d = make_db("_p", "");
  // Describes a made-up source server; the preflight compares it with the real one behind h_.
  ServerInfo source;
  source.engine = "mysql";
  source.version = "8.0.36";
  // 1 TiB is above the 1 GiB that the server allows for this setting, so the target's value is
  // lower however the test server is configured.
  source.max_allowed_packet = std::uint64_t{1} << 40;
  // The first name exists on the server in another case and has to be reported as a conflict; the
  // second does not exist and must add no check.
  auto r = analyze_preflight(manager_, h_, source, {upper(d), "başka"});
  ASSERT_TRUE(r) << r.error();
  // The findings listed below, an existing database among them, do not make the target
  // incompatible.
  EXPECT_TRUE(r->compatible);
  std::vector<std::string> titles;
  for (const auto& c : r->checks) titles.push_back(c.title);
  // Compares the whole list, so an additional check or another order fails too. The conflict shows
  // the name as it was requested, in upper case.
  EXPECT_EQ(titles, (std::vector<std::string>{"Motor Uyumluluğu", "MySQL 8 ➔ MariaDB Collation Uyumsuzluğu",
                                              "Hedef max_allowed_packet Değeri Düşük", "Mevcut Veritabanı Çakışması: '" + upper(d) + "'"}));
  EXPECT_EQ(r->collation_mappings.size(), 3u);

  // The refusal depends on the engine of the connection, so the path does not have to exist.
  auto bak = inspect_bak_file(manager_, h_, "/var/opt/mssql/backup/a.bak");
  ASSERT_FALSE(bak);
  EXPECT_EQ(bak.error(),
            "RESTORE HEADERONLY sorgusu yalnızca Microsoft SQL Server (MSSQL) bağlantılarında çalıştırılabilir. Şu an bağlı "
            "olduğunuz sunucu motoru 'Mysql' (MariaDB/MySQL) olduğu için T-SQL komutları desteklenmemektedir. Lütfen bir "
            "MSSQL sunucusuna bağlanarak tekrar deneyin.");
}

}  // namespace
}  // namespace dv::dbpack
