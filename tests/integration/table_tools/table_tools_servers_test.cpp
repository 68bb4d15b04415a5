// The table operations against the real servers: copies between engines
// with keys and identities, find and replace dry and writing with a failed
// write undone (or, on MyISAM, named), maintenance and bulk alteration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "db/manager/manager.h"
#include "integration/exchange/servers_fixture.h"
#include "profiles/session_config.h"
#include "support/foreign_key_text.h"
#include "support/recording_engine.h"
#include "table_tools/bulk_alter.h"
#include "table_tools/copy_table.h"
#include "table_tools/find_replace.h"
#include "table_tools/maintenance.h"

namespace dv::table_tools {
namespace {

using dv::db::ConnectionHandle;
using dv::db::ServerFlavour;
using dv::profiles::EngineKind;
using dv::profiles::SessionConfig;

// Runs the table operations (copy, find and replace, maintenance, bulk alteration) against live
// servers and temporary SQLite files, then reads the outcome back with plain SQL instead of
// relying only on the operation's own report. The helpers build a request or open a fresh
// database, and the sessions belong to the manager that comes with the base fixture. Within a test
// the steps build on each other: what one call leaves in a table is the starting state of the
// next, so reordering them changes the expected numbers. Names carry the process id, except the
// parent and child tables on PostgreSQL and Firebird, which are shared and guarded by a process
// lock.
class TableTools : public dv::test::ManagerTest {
 protected:
  // Works out the flavour from the session's engine kind together with the version held in the
  // handle, so the handle must belong to a session that m_ has open.
  ServerFlavour family(const ConnectionHandle& h) {
    auto kind = m_.lookup_engine_kind(h.session_id);
    EXPECT_TRUE(kind);
    return dv::db::detect_server_flavour(*kind, h.server_version).first;
  }
  // An empty target means the table keeps its source name. The result comes back unchecked, so a
  // test can expect a refusal as well as a success.
  dv::Expected<CopyTableResult> copy(const ConnectionHandle& from, const std::string& from_db, const std::string& table,
                                     const ConnectionHandle& to, const std::string& to_db, CopyTableOptions o = {},
                                     std::string target = "") {
    CopyTableRequest r{from, from_db, table, to, to_db, target.empty() ? table : target, std::move(o)};
    return copy_table_run(m_, sink_, r, family(from), family(to));
  }
  // Leaves the column list and the row limit at their defaults; a test that needs them sets them
  // on the returned request before running it.
  FindReplaceRequest search(const ConnectionHandle& h, const std::string& db, std::vector<std::string> tables,
                            std::string what, std::string with, bool dry) {
    FindReplaceRequest r;
    r.handle = h;
    r.database = db;
    r.tables = std::move(tables);
    r.search = std::move(what);
    r.replace = std::move(with);
    r.dry_run = dry;
    return r;
  }
  // A SQLite file of the test's own, made afresh.
  ConnectionHandle sqlite_file(const std::string& name, SessionConfig& profile) {
    profile.name = name;
    profile.db_type = EngineKind::Sqlite;
    // The path is written into the caller's profile because the test needs it again at its end, to
    // delete the file once the session is closed.
    profile.database = "/tmp/dv_tt_" + name + "_" + tag_ + ".db";
    // Must come before the open, so that rows of an earlier run under the same process id are not
    // picked up. The result is ignored, since normally there is no such file.
    std::remove(profile.database->c_str());
    return open(profile);
  }
  // A MariaDB database of the test's own.
  ConnectionHandle mariadb(const std::string& db, SessionConfig& profile) {
    // The session starts without a default database, as the one it is meant for is only created
    // below. Later statements therefore pass the database name along.
    profile.database.reset();
    auto h = open(profile);
    exec(h, "DROP DATABASE IF EXISTS `" + db + "`");
    exec(h, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
    return h;
  }

  // Keeps test processes running at once on the same server apart: process 4711 works in
  // dv_tt_copy_4711.
  const std::string tag_ = std::to_string(::getpid());
  dv::test::RecordingSink sink_;
};

// A parent keyed by an identity, a child keyed by two columns with a
// foreign key to it, copied MariaDB → PostgreSQL → SQLite and MariaDB →
// Firebird; the id left out of an insert afterwards continues past the
// copied ones.
TEST_F(TableTools, CopiesBetweenEnginesWithCompositeAndForeignKeys) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(fb, EngineKind::Interbase, "DV_FIREBIRD");
  const std::string db = "dv_tt_copy_" + tag_;
  const auto src = mariadb(db, maria);
  // The ids 1, 4, 9 have gaps on purpose: an identity continued from the row count would give 4,
  // one continued from the highest id gives 10. The texts bring a quote, non-ASCII letters and
  // NULLs, the amounts a negative number and a zero.
  for (const char* sql : {
           "CREATE TABLE parent (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL, "
           "note TEXT) ENGINE=InnoDB",
           "CREATE TABLE child (parent_id INT NOT NULL, line INT NOT NULL, amount DECIMAL(10,2), label VARCHAR(20), "
           "PRIMARY KEY (parent_id, line), CONSTRAINT fk_child_parent FOREIGN KEY (parent_id) REFERENCES parent (id))",
           "INSERT INTO parent VALUES (1, 'bir', 'a''b'), (4, 'dört', NULL), (9, 'dokuz', 'ünï')",
           "INSERT INTO child VALUES (1, 1, 1.50, 'x'), (1, 2, -2.25, NULL), (9, 1, 0, 'z')",
       }) {
    exec(src, sql, db);
  }
  const auto dst_pg = open(pg);
  const auto dst_fb = open(fb);
  // These table names are the same for every process, so the lock has to be taken before the first
  // drop and kept until the last one at the end of the test.
  const dv::test::ProcessLock targets(dv::test::kParentChildTables);
  // The child goes first because its foreign key refers to the parent. Firebird's answer is
  // ignored, as the table may not exist there yet.
  for (const auto* t : {"child", "parent"}) {
    exec(dst_pg, std::string("DROP TABLE IF EXISTS \"") + t + "\" CASCADE");
    (void)m_.execute(dst_fb, std::string("DROP TABLE \"") + t + "\"", std::nullopt);
  }
  CopyTableOptions drop;
  drop.drop_table = true;
  // Three rows in batches of two make one full batch and one short one, so the last, partly filled
  // batch is covered too.
  drop.batch_size = 2;
  for (const auto* dst : {&dst_pg, &dst_fb}) {
    const std::string target_db = dst == &dst_pg ? *pg.database : *fb.database;
    // The parent has to be there before the child, whose foreign key is created with the copy.
    for (const char* t : {"parent", "child"}) {
      auto r = copy(src, db, t, *dst, target_db, drop);
      ASSERT_TRUE(r) << t << ": " << r.error();
      EXPECT_TRUE(r->created);
      EXPECT_EQ(r->inserted, 3u);
    }
    // Cells are joined by a bar, rows end in a line break and a null reads NULL. The amount
    // inserted as 0 must come back as 0.00, which shows that the column kept its two decimals.
    EXPECT_EQ(rows(*dst, "SELECT \"parent_id\", \"line\", \"amount\", \"label\" FROM \"child\" ORDER BY 1, 2",
                   target_db),
              "1|1|1.50|x\n1|2|-2.25|NULL\n9|1|0.00|z\n");
    EXPECT_EQ(keys(*dst, target_db, "child").size(), 1u);
    // Parent 5 does not exist, while the key (5, 1) is still free, so only a foreign key that
    // really works can refuse this row.
    EXPECT_FALSE(m_.execute(*dst, "INSERT INTO \"child\" VALUES (5, 1, 1, 'orphan')", target_db));
    exec(*dst, "INSERT INTO \"parent\" (\"name\") VALUES ('yeni')", target_db);
    // The highest copied id is 9, so the identity must hand out 10. The new row stays in the table
    // and is part of the copy from PostgreSQL to SQLite further down.
    EXPECT_EQ(rows(*dst, "SELECT \"id\" FROM \"parent\" WHERE \"name\" = 'yeni'", target_db), "10\n");
  }
  EXPECT_EQ(rows(dst_fb, "SELECT \"name\", \"note\" FROM \"parent\" WHERE \"id\" = 9"), "dokuz|ünï\n");

