// Schemas and values that each way of dumping a MariaDB database must give
// back: the SQL dump and the client dump reloaded by the mariadb client, the
// .dbpack by the studio's restore. Each table comes back with the same
// CHECKSUM TABLE and the same rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>

#include "backup/client_dump/client_dump.h"
#include "backup/strategy_run.h"
#include "core/event_sink.h"
#include "core/jobs/job_registry.h"
#include "dbpack/full_backup.h"
#include "dbpack/restore_job.h"
#include "dump/sql_dump.h"
#include "integration/exchange/servers_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::dump {
namespace {

namespace fs = std::filesystem;
using dv::db::ConnectionHandle;
using dv::profiles::EngineKind;

// Builds each schema of kCases in a source database, notes the tables' checksums and the rows of
// one query, then sends the database down each road and compares what comes back. The reload
// method does one trip and returns the name of the database to look at: a "_copy" beside the
// source for the two script roads, the source's own name for the pack. The pack must stay last in
// the loop, because its road drops the source and the later steps see only what the restore made.
enum class Road { SqlDump, ClientDump, Pack };

const char* road_name(Road r) {
  switch (r) {
    case Road::SqlDump: return "dump_sql";
    case Road::ClientDump: return "client dump";
    case Road::Pack: return ".dbpack";
  }
  return "?";
}

// The last payload of each event, from any thread.
class LastEvent final : public dv::EventSink {
 public:
  // Overwrites the payload each time, so once a job has ended the value left is its closing event.
  // The mutex covers jobs that emit from a thread of their own.
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    last_ = payload;
  }
  // Returns a copy taken under the lock. If no event came, the copy is a JSON null, and asking it
  // for "status" gives null, so the check for "completed" fails instead of throwing.
  nlohmann::ordered_json last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  nlohmann::ordered_json last_;
};

struct Case {
  const char* what;
  std::vector<std::string> statements;  // run in the source database
  // Serves twice: as the selection of the SQL dump and as the list of checksums to compare. A
  // table left out here is neither dumped by that road nor checked by checksum.
  std::vector<std::string> tables;
  std::string select;  // its rows must come back the same
};

// A checksum covers row data, so the defaults and collation cases query information_schema as
// well. In the NO PAD case 'abc' and 'abc ' differ by a trailing space only; a copy under a PAD
// SPACE collation would refuse the second as a duplicate. In the foreign key case fp holds k = 7
// twice, so the join gives 1|7|1, 1|7|2 and 2|NULL|NULL. Selects that return several rows need an
// ORDER BY, since the results are compared as text.
const Case kCases[] = {
    {"a COMPRESSED column beside a plain table",
     {"CREATE TABLE c (id INT PRIMARY KEY, a TEXT COMPRESSED, v VARCHAR(10) COMPRESSED)",
      "CREATE TABLE plain (id INT PRIMARY KEY)",
      "INSERT INTO c VALUES (1, REPEAT('abc', 300), 'x'), (2, NULL, '')", "INSERT INTO plain VALUES (1)"},
     {"c", "plain"},
     "SELECT id, MD5(a), v FROM c ORDER BY id"},
    {"a key on a prefix of a TEXT column",
     {"CREATE TABLE p (id INT, b TEXT, PRIMARY KEY (b(2), id), UNIQUE KEY ub (b(5)))",
      "INSERT INTO p VALUES (1, 'abxyz'), (2, 'ab'), (1, 'cd')"},
     {"p"},
     "SELECT id, b FROM p ORDER BY b, id"},
    {"expression and BIT defaults",
     {"CREATE TABLE d (id INT PRIMARY KEY, a INT, b DATETIME DEFAULT FROM_UNIXTIME(a), g BIT(1) NOT NULL DEFAULT 1, "
      "h BIT(8) DEFAULT b'101')",
      "INSERT INTO d (id, a) VALUES (1, 0)", "INSERT INTO d VALUES (2, 5, '2024-01-02 03:04:05', 0, NULL)"},
     {"d"},
     "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() ORDER BY "
     "ORDINAL_POSITION"},
    {"a column in the table's NO PAD collation under a unique key",
     {"CREATE TABLE u (s VARCHAR(10), UNIQUE KEY (s)) COLLATE utf8mb4_unicode_nopad_ci",
      "INSERT INTO u VALUES ('abc'), ('abc ')"},
     {"u"},
     "SELECT HEX(s), COLLATION_NAME FROM u, information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
     "TABLE_NAME = 'u' ORDER BY 1"},
    {"a foreign key to an index that is not unique",
     {"CREATE TABLE f (id INT PRIMARY KEY, k INT, KEY (k), FOREIGN KEY (id) REFERENCES f (k))",
      "CREATE TABLE fp (id INT PRIMARY KEY, k INT, KEY kk (k, id))",
      "CREATE TABLE fc (id INT PRIMARY KEY, pk INT, FOREIGN KEY (pk) REFERENCES fp (k))",
      "INSERT INTO fp VALUES (1, 7), (2, 7)", "INSERT INTO fc VALUES (1, 7), (2, NULL)"},
     {"fc", "f", "fp"},
     "SELECT fc.id, fc.pk, fp.id FROM fc LEFT JOIN fp ON fp.k = fc.pk ORDER BY 1, 3"},
    {"a lone UTF-16 surrogate in a ucs2 column",
     {"CREATE TABLE w (id INT PRIMARY KEY, v VARCHAR(5) CHARACTER SET ucs2)",
      "INSERT INTO w VALUES (1, 0xDF84), (2, 0x0061D83DDE00), (3, 'çğ'), (4, NULL)"},
     {"w"},
     "SELECT id, HEX(v) FROM w ORDER BY id"},
    {"doubles at the ends of their range",
     {"CREATE TABLE x (id INT PRIMARY KEY, d DOUBLE)",
      "INSERT INTO x VALUES (1, 1.7976931348623157e308), (2, -1e300), (3, 1e66), (4, 5e-324), (5, 0.1), (6, 1e65)"},
     {"x"},
     "SELECT id, CAST(d AS CHAR) FROM x ORDER BY id"},
};