  // PostgreSQL into a SQLite file, the parent first.
  SessionConfig lite;
  const auto l = sqlite_file("lite", lite);
  for (const char* t : {"parent", "child"}) {
    // Runs with default options, as the file is new and has nothing to drop. "main" is SQLite's
    // own name for the database a connection opens.
    auto r = copy(dst_pg, *pg.database, t, l, "main");
    ASSERT_TRUE(r) << t << ": " << r.error();
  }
  // Four rows, not three: the source is now PostgreSQL, where 'yeni' was added as 10. The next id
  // in the file is therefore 11.
  EXPECT_EQ(rows(l, "SELECT id, name, note FROM parent ORDER BY id"), "1|bir|a'b\n4|dört|NULL\n9|dokuz|ünï\n10|yeni|NULL\n");
  EXPECT_EQ(keys(l, "main", "child").size(), 1u);
  exec(l, "INSERT INTO parent (name) VALUES ('son')");
  EXPECT_EQ(rows(l, "SELECT id FROM parent WHERE name = 'son'"), "11\n");

  // Chosen columns without keys into MariaDB: the identity has no key to
  // begin, so it is created without AUTO_INCREMENT (which MariaDB refuses).
  CopyTableOptions bare;
  bare.include_keys = false;
  bare.columns = {"id", "name"};
  auto slim = copy(src, db, "parent", src, db, bare, "parent_slim");
  ASSERT_TRUE(slim) << slim.error();
  EXPECT_EQ(slim->inserted, 3u);
  // Counts columns that have either AUTO_INCREMENT or any kind of key, so a single 0 rules out
  // both.
  EXPECT_EQ(rows(src, "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + db +
                          "' AND TABLE_NAME = 'parent_slim' AND (EXTRA LIKE '%auto_increment%' OR COLUMN_KEY <> '')"),
            "0\n");
  // Into PostgreSQL it keeps its identity, which goes on past the copied ids.
  exec(dst_pg, "DROP TABLE IF EXISTS parent_slim");
  // The options do not ask for a drop, which is why the target was dropped by hand just before.
  slim = copy(src, db, "parent", dst_pg, *pg.database, bare, "parent_slim");
  ASSERT_TRUE(slim) << slim.error();
  exec(dst_pg, "INSERT INTO parent_slim (name) VALUES ('yeni')");
  // The table has no key, so a counter starting again at 1 would not fail on insert; the maximum
  // would just stay 9. Reading 10 shows that it went on from the copied ids.
  EXPECT_EQ(rows(dst_pg, "SELECT max(id) FROM parent_slim"), "10\n");

  // The target is the source, named in other letters: refused, kept.
  auto same = copy(src, db, "parent", src, db, drop, "PARENT");
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "Kaynak ve hedef aynı tablo olamaz");
  // The options ask for the target to be dropped, so the refusal has to come before that drop.
  // Were it later, the source itself would be gone; the three rows show it was not touched.
  EXPECT_EQ(rows(src, "SELECT COUNT(*) FROM parent", db), "3\n");

  (void)m_.disconnect(l);
  std::remove(lite.database->c_str());
  exec(dst_pg, "DROP TABLE IF EXISTS child, parent, parent_slim");
  // Firebird drops one table per statement, so the child again goes before the parent it refers
  // to.
  for (const auto* t : {"child", "parent"}) exec(dst_fb, std::string("DROP TABLE \"") + t + "\"");
  exec(src, "DROP DATABASE `" + db + "`");
}

TEST_F(TableTools, FindReplaceOnMariadbDryThenWritingAndAFailedWriteUndone) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  const std::string db = "dv_tt_fr_" + tag_;
  const auto h = mariadb(db, maria);
  // Each table has its part: a has two text columns and a number, b is too narrow for the long
  // replacement, loose has no key, and m is on MyISAM, which cannot roll back.
  for (const char* sql : {
           "CREATE TABLE a (id INT PRIMARY KEY, s VARCHAR(20), t TEXT, n INT) ENGINE=InnoDB",
           "CREATE TABLE b (id INT PRIMARY KEY, s VARCHAR(6)) ENGINE=InnoDB",
           "CREATE TABLE loose (s VARCHAR(20)) ENGINE=InnoDB",
           "CREATE TABLE m (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=MyISAM",
           "INSERT INTO a VALUES (1, 'kedi', 'iki kedi', 1), (2, 'köpek', NULL, 2), (3, 'KEDİ', 'kedi', 3)",
           "INSERT INTO b VALUES (1, 'kedi'), (2, 'kedi')",
           "INSERT INTO loose VALUES ('a'), ('b'), ('kedi'), ('kedi')",
           "INSERT INTO m VALUES (1, 'kedi'), (2, 'kedi'), (3, 'x')",
       }) {
    exec(h, sql, db);
  }
  const auto f = family(h);
  // Dry: nothing changes; the same request writing changes what it showed.
  auto dry = find_replace(m_, f, search(h, db, {"a"}, "kedi", "kuş", true));
  ASSERT_TRUE(dry) << dry.error();
  // Matches are counted per cell: s and t in row 1, s and t in row 3. 'KEDİ' is among them, so
  // case is ignored here; the null in row 2 gives nothing.
  EXPECT_EQ(dry->total_matches, 4u);
  EXPECT_EQ(rows(h, "SELECT s FROM a ORDER BY id", db), "kedi\nköpek\nKEDİ\n");
  auto wrote = find_replace(m_, f, search(h, db, {"a"}, "kedi", "kuş", false));
  ASSERT_TRUE(wrote) << wrote.error();
  EXPECT_EQ(dv::json::write(wrote->tables[0].matches).dump(), dv::json::write(dry->tables[0].matches).dump());
  // Applied counts rows, not cells: the four matches lie in two rows.
  EXPECT_EQ(wrote->total_applied, 2u);
  // Only the matching part of a cell is replaced: 'iki kedi' becomes 'iki kuş'.
  EXPECT_EQ(rows(h, "SELECT s, t FROM a ORDER BY id", db), "kuş|iki kuş\nköpek|NULL\nkuş|kuş\n");