class ReloadRoads : public dv::test::ManagerTest {
 protected:
  // The answer is one line such as "dv_x_roads_42.c|123", and the name in front differs between
  // source and copy, so only the part after the bar is kept. Without a bar, find gives npos, npos
  // + 1 wraps to 0 and the whole text is returned.
  std::string checksum(const ConnectionHandle& h, const std::string& db, const std::string& table) {
    const std::string r = rows(h, "CHECKSUM TABLE `" + db + "`.`" + table + "`");
    return r.substr(r.find('|') + 1);
  }
  // Clears what an earlier road or run left under this name, so old tables cannot pass for
  // reloaded ones.
  void fresh(const ConnectionHandle& h, const std::string& db) {
    exec(h, "DROP DATABASE IF EXISTS `" + db + "`");
    exec(h, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  }
  // The road's copy of DB: a database beside it, or DB itself replaced.
  std::string reload(Road road, const dv::profiles::SessionConfig& p, const ConnectionHandle& h, const Case& c,
                     const std::string& db) {
    // The script roads load into this second database, which leaves the source intact for the next
    // road.
    const std::string copy = db + "_copy";
    switch (road) {
      case Road::SqlDump: {
        DumpSelection lists;
        lists.tables = c.tables;
        PlainScript script;
        auto done = write_sql_dump(m_, h, db, lists, DumpOptions{}, sink_, script);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        // The client is given the database's name when it starts, so the database must exist
        // before the script is run.
        fresh(h, copy);
        const auto r = dv::test::mariadb_client(p, copy, script.text());
        EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << script.text();
        return copy;
      }
      case Road::ClientDump: {
        dv::backup::LocalBackupOptions o;
        o.strategy = dv::backup::StrategyKind::M1ClientDump;
        o.databases = {db};
        o.target_dir = dir_.path().string();
        // The file is read back and piped to the client as plain SQL text, so it must not be
        // compressed.
        o.compression = dv::backup::BackupCompression::None;
        auto job = dv::jobs::register_job("roads-m1-" + tag_);
        auto done = dv::backup::run_backup_strategy(
            [](const dv::backup::LocalBackupProgress&) -> dv::Expected<void> { return {}; }, job, m_, h, o);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        // Without a file there is nothing to load, and front() needs at least one entry. The copy
        // then does not exist, and the comparisons in the test fail too.
        if (!done || done->empty()) return copy;
        const std::string script = dv::test::read_file(done->front().file_path);
        fresh(h, copy);
        const auto r = dv::test::mariadb_client(p, copy, script);
        EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << script;
        return copy;
      }
      case Road::Pack: {
        const std::string pack = (dir_.path() / "roads.dbpack").string();
        // Two sinks, so that the backup's "completed" cannot be taken for the restore's.
        LastEvent written, restored;
        dv::dbpack::run_full_backup_job(dv::jobs::register_job("roads-pack-" + tag_), written, m_,
                                        {h, {db}, pack, dv::dbpack::default_pack_options()}, 1);
        EXPECT_EQ(written.last()["status"], "completed") << written.last().dump();
        // With the source gone, the tables compared afterwards can only have come from the pack.
        exec(h, "DROP DATABASE `" + db + "`");
        dv::dbpack::RestoreOptions o;
        o.verify = true;
        dv::dbpack::run_restore_job(dv::jobs::register_job("roads-restore-" + tag_), restored, m_, {h, pack, o});
        EXPECT_EQ(restored.last()["status"], "completed") << restored.last().dump();
        return db;
      }
    }
    return copy;
  }

  // The process id keeps database and job names of parallel runs apart.
  const std::string tag_ = std::to_string(::getpid());
  dv::test::TempDir dir_;
  LastEvent sink_;
};

TEST_F(ReloadRoads, EveryRoadGivesTheTablesBack) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  // The session opens without a default database; statements name theirs or get it as an argument.
  maria.database.reset();
  const auto h = open(maria);
  const std::string db = "dv_x_roads_" + tag_;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh(h, db);
    for (const auto& sql : c.statements) exec(h, sql, db);
    std::vector<std::string> sums;
    // Taken before any road runs, in the order of c.tables, so sums[i] belongs to c.tables[i].
    for (const auto& t : c.tables) sums.push_back(checksum(h, db, t));
    const std::string want = rows(h, c.select, db);
    for (Road road : {Road::SqlDump, Road::ClientDump, Road::Pack}) {
      SCOPED_TRACE(road_name(road));
      const std::string copy = reload(road, maria, h, c, db);
      for (std::size_t i = 0; i < c.tables.size(); ++i) EXPECT_EQ(checksum(h, copy, c.tables[i]), sums[i]) << c.tables[i];
      // The query runs with the copy as its current database, so the cases that filter on
      // DATABASE() read the copy's catalogue and not the source's.
      EXPECT_EQ(rows(h, c.select, copy), want);
      // After the pack road copy equals db, and the drop below the loop removes it.
      if (copy != db) exec(h, "DROP DATABASE IF EXISTS `" + copy + "`");
    }
    exec(h, "DROP DATABASE IF EXISTS `" + db + "`");
  }
}

}  // namespace
}  // namespace dv::dump