  // A column named twice: two matches, one SET.
  auto twice = search(h, db, {"a"}, "kuş", "kedi", false);
  twice.columns = {"s", "s"};
  auto again = find_replace(m_, f, twice);
  ASSERT_TRUE(again) << again.error();
  // Rows 1 and 3 match in s, and s is searched twice, which makes four. Column t is not named, so
  // it keeps 'kuş' for the failing write further down.
  EXPECT_EQ(again->total_matches, 4u);
  EXPECT_EQ(again->total_applied, 2u);

  // The row limit: 0 scans one row; a limit of the row count is reached.
  for (std::uint32_t limit : {0u, 3u}) {
    auto limited = search(h, db, {"a"}, "kedi", "x", true);
    limited.max_rows = limit;
    auto r = find_replace(m_, f, limited);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->tables[0].scan_limited) << limit;
    // Column s now holds kedi, köpek, kedi. Limit 0 still looks at row 1 and finds one match;
    // limit 3 sees the whole table and finds two, yet is reported as limited because the count was
    // reached.
    EXPECT_EQ(r->tables[0].matches.size(), limit == 0 ? 1u : 2u);
  }

  // Without a key the table stops at row 3, unwritten; the next goes on.
  auto keyless = find_replace(m_, f, search(h, db, {"loose", "b"}, "kedi", "kuş", false));
  ASSERT_TRUE(keyless) << keyless.error();
  EXPECT_EQ(keyless->tables[0].error.value_or(""), "Tabloda birincil anahtar yok; güvenli değiştirme yapılamaz");
  // Rows are numbered from 1: 'a', 'b', then 'kedi' as row 3. The scan ends there, so the second
  // 'kedi' in row 4 is not listed.
  ASSERT_EQ(keyless->tables[0].matches.size(), 1u);
  EXPECT_EQ(keyless->tables[0].matches[0].row, 3u);
  // The missing key is an error of that table's entry only; the call succeeds and b is still
  // written, which leaves 'kuş' in it for the next steps.
  EXPECT_EQ(keyless->tables[1].applied, 2u);
  EXPECT_EQ(rows(h, "SELECT COUNT(*) FROM loose WHERE s = 'kedi'", db), "2\n");

  // Strict mode refuses the second table's text: both tables stay as they were.
  auto too_long = search(h, db, {"a", "b"}, "kuş", "çok uzun kuş", false);
  // "çok uzun kuş" has 12 characters: it fits both columns of a but not the VARCHAR(6) of b. As a
  // comes first in the list, its rows are already written when b fails, so there is something to
  // undo.
  auto failed = find_replace(m_, f, too_long);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Data too long"), std::string::npos) << failed.error();
  // Both tables are InnoDB, so nothing was left behind and the text about writes that could not be
  // undone must be absent.
  EXPECT_EQ(failed.error().find("Geri alınamayan"), std::string::npos) << failed.error();
  EXPECT_EQ(rows(h, "SELECT s, t FROM a ORDER BY id", db), "kedi|iki kuş\nköpek|NULL\nkedi|kuş\n");
  EXPECT_EQ(rows(h, "SELECT s FROM b ORDER BY id", db), "kuş\nkuş\n");

  // MyISAM keeps what it wrote before the failure, and the text says so.
  auto kept = search(h, db, {"m", "b"}, "kuş", "çok uzun kuş", false);
  // m still holds 'kedi', so two of its rows are given the searched word. The request carries only
  // names and texts, so changing the data after building it makes no difference.
  exec(h, "UPDATE m SET s = 'kuş' WHERE id < 3", db);
  failed = find_replace(m_, f, kept);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Data too long"), std::string::npos) << failed.error();
  // m is listed before b, so its two rows are written before b refuses the text. The message must
  // name the table and the number of rows that stayed changed.
  EXPECT_NE(failed.error().find("\nGeri alınamayan yazılar: m (2 satır)"), std::string::npos) << failed.error();
  EXPECT_EQ(rows(h, "SELECT s FROM m ORDER BY id", db), "çok uzun kuş\nçok uzun kuş\nx\n");
  EXPECT_EQ(rows(h, "SELECT s FROM b ORDER BY id", db), "kuş\nkuş\n");
  exec(h, "DROP DATABASE `" + db + "`");
}

TEST_F(TableTools, FindReplaceOnPostgresqlUndoesEveryTableWhenOneFails) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const auto h = open(pg);
  const std::string a = "dv_tt_fr_a_" + tag_, b = "dv_tt_fr_b_" + tag_;
  exec(h, "DROP TABLE IF EXISTS " + a + ", " + b);
  exec(h, "CREATE TABLE " + a + " (id INT PRIMARY KEY, s TEXT, t VARCHAR(30))");
  // Both rows will share k1 = 1 and differ only in k2, so a write has to address its row by the
  // whole key.
  exec(h, "CREATE TABLE " + b + " (k1 INT, k2 TEXT, s VARCHAR(6), PRIMARY KEY (k1, k2))");
  exec(h, "INSERT INTO " + a + " VALUES (1, 'kedi', 'kedi'), (2, 'x', NULL)");
  exec(h, "INSERT INTO " + b + " VALUES (1, 'a', 'kedi'), (1, 'b', 'kedi')");
  const auto f = family(h);
  // A column named twice is set once (PostgreSQL refuses SET s = .., s = ..).
  auto twice = search(h, *pg.database, {a}, "kedi", "kuş", false);
  twice.columns = {"s", "s", "t"};
  auto r = find_replace(m_, f, twice);
  ASSERT_TRUE(r) << r.error();
  // Row 1 matches in s, again in s, and in t: three matches in one row, hence one applied. Row 2
  // has 'x' and a null.
  EXPECT_EQ(r->total_matches, 3u);
  EXPECT_EQ(r->total_applied, 1u);
  EXPECT_EQ(rows(h, "SELECT s, t FROM " + a + " ORDER BY id"), "kuş|kuş\nx|NULL\n");
  // Brings b to 'kuş' too, so that the next search finds something to change in both tables.
  ASSERT_TRUE(find_replace(m_, f, search(h, *pg.database, {b}, "kedi", "kuş", false)));
  // The second table refuses the longer text: the first is undone too.
  auto failed = find_replace(m_, f, search(h, *pg.database, {a, b}, "kuş", "pek uzun kuş", false));
  ASSERT_FALSE(failed);
  // "pek uzun kuş" is 12 characters long: fine for the TEXT and VARCHAR(30) of the first table,
  // too long for the VARCHAR(6) of the second.
  EXPECT_NE(failed.error().find("value too long"), std::string::npos) << failed.error();
  EXPECT_EQ(rows(h, "SELECT s, t FROM " + a + " ORDER BY id"), "kuş|kuş\nx|NULL\n");
  EXPECT_EQ(rows(h, "SELECT s FROM " + b + " ORDER BY k2"), "kuş\nkuş\n");
  exec(h, "DROP TABLE " + a + ", " + b);
}

TEST_F(TableTools, MaintenanceOnEachEngineAndStorage) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const std::string db = "dv_tt_mt_" + tag_;
  const auto h = mariadb(db, maria);
  for (const char* engine : {"InnoDB", "Aria", "MyISAM"}) {
    exec(h, std::string("CREATE TABLE `") + engine + "` (id INT PRIMARY KEY, s VARCHAR(10)) ENGINE=" + engine, db);
    exec(h, std::string("INSERT INTO `") + engine + "` VALUES (1, 'a'), (2, 'b')", db);
  }
  // The missing table stands last, so entries 0 to 2 are the real ones and entry 3 is the failing
  // one, in the order given.
  const std::vector<std::string> tables{"InnoDB", "Aria", "MyISAM", "missing"};
  MaintenanceOptions o;
  // Both options stay set for each operation below, including those on PostgreSQL and SQLite.
  o.quick = o.no_write_to_binlog = true;
  for (auto op : {MaintenanceOp::Check, MaintenanceOp::Analyze, MaintenanceOp::Optimize, MaintenanceOp::Repair,
                  MaintenanceOp::Checksum}) {
    const auto entries = run_maintenance(m_, family(h), h, db, tables, op, o);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(entries[i].error) << entries[i].table << ": " << entries[i].error.value_or("");
      ASSERT_TRUE(entries[i].result) << entries[i].table;
      ASSERT_TRUE(entries[i].message);
      if (op == MaintenanceOp::Checksum) {
        EXPECT_EQ(*entries[i].message, "Tamam");  // no Msg_type column
        EXPECT_TRUE(entries[i].ok);
      } else {
        // Except for CHECKSUM, the message is put together from the server's row, with a colon
        // between its parts.
        EXPECT_NE(entries[i].message->find(": "), std::string::npos) << *entries[i].message;
      }
    }
    // InnoDB has no REPAIR: the server says so in a row, not as a failure.
    if (op == MaintenanceOp::Check) {
      EXPECT_TRUE(entries[0].ok) << *entries[0].message;
    }
    // A missing table is a row of type Error on MariaDB (CHECKSUM gives a
    // NULL sum and a warning).
    if (op != MaintenanceOp::Checksum) {
      EXPECT_FALSE(entries[3].ok) << entries[3].message.value_or("") << entries[3].error.value_or("");
    }
  }
  // CHECKSUM takes one of QUICK and EXTENDED: both are the server's refusal
  // for that table alone.
  o.extended = true;
  const auto both = run_maintenance(m_, family(h), h, db, {"MyISAM", "InnoDB"}, MaintenanceOp::Checksum, o);
  ASSERT_EQ(both.size(), 2u);
  // 1064 is the server's syntax error. Finding it in both entries shows that the first table's
  // failure did not keep the second from being tried.
  for (const auto& e : both) EXPECT_NE(e.error.value_or("").find("1064"), std::string::npos) << e.error.value_or("");
  // Has to be cleared again, since the same options go on to the other two engines.
  o.extended = false;
  exec(h, "DROP DATABASE `" + db + "`");

  const auto p = open(pg);
  const std::string t = "dv_tt_mt_" + tag_;
  exec(p, "DROP TABLE IF EXISTS " + t);
  exec(p, "CREATE TABLE " + t + " (id INT PRIMARY KEY, s TEXT)");
  exec(p, "INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')");
  for (auto op : {MaintenanceOp::Analyze, MaintenanceOp::Optimize, MaintenanceOp::Repair, MaintenanceOp::Check}) {
    const auto entries = run_maintenance(m_, family(p), p, *pg.database, {t}, op, o);
    ASSERT_EQ(entries.size(), 1u);
    if (op == MaintenanceOp::Check) {
      // An operation the engine lacks is reported in the table's entry, so the call still returns
      // one entry per table.
      EXPECT_EQ(entries[0].error.value_or(""), "PostgreSQL bu bakım işlemini desteklemiyor (CHECK/CHECKSUM yok)");
      continue;
    }
    EXPECT_TRUE(entries[0].ok) << entries[0].error.value_or("");
    // A find that may only match at position 0 is a test for the beginning; the rest of the text
    // varies.
    EXPECT_EQ(entries[0].message.value_or("").rfind("Tamam (", 0), 0u);
    EXPECT_FALSE(entries[0].result);
  }
  exec(p, "DROP TABLE " + t);

  SessionConfig lite;
  const auto l = sqlite_file("mt", lite);
  exec(l, "CREATE TABLE x (id INTEGER PRIMARY KEY)");
  // The same table is named twice to show that repeats are not folded: two names give two entries.
  const auto vacuum = run_maintenance(m_, family(l), l, "main", {"x", "x"}, MaintenanceOp::Optimize, o);
  ASSERT_EQ(vacuum.size(), 2u);
  for (const auto& e : vacuum) EXPECT_EQ(e.message.value_or(e.error.value_or("")), "Tamam (0 satır etkilendi)");
  (void)m_.disconnect(l);
  std::remove(lite.database->c_str());
}

TEST_F(TableTools, BulkAlterMovesStorageAndStopsATableAtItsFirstFailure) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  const std::string db = "dv_tt_ba_" + tag_;
  const auto h = mariadb(db, maria);
  exec(h, "CREATE TABLE t1 (id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(10)) ENGINE=InnoDB", db);
  exec(h, "CREATE TABLE t2 (id INT PRIMARY KEY) ENGINE=InnoDB", db);
  exec(h, "INSERT INTO t1 (s) VALUES ('a'), ('b')", db);
  // Leaves the table empty but its counter past 1. It must be empty for the reset below to show,
  // since the counter cannot be set below an id still in use.
  exec(h, "DELETE FROM t1", db);
  const auto f = family(h);
  auto engine_of = [&](const char* t) {
    return rows(h, std::string("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '") + db +
                       "' AND TABLE_NAME = '" + t + "'");
  };
  for (const char* engine : {"Aria", "MyISAM"}) {
    // After the tables come engine, charset, collation and the counter reset. Only the engine is
    // given here, which makes one statement per table.
    BulkAlterRequest r{h, db, {"t1", "t2"}, std::string(engine), std::nullopt, std::nullopt, false};
    auto done = bulk_alter_tables(m_, f, r);
    ASSERT_TRUE(done) << done.error();
    for (const auto& e : *done) {
      EXPECT_TRUE(e.ok) << e.error.value_or("");
      EXPECT_EQ(e.applied, 1u);
    }
    EXPECT_EQ(engine_of("t1"), std::string(engine) + "\n");
  }
  // The collation alone, and the counter reset.
  BulkAlterRequest collation{h, db, {"t1"}, std::nullopt, std::nullopt, std::string("utf8mb4_turkish_ci"), true};
  auto done = bulk_alter_tables(m_, f, collation);
  ASSERT_TRUE(done) << done.error();
  // No charset was asked for, yet the statement names utf8mb4, the one the collation belongs to.
  // DEFAULT changes what new columns get and leaves the existing ones alone.
  EXPECT_EQ((*done)[0].statements,
            (std::vector<std::string>{"ALTER TABLE `t1` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci",
                                      "ALTER TABLE `t1` AUTO_INCREMENT = 1"}));
  EXPECT_EQ((*done)[0].applied, 2u);
  EXPECT_EQ(rows(h, "SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db +
                        "' AND TABLE_NAME = 't1'"),
            "utf8mb4_turkish_ci\n");
  exec(h, "INSERT INTO t1 (s) VALUES ('c')", db);
  // The counter really went back: without the reset the new row would have got a higher id than 1.
  EXPECT_EQ(rows(h, "SELECT id FROM t1", db), "1\n");
  // The engine change runs and commits itself; the unknown charset ends the table.
  BulkAlterRequest broken{h, db, {"t2", "t1"}, std::string("InnoDB"), std::string("nosuchset"), std::nullopt, false};
  done = bulk_alter_tables(m_, f, broken);
  ASSERT_TRUE(done) << done.error();
  for (const auto& e : *done) {
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.statements.size(), 2u);
    // Two statements were planned and the first, the engine change, went through. t1 has the same
    // result although t2 failed before it, so a failure ends its own table and not the run.
    EXPECT_EQ(e.applied, 1u);
    EXPECT_NE(e.error.value_or("").find("nosuchset"), std::string::npos) << e.error.value_or("");
  }
  // The loop above left t2 on MyISAM, so InnoDB here proves that the first statement stayed in
  // force after the second failed.
  EXPECT_NE(rows(h, "SHOW CREATE TABLE t2", db).find("ENGINE=InnoDB"), std::string::npos);
  exec(h, "DROP DATABASE `" + db + "`");

  SessionConfig lite;
  const auto l = sqlite_file("ba", lite);
  // AUTOINCREMENT is needed here: only then does SQLite remember the last id in sqlite_sequence. A
  // plain integer key would start at 1 again in an empty table, reset or not.
  exec(l, "CREATE TABLE \"it's\" (id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT)");
  exec(l, "INSERT INTO \"it's\" (s) VALUES ('a'), ('b')");
  exec(l, "DELETE FROM \"it's\"");
  BulkAlterRequest reset{l, "main", {"it's"}, std::nullopt, std::nullopt, std::nullopt, true};
  done = bulk_alter_tables(m_, family(l), reset);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE((*done)[0].ok) << (*done)[0].error.value_or("");
  // The quote in the table name has to be doubled inside the SQL text.
  EXPECT_EQ((*done)[0].statements, std::vector<std::string>{"DELETE FROM sqlite_sequence WHERE name = 'it''s'"});
  exec(l, "INSERT INTO \"it's\" (s) VALUES ('c')");
  // With the remembered 2 still in place the new row would have been 3.
  EXPECT_EQ(rows(l, "SELECT id FROM \"it's\""), "1\n");
  (void)m_.disconnect(l);
  std::remove(lite.database->c_str());
}

}  // namespace
}  // namespace dv::table_tools
