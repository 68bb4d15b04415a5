// Synchronisation between real servers and dumps reloaded by the servers'
// own clients: identities, defaults and foreign keys survive, and an insert
// that leaves the id out continues past the copied ids.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "db/manager/manager.h"
#include "dump/sql_dump.h"
#include "import/csv_import/csv_import.h"
#include "profiles/session_config.h"
#include "support/foreign_key_text.h"
#include "support/recording_engine.h"
#include "sync/sync_tables.h"
#include "integration/exchange/servers_fixture.h"

namespace dv::sync {
namespace {

using dv::db::ConnectionHandle;
using dv::profiles::EngineKind;
using dv::profiles::SessionConfig;

// Builds source tables on live database servers, carries them to another database by a replayed
// dump, by sync_tables or by a CSV import, and compares what arrives through queries on both
// sides. The fixture's helpers prepare databases, produce the script text and run imports, while
// the tests decide what must match. sink_ is shared: it gathers the events of the jobs run with
// it, so a check on progress needs it emptied before the job. Names ending in tag_ belong to one
// process, and what a test creates under them it drops at its start or end. Comparisons come
// before the inserts that probe a copy, because those inserts change it.
class Servers : public dv::test::ManagerTest {
 protected:

  // The MariaDB source: a child listed before its parent, an identity, a
  // quoted default, current_timestamp(), decimals, bytes (one empty).
  void mariadb_fixture(const ConnectionHandle& h, const std::string& db) {
  // Dropping first lets a run start clean even if an earlier one with the same process id stopped
  // halfway. No database is named for these two statements, since db may not exist yet.
  exec(h, "DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
  exec(h, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4", std::nullopt);
  for (const char* sql : {
           "CREATE TABLE parent (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL DEFAULT "
           "'it''s', created DATETIME DEFAULT current_timestamp(), flag BOOLEAN, score DOUBLE)",
           "CREATE TABLE child (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, parent_id INT, amount DECIMAL(10,2), "
           "data BLOB, note TEXT, CONSTRAINT fk_child_parent FOREIGN KEY (parent_id) REFERENCES parent (id))",
           "INSERT INTO parent (id, name, created, flag, score) VALUES (1, 'a''b\\\\c', '2024-01-02 03:04:05', 1, "
           "1.5), (5, 'ünï', NULL, 0, -0.25), (7, 'x', '2024-02-03 00:00:00', NULL, NULL)",
           "INSERT INTO child (id, parent_id, amount, data, note) VALUES (3, 1, 12.34, x'00AB', 'two\nlines'), "
           "(9, 5, -1.00, x'', NULL), (10, NULL, NULL, NULL, '--;/*')",
       }) {
    // Passing db lets the statements use plain table names.
    exec(h, sql, db);
  }
  }

  // NAMES as new empty databases of the PostgreSQL server of ADMIN.
  void fresh_postgres_databases(const ConnectionHandle& admin, std::initializer_list<std::string> names) {
    // PostgreSQL refuses to drop a database that still has sessions, and creates one only outside
    // a transaction block. So handles on these databases must be closed before a drop, and each
    // statement is sent on its own.
    for (const auto& d : names) {
      exec(admin, "DROP DATABASE IF EXISTS \"" + d + "\"");
      exec(admin, "CREATE DATABASE \"" + d + "\"");
    }
  }
  // The script of TABLES of DB, with the default options.
  std::string dumped(const ConnectionHandle& h, const std::string& db, std::vector<std::string> tables) {
    // Views, routines and triggers stay unlisted, so the selection names tables alone.
    dump::DumpSelection lists;
    lists.tables = std::move(tables);
    dump::PlainScript script;
    auto done = dump::write_sql_dump(m_, h, db, lists, dump::DumpOptions{}, sink_, script);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. After
    // a failure the caller still receives whatever text the script holds.
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return script.text();
  }
  // The profile is taken by value, so naming another database here leaves the caller's profile as
  // it was and it can be used again for the copy.
  ConnectionHandle open_database(SessionConfig p, const std::string& database) {
    p.database = database;
    return open(p);
  }

  // The "processed" of each EVENT heard, in order.
  std::vector<std::uint64_t> processed(const char* event) const {
    std::vector<std::uint64_t> out;
    // This covers the events since sink_ was last emptied, and at() throws if an event of that
    // name carries no "processed".
    for (const auto& e : sink_.events)
      if (e.name == event) out.push_back(e.payload.at("processed").get<std::uint64_t>());
    return out;
  }
  // TEXT imported into the (id, name) table TABLE of DB on H, emptied first,
  // in batches of 100, with only its own events heard.
  dv::Expected<dv::import::CsvImportResult> import_text(const ConnectionHandle& h, const std::string& db,
                                                        const std::string& table, const std::string& quoted,
                                                        const std::string& text) {
    // The file name depends on the process alone, so two imports of one process must not overlap.
    // Each call writes the file anew and removes it before returning.
    const std::string csv = testing::TempDir() + "dv_x_jobs_" + tag_ + ".csv";
    std::FILE* f = std::fopen(csv.c_str(), "wb");
    // fputs stops at the first NUL, so the text given must hold none. The "wb" mode keeps the line
    // ends as written.
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // An import that was refused midway leaves its committed rows behind. Without this delete, the
    // next import of the same ids would fail on the primary key.
    exec(h, "DELETE FROM " + quoted, db);
    // Emptied just before the import, so that processed() reports this job's batches and not those
    // of a sync or an earlier import.
    sink_.events.clear();
    dv::import::CsvImportOptions io;
    // With batches of 100, rows 1 to 300 fill three batches and row 301 opens the fourth, which is
    // why the tests expect exactly 300 rows to stay.
    io.batch_size = 100;
    // The table goes in by its bare name, while the DELETE above needed the form quoted for the
    // server's dialect.
    auto done = dv::import::import_csv(m_, sink_, {h, db, table, csv, {"id", "name"}, io});
    // Removed before the result is looked at, so the file goes whether the import succeeded or was
    // refused.
    std::remove(csv.c_str());
    return done;
  }
  // The CSV of rows 1 to 450 of (id, name), row 301's name too long for five letters.
  static std::string csv_with_a_long_name() {
    std::string text = "id,name\n";
    // The longest ordinary name, such as "r450", has four characters and fits a five-character
    // column; "too long" has eight. Row 301 is thus the one row a target can refuse for its
    // length.
    for (int n = 1; n <= 450; ++n)
      text += std::to_string(n) + "," + (n == 301 ? "too long" : "r" + std::to_string(n)) + "\n";
    return text;
  }

  // The process id keeps the databases, tables and files of test runs going on at the same time
  // apart.
  const std::string tag_ = std::to_string(::getpid());
  // Events pile up here over the jobs of one test; import_text empties the list, while the other
  // helpers leave it alone.
  dv::test::RecordingSink sink_;
};

// One MariaDB source is copied to PostgreSQL and Firebird in turn, and each target must give the
// same rows, go on with the ids, fill in the defaults and enforce the foreign key.
TEST_F(Servers, MariadbToPostgresqlAndFirebird) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(fb, EngineKind::Interbase, "DV_FIREBIRD");
  // The profile's own database is cleared because the test makes its database itself and names it
  // with each statement.
  maria.database.reset();
  const auto src = open(maria);
  const auto dst_pg = open(pg);
  const auto dst_fb = open(fb);
  // The targets are plain "parent" and "child", without the process tag, so two runs could drop
  // each other's tables. The lock object lives to the end of the test and so spans both targets.
  const dv::test::ProcessLock targets(dv::test::kParentChildTables);
  const std::string db = "dv_x_sync_" + tag_;
  mariadb_fixture(src, db);
  // The parent first: the child's foreign key is created with it.
  const std::string parent = "parent", child = "child";
  // Pointers to the two handles are walked so that the address tells which server a pass is for.
  for (const auto* dst : {&dst_pg, &dst_fb}) {
    const bool firebird = dst == &dst_fb;
    // A fresh target each run.
    for (const auto* t : {"child", "parent"}) {
      // The child goes first because its foreign key refers to the parent. The Firebird statement
      // has no IF EXISTS, so it fails when the table is absent; that result is dropped on purpose,
      // and m_.execute is called in place of exec.
      if (firebird) {
        (void)m_.execute(*dst, std::string("DROP TABLE \"") + t + "\"", std::nullopt);
      } else {
        exec(*dst, std::string("DROP TABLE IF EXISTS \"") + t + "\" CASCADE", std::string("dvtest"));
      }
    }
    SyncOptions o;
    // Each table has three rows, so batches of two make a full batch and a partial one, and both
    // paths are taken.
    o.batch_size = 2;
    auto r = sync_tables(m_, sink_, SyncRequest{src, db, *dst, "dvtest", {parent, child}, o});
    ASSERT_TRUE(r) << r.error();
    // A table can fail on its own while the call as a whole succeeds, so the errors are looked at
    // table by table.
    for (const auto& t : r->tables) EXPECT_FALSE(t.error) << t.table << ": " << t.error.value_or("");
    // Three parent rows and three child rows.
    EXPECT_EQ(r->total_inserted, 6u);
    // Firebird folds unquoted names to upper case, and these tables were made with lower-case
    // names, so there the names need quotes. PostgreSQL folds to lower case and finds them
    // without.
    const std::string q = firebird ? "SELECT \"id\", \"name\", \"flag\", \"score\" FROM \"parent\" ORDER BY \"id\""
                                   : "SELECT id, name, flag, score FROM parent ORDER BY id";
    EXPECT_EQ(rows(*dst, q, std::string("dvtest")),
              "1|a'b\\c|1|1.500000\n5|ünï|0|-0.250000\n7|x|NULL|NULL\n");
    // The line end inside the first note is printed as it is, so row 3 takes two lines of the
    // expected text. The scale of the decimal must survive too: -1.00, not -1.
    EXPECT_EQ(rows(*dst, "SELECT \"id\", \"amount\", \"note\" FROM \"child\" ORDER BY \"id\"", std::string("dvtest")),
              "3|12.34|two\nlines\n9|-1.00|NULL\n10|NULL|--;/*\n")
        << (firebird ? "firebird" : "postgres");
    // The id left out continues past the copied ones; the defaults hold.
    exec(*dst, "INSERT INTO \"parent\" (\"flag\") VALUES (TRUE)", std::string("dvtest"));
    // The highest copied id is 7, so the row inserted without an id must get 8. A counter still at
    // its start would have given 1 and hit the primary key.
    EXPECT_EQ(rows(*dst, "SELECT MAX(\"id\") FROM \"parent\"", std::string("dvtest")), "8\n");
    EXPECT_EQ(rows(*dst, "SELECT \"name\" FROM \"parent\" WHERE \"id\" = 8", std::string("dvtest")), "it's\n");
    // The child's key came along, and holds.
    EXPECT_EQ(keys(*dst, "dvtest", child),
              std::vector<std::string>{firebird ? "fk_child_parent(parent_id)->parent(id) NO ACTION/NO ACTION"
                                                : "fk_child_parent(parent_id)->parent(id) RESTRICT/RESTRICT"});
    // There is no parent 999, so the insert fails only if the key is enforced, not merely listed.
    // m_.execute is used because a failure is the wanted result.
    EXPECT_FALSE(m_.execute(*dst, "INSERT INTO \"child\" (\"parent_id\") VALUES (999)", std::string("dvtest")));
  }
  // Only the source is dropped here; the target tables remain until the next run drops them at the
  // top of its loop.
  exec(src, "DROP DATABASE `" + db + "`");
}

// A whole database, with a view, a procedure and a trigger, is dumped and fed to the mariadb
// client twice, once with comments in the script and once without. Each copy must match the source
// and have working objects.
TEST_F(Servers, MariadbDumpReloadsWithTheMariadbClient) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto h = open(maria);
  const std::string db = "dv_x_dump_" + tag_;
  mariadb_fixture(h, db);
  exec(h, "CREATE VIEW v AS SELECT p.name, c.note FROM parent p JOIN child c ON c.parent_id = p.id", db);
  // The body has a semicolon of its own, at which the client would end the statement too early
  // unless the script changes the delimiter around it.
  exec(h, "CREATE PROCEDURE bump(IN n INT) BEGIN UPDATE parent SET score = score + n; END", db);
  // The trigger is made after the fixture's rows, so child 9 keeps its NULL note. The script must
  // load rows before it creates the trigger, or that note would come back as 'auto' and the
  // checksums would differ.
  exec(h, "CREATE TRIGGER trg BEFORE INSERT ON child FOR EACH ROW SET NEW.note = COALESCE(NEW.note, 'auto');", db);
  dump::DumpSelection lists;
  // The child is listed before the parent it refers to, so the script has to cope with a foreign
  // key whose target table comes later.
  lists.tables = {"child", "parent"};
  lists.views = {"v"};
  lists.routines = {{"bump", "PROCEDURE"}};
  lists.triggers = {"trg"};
  for (bool comments : {true, false}) {
    dump::DumpOptions o;
    o.add_comments = comments;
    dump::PlainScript script;
    auto done = dump::write_sql_dump(m_, h, db, lists, o, sink_, script);
    ASSERT_TRUE(done) << done.error();
    const std::string copy = db + (comments ? "_c" : "_n");
    exec(h, "DROP DATABASE IF EXISTS `" + copy + "`");
    exec(h, "CREATE DATABASE `" + copy + "` CHARACTER SET utf8mb4");
    const auto r = dv::test::mariadb_client(maria, copy, script.text());
    // An assertion, because the queries below mean nothing on a half-loaded copy. The script is
    // printed along with the client's error to show which statement failed.
    ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << script.text();
    for (const auto* t : {"parent", "child"}) {
      // CHECKSUM TABLE answers with the qualified table name and a number. Cutting off the
      // database name leaves ".parent" and the sum, which can then be equal for two databases.
      EXPECT_EQ(rows(h, std::string("CHECKSUM TABLE `") + db + "`.`" + t + "`").substr(db.size()),
                rows(h, std::string("CHECKSUM TABLE `") + copy + "`.`" + t + "`").substr(copy.size()))
          << t;
    }
    EXPECT_EQ(rows(h, "SELECT * FROM v ORDER BY 1, 2", copy), rows(h, "SELECT * FROM v ORDER BY 1, 2", db));
    EXPECT_EQ(keys(h, copy, "child"), std::vector<std::string>{"fk_child_parent(parent_id)->parent(id) RESTRICT/RESTRICT"});
    // The calls that change data come after the comparisons, as they make the copy differ from its
    // source.
    exec(h, "CALL bump(1)", copy);
    exec(h, "INSERT INTO child (parent_id) VALUES (7)", copy);
    // Two things show in one row: the id follows the highest copied one, 10, and the trigger
    // filled in the note that was left out.
    EXPECT_EQ(rows(h, "SELECT id, note FROM child WHERE parent_id = 7", copy), "11|auto\n");
    exec(h, "DROP DATABASE `" + copy + "`");
  }
  exec(h, "DROP DATABASE `" + db + "`");
}

// Every kind of MariaDB value, at the edges of its range, survives a dump
// reloaded by the mariadb client, a TINYINT(1) holding more than 0 and 1
// too.
TEST_F(Servers, MariadbDumpKeepsEveryValueKind) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto h = open(maria);
  const std::string db = "dv_x_kinds_" + tag_, copy = db + "_copy";
  // Both databases are made empty with the same character set, so a difference found later comes
  // from the dump and not from the database default.
  for (const auto& d : {db, copy}) {
    exec(h, "DROP DATABASE IF EXISTS `" + d + "`");
    exec(h, "CREATE DATABASE `" + d + "` CHARACTER SET utf8mb4");
  }
  exec(h,
       "CREATE TABLE kinds (id INT PRIMARY KEY, flag TINYINT(1), ub BIGINT UNSIGNED, sb BIGINT, d DECIMAL(30,10), "
       "f FLOAT, g DOUBLE, t VARCHAR(100), b VARBINARY(20), bl BLOB, b1 BIT(1), "
       "b64 BIT(64), dt DATE, tm TIME(3), dtm DATETIME(6), ts TIMESTAMP NULL, y YEAR, j JSON, "
       "e ENUM('a','b''c'), st SET('x','y'))",
       db);
  // Row 1 holds upper and lower limits, among them 2^64 - 1, -2^63 and 64 set bits. Row 2 has
  // zeros, an empty string and a TINYINT(1) of -1. Row 3 has 2^63, just past the signed range,
  // control characters, and x'E282', the start of a UTF-8 sequence that is cut short, so it cannot
  // travel as text. Row 4 is almost wholly NULL.
  exec(h,
       "INSERT INTO kinds VALUES "
       "(1, 5, 18446744073709551615, -9223372036854775808, -12345678901234567890.0123456789, 1.5, 1e300, "
       "'it''s \\\\ x \"q\" \\r\\n line', x'00FF27', x'', b'1', b'1111111111111111111111111111111111111111111111111111111111111111', "
       "'1000-01-01', '-838:59:59.999', '2024-02-29 23:59:59.000001', '2038-01-19 03:14:07', 2155, "
       "'{\"k\": \"v\\\\\"q\"}', 'b''c', 'x,y'), "
       "(2, -1, 0, 0, 0, -0.0, -0.0, '', NULL, NULL, b'0', b'0', '9999-12-31', '00:00:00', "
       "'1000-01-01 00:00:00.5', NULL, 1901, 'null', 'a', ''), "
       "(3, 1, 9223372036854775808, 42, 0.0000000001, 3.4e38, 5e-324, CONCAT('z', CHAR(26), 't', CHAR(9), 'ünï 😀'), "
       "x'E282', x'C3A9', NULL, b'101', NULL, '12:34:56.5', NULL, NULL, 0, '[]', NULL, 'y'), "
       "(4, 0, NULL, NULL, NULL, NULL, 0.1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
       "NULL)",
       db);
  const std::string script = dumped(h, db, {"kinds"});
  const auto r = dv::test::mariadb_client(maria, copy, script);
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << script;
  // The sums cover the stored values of all columns, so no value has to pass through the rendering
  // of rows(). The database names differ in length and are cut off each by its own size.
  EXPECT_EQ(rows(h, "CHECKSUM TABLE `" + db + "`.kinds").substr(db.size()),
            rows(h, "CHECKSUM TABLE `" + copy + "`.kinds").substr(copy.size()));
  // Adding 0 makes plain integers of the TINYINT(1) and BIT columns. So 5 shows as 5 and not as a
  // truth value, 64 set bits show as 18446744073709551615, and b'101' shows as 5.
  EXPECT_EQ(rows(h, "SELECT id, flag + 0, ub, b64 + 0 FROM kinds ORDER BY id", copy),
            "1|5|18446744073709551615|18446744073709551615\n2|-1|0|0\n3|1|9223372036854775808|5\n4|0|NULL|NULL\n");
  for (const auto& d : {db, copy}) exec(h, "DROP DATABASE `" + d + "`");
}

// Columns that reload as they were only when their definition travels: a
// character set other than the table's or utf8mb4 (latin1 'é' is one byte),
// a collation of the column's own (binary: 'a' and 'A' apart under a unique
// key), a
// whole latin1 table, and generated columns, which keep their expressions
// and get no values; and a NUL inside a text, which the mariadb client
// refuses raw. Each survives a dump reloaded by the client and a copy by
// sync_tables into another database of the server.
TEST_F(Servers, MariadbDumpAndSyncKeepColumnDefinitions) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto h = open(maria);
  const std::string db = "dv_x_cols_" + tag_, copy = db + "_copy", synced = db + "_sync";
  for (const auto& d : {db, copy, synced}) {
    exec(h, "DROP DATABASE IF EXISTS `" + d + "`");
    exec(h, "CREATE DATABASE `" + d + "` CHARACTER SET utf8mb4");
  }
  // A list of definitions, joined below. "v" and "s" are computed from "id" and "l", one when read
  // and one when written, so both kinds of generated column are covered.
  const char* columns[] = {
      "id INT PRIMARY KEY",
      "l VARCHAR(20) CHARACTER SET latin1",
      "lb VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_bin UNIQUE",
      "u VARCHAR(20) COLLATE utf8mb4_bin UNIQUE",
      "t TEXT",
      "v INT AS (id * 2) VIRTUAL",
      "s VARCHAR(40) AS (CONCAT('it''s \\\\ ', l)) STORED",
      "n INT",
  };
  std::string create = "CREATE TABLE cols (";
  // The pointer itself is compared, not the text: c equals columns[0] only for the first entry,
  // which gets no comma before it.
  for (const char* c : columns) create += std::string(c == columns[0] ? "" : ", ") + c;
  exec(h, create + ")", db);
  // The generated columns are left out of the column list, since they take no values. In "t" the
  // NUL stands in the middle, alone, and at both ends beside a backslash and a carriage return, so
  // the escapes are tried next to each other.
  exec(h,
       "INSERT INTO cols (id, l, lb, u, t, n) VALUES (1, 'café', 'a', 'X', CONCAT('a', CHAR(0), 'b'), 1), "
       "(2, 'ÿ', 'A', NULL, CHAR(0), NULL), (3, NULL, NULL, 'x', CONCAT(CHAR(0), '\\\\', CHAR(13), CHAR(0)), 3)",
       db);
  exec(h, "CREATE TABLE lat (id INT PRIMARY KEY, name VARCHAR(10)) DEFAULT CHARSET=latin1", db);
  exec(h, "INSERT INTO lat VALUES (1, 'é'), (2, NULL)", db);
  // DATABASE() stands for the database the query runs in, so one text describes the source and
  // each copy. The definitions include character set, collation and expression, which equal row
  // values alone would not prove.
  const std::string definition =
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, GENERATION_EXPRESSION, "
      "EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION";
  // Call this once for each copy: its last step inserts row 10, after which the copy no longer
  // equals the source.
  const auto compare = [&](const std::string& other) {
    for (const auto* t : {"cols", "lat"}) {
      EXPECT_EQ(rows(h, std::string("CHECKSUM TABLE `") + db + "`.`" + t + "`").substr(db.size()),
                rows(h, std::string("CHECKSUM TABLE `") + other + "`.`" + t + "`").substr(other.size()))
          << other << "." << t;
    }
    EXPECT_EQ(rows(h, definition, other), rows(h, definition, db)) << other;
    // HEX shows each byte of "t", so a lost or changed NUL is seen, which printed text might hide.
    EXPECT_EQ(rows(h, "SELECT id, HEX(t), v, s FROM cols ORDER BY id", other),
              rows(h, "SELECT id, HEX(t), v, s FROM cols ORDER BY id", db));
    // The expressions are the table's own: a new row is computed.
    exec(h, "INSERT INTO cols (id, l) VALUES (10, 'z')", other);
    // With id 10 and l 'z', "v" is 10 * 2 = 20 and "s" is the prefix joined to z. The four
    // backslashes in the C++ definition are two in SQL, which are one in the stored value.
    EXPECT_EQ(rows(h, "SELECT v, s FROM cols WHERE id = 10", other), "20|it's \\ z\n");
  };

  const std::string script = dumped(h, db, {"cols", "lat"});
  // The source has NULs in column "t", so the script must have written them in another form. find
  // looks through the whole string and does not stop at a NUL.
  EXPECT_EQ(script.find('\0'), std::string::npos);
  const auto r = dv::test::mariadb_client(maria, copy, script);
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << script;
  compare(copy);

  // The same handle serves as source and target; the database names alone tell the two sides
  // apart.
  auto s = sync_tables(m_, sink_, SyncRequest{h, db, h, synced, {"cols", "lat"}, {}});
  ASSERT_TRUE(s) << s.error();
  for (const auto& t : s->tables) EXPECT_FALSE(t.error) << t.table << ": " << t.error.value_or("");
  // Three rows of "cols" and two of "lat".
  EXPECT_EQ(s->total_inserted, 5u);
  compare(synced);
  for (const auto& d : {db, copy, synced}) exec(h, "DROP DATABASE `" + d + "`");
}

// PostgreSQL's generated columns keep their expressions and get no values,
// defaults written with casts or as expressions stay as they were, and a
// negative zero stays negative (a bare -0 is the integer 0), in a dump
// reloaded by psql.
TEST_F(Servers, PostgresqlDumpKeepsGeneratedColumnsDefaultsAndNegativeZero) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const auto admin = open(pg);
  const std::string db = "dv_x_pggen_" + tag_, copy = db + "_copy";
  fresh_postgres_databases(admin, {db, copy});
  // PostgreSQL binds a session to one database, so the source and the copy need handles of their
  // own beside the admin one, which makes and drops them.
  const auto h = open_database(pg, db);
  exec(h,
       "CREATE TABLE g (id INT PRIMARY KEY, d DOUBLE PRECISION, f REAL, a INT, "
       "twice INT GENERATED ALWAYS AS (a * 2) STORED, label TEXT GENERATED ALWAYS AS ('it''s ' || a::text) STORED, "
       "n NUMERIC(12,2) DEFAULT NULL, z NUMERIC DEFAULT 0::numeric, due TIMESTAMP DEFAULT now() + interval '1 day')");
  // Row 2 leaves "a" NULL, which makes both generated columns NULL as well. Row 3 adds NaN, which
  // has no bare numeric literal.
  exec(h, "INSERT INTO g (id, d, f, a) VALUES (1, '-0', '-0', 3), (2, 0, 0, NULL), (3, -1.5, 'NaN', -4)");
  const std::string script = dumped(h, db, {"g"});
  const auto r = dv::test::psql_client(pg, copy, script);
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << script;
  const auto c = open_database(pg, copy);
  const std::string values = "SELECT id, d::text, f::text, a, twice, label FROM g ORDER BY id";
  // The casts to text let PostgreSQL write the floats itself, sign of zero included, before rows()
  // renders them.
  EXPECT_EQ(rows(c, values), rows(h, values));
  // Equality of both sides would also hold if the source had lost its signs. The first six
  // characters, "1|-0|-", show the minus of "d" and the beginning of the one of "f".
  EXPECT_EQ(rows(c, values).substr(0, 6), "1|-0|-");
  const std::string definition =
      "SELECT column_name, is_generated, generation_expression, column_default FROM information_schema.columns "
      "WHERE table_name = 'g' ORDER BY ordinal_position";
  // Defaults and expressions are compared as the server reports them, so the copy must have been
  // given expressions of the same meaning, not their results.
  EXPECT_EQ(rows(c, definition), rows(h, definition));
  exec(c, "INSERT INTO g (id, a) VALUES (9, 10)");
  // The copy computes the new row itself: 10 * 2 = 20, and the label joins the prefix and 10.
  EXPECT_EQ(rows(c, "SELECT twice, label FROM g WHERE id = 9"), "20|it's 10\n");
  (void)m_.disconnect(h);
  (void)m_.disconnect(c);
  // Both handles on these databases are closed above, because PostgreSQL will not drop a database
  // in use.
  for (const auto& d : {db, copy}) exec(admin, "DROP DATABASE IF EXISTS \"" + d + "\"");
}

// One PostgreSQL source leaves by two roads, a script replayed by psql and a direct copy into a
// SQLite file. Ids, defaults and the foreign key are probed at the end of each.
TEST_F(Servers, PostgresqlDumpReloadsWithPsqlAndSyncsIntoSqlite) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const auto admin = open(pg);
  const std::string db = "dv_x_pgdump_" + tag_, copy = db + "_copy";
  fresh_postgres_databases(admin, {db, copy});
  const auto h = open_database(pg, db);
  // The parent's ids come from an identity and the child's from a SERIAL sequence. Rows with given
  // ids move neither, so the source's own counters still stand at their start, and copying their
  // state would make the next insert collide. The copy's counters have to follow the highest ids,
  // 6 and 8.
  for (const char* sql : {
           "CREATE TABLE parent (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name VARCHAR(40) NOT NULL "
           "DEFAULT 'it''s', flag BOOLEAN, data BYTEA, at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
           "CREATE TABLE child (id SERIAL PRIMARY KEY, parent_id INT REFERENCES parent (id) ON DELETE CASCADE, "
           "note TEXT)",
           "INSERT INTO parent (id, name, flag, data) VALUES (1, 'a''b\\c', TRUE, '\\x00ab'), (4, 'ünï', NULL, ''), "
           "(6, 'x', FALSE, NULL)",
           "INSERT INTO child (id, parent_id, note) VALUES (2, 1, 'two\nlines'), (8, 4, NULL)",
           "CREATE VIEW v AS SELECT p.name, c.note FROM parent p JOIN child c ON c.parent_id = p.id",
       }) {
    exec(h, sql);
  }
  dump::DumpSelection lists;
  // Child first again, so the foreign key cannot be written along with a table whose target does
  // not exist yet.
  lists.tables = {"child", "parent"};
  lists.views = {"v"};
  dump::PlainScript script;
  auto done = dump::write_sql_dump(m_, h, db, lists, dump::DumpOptions{}, sink_, script);
  ASSERT_TRUE(done) << done.error();
  const auto r = dv::test::psql_client(pg, copy, script.text());
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << script.text();
  const auto c = open_database(pg, copy);
  // The bytes are compared as hex, which keeps NULL apart from an empty value here. The time is
  // checked for presence only.
  const std::string compare =
      "SELECT id, name, flag, encode(data, 'hex'), at IS NOT NULL FROM parent ORDER BY id";
  EXPECT_EQ(rows(c, compare), rows(h, compare));
  EXPECT_EQ(rows(c, "SELECT * FROM v ORDER BY 1"), rows(h, "SELECT * FROM v ORDER BY 1"));
  // The source names no constraint, so this is the name PostgreSQL gave it. The script must carry
  // it over together with ON DELETE CASCADE.
  EXPECT_EQ(keys(c, copy, "child"), std::vector<std::string>{"child_parent_id_fkey(parent_id)->parent(id) CASCADE/NO ACTION"});
  // Identities moved past the copied ids.
  exec(c, "INSERT INTO parent (flag) VALUES (TRUE)");
  // Parent 7 is the row inserted just before, so this works only if that row got the id after 6.
  exec(c, "INSERT INTO child (parent_id) VALUES (7)");
  // 6 + 1 and 8 + 1. The cross join repeats rows, which does not change a maximum.
  EXPECT_EQ(rows(c, "SELECT max(p.id), max(c.id) FROM parent p, child c"), "7|9\n");

  // PostgreSQL into a SQLite file.
  SessionConfig lite;
  lite.name = "lite";
  lite.db_type = EngineKind::Sqlite;
  lite.database = "/tmp/dv_x_lite_" + tag_ + ".db";
  // A file left by an earlier run would bring its tables along, so it goes before the connection
  // opens.
  std::remove(lite.database->c_str());
  const auto l = open(lite);
  // "main" is SQLite's own name for the database file a connection was opened on.
  auto synced = sync_tables(m_, sink_, SyncRequest{h, db, l, "main", {"parent", "child"}, {}});
  ASSERT_TRUE(synced) << synced.error();
  for (const auto& t : synced->tables) EXPECT_FALSE(t.error) << t.table << ": " << t.error.value_or("");
  // Three parent rows and two child rows.
  EXPECT_EQ(synced->total_inserted, 5u);
  // SQLite's hex() gives an empty string for NULL as well as for an empty blob, so rows 4 and 6
  // end alike and this line does not tell the two apart. The booleans arrive as 1 and 0.
  EXPECT_EQ(rows(l, "SELECT id, name, flag, hex(data) FROM parent ORDER BY id"),
            "1|a'b\\c|1|00AB\n4|ünï|NULL|\n6|x|0|\n");
  exec(l, "INSERT INTO parent (flag) VALUES (1)");
  // The highest id is 7, one past the copied 6, and that row's name is the default, so the default
  // reached SQLite too.
  EXPECT_EQ(rows(l, "SELECT max(id), (SELECT name FROM parent WHERE id = (SELECT max(id) FROM parent)) FROM parent"),
            "7|it's\n");
  // SQLite names the key itself; the rule came along and the key holds.
  EXPECT_EQ(keys(l, "main", "child"), std::vector<std::string>{"fk_child_0(parent_id)->parent(id) CASCADE/NO ACTION"});
  // SQLite enforces foreign keys only on connections where that is switched on, so the refusal
  // proves both the key and the setting of this connection.
  EXPECT_FALSE(m_.execute(l, "INSERT INTO child (parent_id) VALUES (999)", std::nullopt));
  (void)m_.disconnect(l);
  // The file is removed once its connection is closed.
  std::remove(lite.database->c_str());
  (void)m_.disconnect(h);
  (void)m_.disconnect(c);
  for (const auto& d : {db, copy}) exec(admin, "DROP DATABASE IF EXISTS \"" + d + "\"");
}

// PostgreSQL's times with digits after the second reach MariaDB, which
// would refuse the source's own type text, with those digits kept (six
// where PostgreSQL writes none); zoned times arrive as their UTC instant.
TEST_F(Servers, PostgresqlFractionalTimesSyncIntoMariadb) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto src = open(pg);
  const auto dst = open(maria);
  // The same name serves as the table on PostgreSQL and as the database on MariaDB.
  const std::string table = "dv_x_times_" + tag_, db = "dv_x_times_" + tag_;
  exec(src, "DROP TABLE IF EXISTS " + table);
  exec(src, "CREATE TABLE " + table +
                 " (id INT PRIMARY KEY, at TIMESTAMP(3), plain TIMESTAMP(0), tm TIME(6), us TIMESTAMP, "
                 "zoned TIMESTAMPTZ, zoned_time TIMETZ)");
  // The zoned value 05:04:05.250001 at +02 is 03:04:05.250001 in UTC, which is what the target
  // must show. Row 2 sends a NULL through each of the time types.
  exec(src, "INSERT INTO " + table + " VALUES (1, '2024-01-02 03:04:05.678', '2024-01-02 03:04:05', "
            "'01:02:03.456789', '2024-01-02 03:04:05.123456', '2024-01-02 05:04:05.250001+02', '01:02:03.500001+00'), "
            "(2, NULL, NULL, NULL, NULL, NULL, NULL)");
  exec(dst, "DROP DATABASE IF EXISTS `" + db + "`");
  exec(dst, "CREATE DATABASE `" + db + "`");
  // The source database comes from the profile, so the PostgreSQL profile must name one.
  auto r = sync_tables(m_, sink_, SyncRequest{src, *pg.database, dst, db, {table}, {}});
  ASSERT_TRUE(r) << r.error();
  // The size is asserted first because the next line reads element 0.
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_FALSE(r->tables[0].error) << r->tables[0].error.value_or("");
  // The digits differ by column: three for TIMESTAMP(3), none for TIMESTAMP(0), six for the
  // TIMESTAMP declared without a number.
  EXPECT_EQ(rows(dst, "SELECT id, at, plain, tm, us, zoned, zoned_time FROM `" + table + "` ORDER BY id", db),
            "1|2024-01-02 03:04:05.678|2024-01-02 03:04:05|01:02:03.456789|2024-01-02 03:04:05.123456|"
            "2024-01-02 03:04:05.250001|01:02:03.500001\n2|NULL|NULL|NULL|NULL|NULL|NULL\n");
  exec(src, "DROP TABLE " + table);
  exec(dst, "DROP DATABASE `" + db + "`");
}

// Column defaults of the usual kinds come back from MariaDB through
// PostgreSQL (the table created on each way) as MariaDB reported them
// first; a table made in psql, with PostgreSQL's casts, now() and
// booleans, reaches MariaDB with the same defaults; an expression MariaDB
// would not read refuses its table, naming the column, and creates nothing.
TEST_F(Servers, ColumnDefaultsSurviveMariadbToPostgresqlAndBack) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto my = open(maria);
  const auto ph = open(pg);
  const std::string table = "dv_x_dflt_" + tag_, db = table, back = table + "_back";
  const std::string made = "dv_x_pgdflt_" + tag_, expression = "dv_x_pgexpr_" + tag_;
  // The source database and the one the table comes back to are both on MariaDB, so the same query
  // can be put to each.
  for (const auto& d : {db, back}) {
    exec(my, "DROP DATABASE IF EXISTS `" + d + "`");
    exec(my, "CREATE DATABASE `" + d + "` CHARACTER SET utf8mb4");
  }
  for (const auto& t : {table, made, expression}) exec(ph, "DROP TABLE IF EXISTS " + t);
  // Pairs that are easily mixed up stand side by side: the word 'NULL' and a real NULL default, an
  // empty string and no default at all, a TINYINT(1) default of 1 and one of 0.
  exec(my,
       "CREATE TABLE `" + table +
           "` (id INT PRIMARY KEY, amount DECIMAL(12,2) DEFAULT 0.00, cost DECIMAL(12,2), "
           "price DECIMAL(12,2) NOT NULL DEFAULT -1.50, n INT DEFAULT -1, big BIGINT DEFAULT 42, "
           "ratio DOUBLE DEFAULT 1.5, name VARCHAR(40) DEFAULT 'it''s', "
           "word VARCHAR(10) DEFAULT 'NULL', blank VARCHAR(10) NOT NULL DEFAULT '', note TEXT DEFAULT 'a\\\\b', "
           "nil VARCHAR(10) DEFAULT NULL, plain INT, flag TINYINT(1) NOT NULL DEFAULT 1, unset TINYINT(1) DEFAULT 0, "
           "day DATE DEFAULT '2020-01-01', at DATETIME(6) DEFAULT current_timestamp(6))",
       db);
  // MariaDB reports DEFAULT NULL as the text NULL and a column without a default as a real NULL.
  // Both print alike, so the IS NULL column is selected to keep them apart.
  const std::string defaults =
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT IS NULL, COLUMN_DEFAULT FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ";
  // This adds the ORDER BY as well as the quotes, so it has to come last in a query.
  const auto quoted = [](const std::string& t) { return "'" + t + "' ORDER BY ORDINAL_POSITION"; };
  // On failure the lambda records it and returns an empty list. The loops below then do nothing,
  // and the later assertion on the size stops the test before an element is read.
  const auto synced = [&](const ConnectionHandle& from, const std::string& from_db, const ConnectionHandle& to,
                          const std::string& to_db, std::vector<std::string> tables) {
    auto r = sync_tables(m_, sink_, SyncRequest{from, from_db, to, to_db, std::move(tables), {}});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? r->tables : std::vector<SyncTableResult>{};
  };
  // The two copies depend on each other: the second reads the PostgreSQL table that the first
  // created.
  for (const auto& t : synced(my, db, ph, *pg.database, {table})) EXPECT_FALSE(t.error) << t.error.value_or("");
  for (const auto& t : synced(ph, *pg.database, my, back, {table})) EXPECT_FALSE(t.error) << t.error.value_or("");
  EXPECT_EQ(rows(my, defaults + quoted(table), back), rows(my, defaults + quoted(table), db));
  // A row that takes every default gets the same values.
  const std::string taken =
      "SELECT id, amount, cost, price, n, big, ratio, name, word, blank, note, nil, plain, flag, unset, day, "
      "at IS NOT NULL FROM `" + table + "`";
  // Only the id is given, so each other column takes its default, in the source and in the
  // returned table alike.
  for (const auto& d : {db, back}) exec(my, "INSERT INTO `" + table + "` (id) VALUES (1)", d);
  EXPECT_EQ(rows(my, taken, back), rows(my, taken, db));
  // The equality above would hold even if both sides were wrong, so the values are spelled out
  // once. The empty field between two bars is the empty default of "blank", and the last 1 says
  // that a time was filled in.
  EXPECT_EQ(rows(my, taken, db), "1|0.00|NULL|-1.50|-1|42|1.500000|it's|NULL||a\\b|NULL|NULL|1|0|2020-01-01|1\n");

  // The tables are made through psql, so the casts and now() reach the server exactly as written
  // here.
  const auto loaded = dv::test::psql_client(
      pg, *pg.database,
      "CREATE TABLE " + made +
          " (id int PRIMARY KEY, amount numeric(12,2) DEFAULT 0.00, price numeric(12,2) DEFAULT '-1.50', "
          "n integer DEFAULT -1, z numeric(10,0) DEFAULT 0::numeric, name varchar(40) DEFAULT "
          "'it''s'::character varying, nil varchar(10) DEFAULT NULL, note text DEFAULT 'a\\b', "
          "flag boolean NOT NULL DEFAULT true, unset boolean DEFAULT false, day date DEFAULT '2020-01-01'::date, "
          "at timestamp DEFAULT now(), at3 timestamp(3) DEFAULT CURRENT_TIMESTAMP);\n"
          "CREATE TABLE " + expression + " (id int PRIMARY KEY, due timestamp DEFAULT now() + interval '1 day');\n");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  // Both tables go in one call: the refusal of the second must be told in its own result and must
  // not spoil the first.
  const auto tables = synced(ph, *pg.database, my, back, {made, expression});
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_FALSE(tables[0].error) << tables[0].error.value_or("");
  // A plain PostgreSQL timestamp holds six digits, so now() becomes current_timestamp(6), while
  // timestamp(3) gives (3). For "id" the flag is 1, no default; for "nil" it is 0, the text NULL.
  EXPECT_EQ(rows(my, "SELECT COLUMN_NAME, COLUMN_DEFAULT IS NULL, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + quoted(made),
                 back),
            "id|1|NULL\namount|0|0.00\nprice|0|-1.50\nn|0|-1\nz|0|0\nname|0|'it''s'\nnil|0|NULL\n"
            "note|0|'a\\\\b'\nflag|0|1\nunset|0|0\nday|0|'2020-01-01'\nat|0|current_timestamp(6)\n"
            "at3|0|current_timestamp(3)\n");
  // The message names table and column and quotes the expression as PostgreSQL reports it, with
  // the cast '1 day'::interval, not as it was typed above.
  EXPECT_EQ(tables[1].error.value_or(""), "Varsayılan değer hedef sunucuda yazılamaz: " + expression +
                                                ".due DEFAULT (now() + '1 day'::interval)");
  // The refusal must come before the table is created, so the target may hold no table of that
  // name.
  EXPECT_EQ(rows(my, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                     "TABLE_NAME = '" + expression + "'",
                 back),
            "0\n");
  for (const auto& t : {table, made, expression}) exec(ph, "DROP TABLE " + t);
  for (const auto& d : {db, back}) exec(my, "DROP DATABASE `" + d + "`");
}

// Into MariaDB a batch may still be committing while the next is written:
// a sync and an import refused at row 301 (batches of 100), and an import
// whose row 301 cannot be read, tell the three batches committed before it, in their progress and in what they say went
// in, and keep only those; unrefused, every batch is told by the end.
TEST_F(Servers, MariadbJobsTellTheBatchesCommittedBeforeARefusal) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto src = open(pg);
  const auto dst = open(maria);
  const std::string table = "dv_x_jobs_" + tag_, db = "dv_x_jobs_" + tag_;
  exec(src, "DROP TABLE IF EXISTS " + table);
  exec(src, "CREATE TABLE " + table + " (id INT PRIMARY KEY, name TEXT)");
  // Row 301 is the first of the fourth batch, and the other names fit into five characters.
  exec(src, "INSERT INTO " + table + " SELECT n, CASE WHEN n = 301 THEN 'too long' ELSE 'r' || n END "
            "FROM generate_series(1, 450) n");
  exec(dst, "DROP DATABASE IF EXISTS `" + db + "`");
  exec(dst, "CREATE DATABASE `" + db + "`");
  // InnoDB is asked for because the refused batch has to be rolled back, which needs a
  // transactional engine. VARCHAR(5) is what refuses the long name.
  exec(dst, "CREATE TABLE `" + table + "` (id INT PRIMARY KEY, name VARCHAR(5)) ENGINE=InnoDB", db);
  // MariaDB gives error 1406 only in a strict SQL mode; otherwise it would shorten the value and
  // go on. The "row 1" counts within the statement, not within the source table.
  const std::string refusal = "Sorgu çalıştırılamadı: 1406 (22001): Data too long for column 'name' at row 1";
  using Counts = std::vector<std::uint64_t>;

  SyncOptions o;
  // The target made above must be used as it is, for a table created from the source's TEXT column
  // would not have the limit of five.
  o.create_tables = false;
  o.batch_size = 100;
  auto r = sync_tables(m_, sink_, SyncRequest{src, *pg.database, dst, db, {table}, o});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->tables[0].error.value_or(""), refusal);
  // Three batches of 100. The refusal in the fourth may not hide the third, which can still be
  // committing when it happens.
  EXPECT_EQ(r->tables[0].inserted, 300u);
  EXPECT_EQ(processed("sync-progress"), (Counts{100, 200, 300}));
  // A count and a maximum of 300 together show that ids 1 to 300 are there and that nothing of the
  // fourth batch stayed.
  EXPECT_EQ(rows(dst, "SELECT COUNT(*), MAX(id) FROM `" + table + "`", db), "300|300\n");

  auto import = [&](const std::string& text) { return import_text(dst, db, table, "`" + table + "`", text); };
  std::string text = csv_with_a_long_name();
  auto refused = import(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Satır 302: " + refusal + "; 300 satır eklendi");
  EXPECT_EQ(processed("csv-import-progress"), (Counts{100, 200, 300}));
  EXPECT_EQ(rows(dst, "SELECT COUNT(*), MAX(id) FROM `" + table + "`", db), "300|300\n");

  // A field the reading refuses stops the import alike, after the batch
  // still committing.
  text.replace(text.find("301,too long"), 12, "x301,r301");
  auto unread = import(text);
  ASSERT_FALSE(unread);
  // The server has no part in this error: "x301" cannot be read as an integer. The count of 300
  // must still include the batch under way when reading stopped.
  EXPECT_EQ(unread.error(), "Satır 302 kolon \"id\": \"x301\" tamsayıya çevrilemedi; 300 satır eklendi");
  EXPECT_EQ(processed("csv-import-progress"), (Counts{100, 200, 300}));

  // Puts the bad id right, so the row becomes "301,r301" and nothing in the text is left to
  // refuse.
  text.replace(text.find("x301"), 4, "301");
  auto imported = import(text);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->inserted, 450u);
  // 450 rows make four full batches and one of 50.
  EXPECT_EQ(imported->batched, 5u);
  // The last number is the total, not a multiple of 100, so the partial batch is told as well.
  EXPECT_EQ(processed("csv-import-progress"), (Counts{100, 200, 300, 400, 450}));
  EXPECT_EQ(rows(dst, "SELECT COUNT(*) FROM `" + table + "`", db), "450\n");
  exec(src, "DROP TABLE " + table);
  exec(dst, "DROP DATABASE `" + db + "`");
}

// Into PostgreSQL a batch goes in while the one before still goes in or
// commits, and into SQLite the next batch is read meanwhile: an import
// refused at row 301 (batches of 100) fails with the text the row meets
// alone, tells the three batches before it and keeps only those;
// unrefused, every batch is told by the end.
TEST_F(Servers, PostgresqlAndSqliteImportsTellTheBatchesCommittedBeforeARefusedRow) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  SessionConfig lite;
  lite.name = "lite";
  lite.db_type = EngineKind::Sqlite;
  lite.database = testing::TempDir() + "dv_x_import_" + tag_ + ".db";
  std::remove(lite.database->c_str());
  const std::string table = "dv_x_import_" + tag_;
  struct Case {
    SessionConfig profile;
    std::string database;
    // SQLite does not enforce the length in a type such as varchar(5), so its column needs a CHECK
    // to refuse the eight characters PostgreSQL refuses by type.
    std::string name_column;
  };
  const Case cases[] = {
      {pg, *pg.database, "name varchar(5)"},
      {lite, "main", "name TEXT CHECK (length(name) <= 5)"},
  };
  using Counts = std::vector<std::uint64_t>;
  // Both engines go through the same steps, and the name of the database in the trace tells which
  // one failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    const auto h = open(c.profile);
    // Double quotes mark a name in both PostgreSQL and SQLite, so one quoted form serves both
    // cases.
    const std::string quoted = "\"" + table + "\"";
    exec(h, "DROP TABLE IF EXISTS " + quoted, c.database);
    exec(h, "CREATE TABLE " + quoted + " (id INTEGER PRIMARY KEY, " + c.name_column + ")", c.database);
    const dv::db::DataChange long_name{"insert", {}, {{"id", dv::db::CellValue{std::int64_t{301}}},
                                                      {"name", dv::db::CellValue{std::string("too long")}}}};
    // The bad row is sent by itself first to learn the engine's own words for the refusal. It is
    // refused, so the table stays empty and the text can be expected below without being written
    // out for each engine.
    auto alone = m_.apply_data_changes(h, c.database, table, {long_name});
    ASSERT_FALSE(alone);

    std::string text = csv_with_a_long_name();
    auto refused = import_text(h, c.database, table, quoted, text);
    ASSERT_FALSE(refused);
    // The import must report the text that the row met alone, and not an error about the batch it
    // was sent in.
    EXPECT_EQ(refused.error(), "Satır 302: " + alone.error().message() + "; 300 satır eklendi");
    EXPECT_EQ(processed("csv-import-progress"), (Counts{100, 200, 300}));
    EXPECT_EQ(rows(h, "SELECT COUNT(*), MAX(id) FROM " + quoted, c.database), "300|300\n");

    // The 12 characters of "301,too long" are replaced by a row that fits, so the same file now
    // goes in whole.
    text.replace(text.find("301,too long"), 12, "301,r301");
    auto imported = import_text(h, c.database, table, quoted, text);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->inserted, 450u);
    EXPECT_EQ(imported->batched, 5u);
    EXPECT_EQ(processed("csv-import-progress"), (Counts{100, 200, 300, 400, 450}));
    EXPECT_EQ(rows(h, "SELECT COUNT(*) FROM " + quoted, c.database), "450\n");
    exec(h, "DROP TABLE " + quoted, c.database);
  }
  std::remove(lite.database->c_str());
}

// Mixed-case MariaDB tables into PostgreSQL, as the diagram's migration
// copies them: with names lower-cased the rows go into the lower-cased
// tables and columns (made by the migration's DDL, or here), and without,
// into tables of the source's own names; every row arrives either way.
TEST_F(Servers, MixedCaseTablesArriveWholeWithAndWithoutLowerCasedNames) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  maria.database.reset();
  const auto src = open(maria);
  const auto admin = open(pg);
  const std::string db = "dv_x_case_" + tag_;
  exec(src, "DROP DATABASE IF EXISTS `" + db + "`");
  exec(src, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  // Album comes before Track, whose foreign key refers to it. Row 12 of Track has no price and row
  // 13 no album, so a count of one column can differ from the count of rows.
  for (const char* sql : {
           "CREATE TABLE Album (AlbumId INT PRIMARY KEY, Title VARCHAR(60) NOT NULL, ArtistName VARCHAR(60))",
           "CREATE TABLE Track (TrackId INT PRIMARY KEY, AlbumId INT, Name VARCHAR(60), UnitPrice DECIMAL(6,2), "
           "KEY IX_Album (AlbumId), CONSTRAINT FK_Track_Album FOREIGN KEY (AlbumId) REFERENCES Album (AlbumId))",
           "CREATE TABLE genre_İ (GenreId INT PRIMARY KEY, Ad VARCHAR(20))",
           "INSERT INTO Album VALUES (1, 'İlk', 'A'), (2, 'Second', NULL), (3, 'Üç', 'C')",
           "INSERT INTO Track VALUES (10, 1, 'a', 0.99), (11, 1, 'b', 1.29), (12, 3, NULL, NULL), (13, NULL, 'd', 0)",
           "INSERT INTO genre_İ VALUES (1, 'Rock'), (2, 'Caz')",
       })
    exec(src, sql, db);
  // The last name ends in a dotted capital İ, whose lower-case form is an i followed by a
  // combining dot. Lower-casing that knows ASCII alone would miss the table made by hand under
  // that name.
  const std::vector<std::string> tables = {"Album", "Track", "genre_İ"};
  using Counts = std::vector<std::pair<std::string, std::string>>;  // a query of the target, its answer
  struct Case {
    const char* what;
    bool lower_case;
    bool create;
    // Filled only where create is false; the copy then has to find these tables by their
    // lower-cased names.
    std::vector<std::string> precreate;  // the migration's tables, made before the copy
    // COUNT of a column skips NULLs, so COUNT(unitprice) is 3 although Track has four rows. It
    // shows that values, and not just rows, reached the renamed columns.
    Counts counts;
  } cases[] = {
      {"lower-cased tables made first, as the migration does", true, false,
       {"CREATE TABLE album (albumid integer NOT NULL, title varchar(60) NOT NULL, artistname varchar(60), "
        "PRIMARY KEY (albumid))",
        "CREATE TABLE track (trackid integer NOT NULL, albumid integer, name varchar(60), unitprice numeric(6,2), "
        "PRIMARY KEY (trackid))",
        "CREATE TABLE \"genre_i̇\" (genreid integer NOT NULL, ad varchar(20), PRIMARY KEY (genreid))"},
       {{"SELECT COUNT(*) FROM album", "3\n"},
        {"SELECT COUNT(*) FROM track", "4\n"},
        {"SELECT COUNT(*) FROM \"genre_i̇\"", "2\n"}}},
      {"lower-cased tables made by the copy", true, true, {},
       {{"SELECT COUNT(*) FROM album", "3\n"},
        {"SELECT COUNT(title) FROM album WHERE albumid = 3 AND title = 'Üç'", "1\n"},
        {"SELECT COUNT(unitprice) FROM track", "3\n"},
        {"SELECT COUNT(*) FROM \"genre_i̇\"", "2\n"}}},
      {"the source's own names", false, true, {},
       {{"SELECT COUNT(*) FROM \"Album\"", "3\n"},
        {"SELECT COUNT(\"Title\") FROM \"Album\" WHERE \"AlbumId\" = 3", "1\n"},
        {"SELECT COUNT(\"UnitPrice\") FROM \"Track\"", "3\n"},
        {"SELECT COUNT(*) FROM \"genre_İ\"", "2\n"}}},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    // The index gives each case a database of its own, so tables of one naming cannot be taken for
    // those of another.
    const std::string target = db + "_" + std::to_string(k);
    fresh_postgres_databases(admin, {target});
    const auto dst = open_database(pg, target);
    for (const auto& sql : c.precreate) exec(dst, sql, target);
    SyncOptions o;
    o.create_tables = c.create;
    o.lower_case_names = c.lower_case;
    // Batches of two split the three albums into two batches, so the mapping of names must hold
    // beyond the first one.
    o.batch_size = 2;
    auto r = sync_tables(m_, sink_, SyncRequest{src, db, dst, target, tables, o});
    ASSERT_TRUE(r) << r.error();
    for (const auto& t : r->tables) EXPECT_EQ(t.error.value_or(""), "") << t.table;
    // Three albums, four tracks and two genres.
    EXPECT_EQ(r->total_inserted, 9u);
    for (const auto& [sql, answer] : c.counts) EXPECT_EQ(rows(dst, sql, target), answer) << sql;
    (void)m_.disconnect(dst);
    // The handle on the target is closed on the line before, as PostgreSQL would otherwise refuse
    // the drop.
    exec(admin, "DROP DATABASE \"" + target + "\"");
  }
  exec(src, "DROP DATABASE `" + db + "`");
}

// Databases of their own on the main Firebird server, made and dropped by
// isql-fb.
class FirebirdDump : public Servers {
 protected:
  void SetUp() override {
    DV_PROFILE(fb, EngineKind::Interbase, "DV_FIREBIRD");
    DV_SERVER_VALUE(dir, "DV_FIREBIRD_DIR");
    // The values are kept in members because fb and dir are local to SetUp, while the helpers need
    // them later.
    fb_ = fb;
    dir_ = dir;
  }
  std::string path(const std::string& name) const { return dir_ + "/main/data/" + name + "_" + tag_ + ".fdb"; }
  // Firebird's form for a remote database, host/port:file. The port is read without a check, so
  // the profile must set one.
  std::string url(const std::string& file) const { return fb_.host + "/" + std::to_string(*fb_.port) + ":" + file; }
  dv::test::ProcessResult isql(const std::vector<std::string>& args, const std::string& input) {
    return dv::test::isql_client(fb_, dir_ + "/main", args, input);
  }
  void create_database(const std::string& file) {
    // CREATE DATABASE fails if the file exists, so one left over is deleted first. This works on
    // the file directly, so the server's data directory must be reachable from the test.
    std::remove(file.c_str());
    const auto r = isql({}, "CREATE DATABASE '" + url(file) + "' DEFAULT CHARACTER SET UTF8;\n");
    // An assertion in a helper leaves just the helper. The test goes on, and its next step fails
    // on the missing database.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // Firebird will not drop a database that others are attached to, so the handles on it must be
  // closed before this is called.
  void drop_database(const std::string& file) {
    const auto r = isql({url(file)}, "DROP DATABASE;\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // The profile is copied, so host, port and login stay the same and only the file differs.
  ConnectionHandle open_file(const std::string& file) {
    SessionConfig p = fb_;
    p.database = file;
    return open(p);
  }

  SessionConfig fb_;
  std::string dir_;
};

// Child before parent, an identity, defaults, every cell kind with an empty
// blob and a negative zero, a view, a procedure and a trigger: the dump
// reloads through isql into an empty database with equal rows and working
// objects, with comments, and without them in a transaction.
TEST_F(FirebirdDump, ReloadsWithIsql) {
  const std::string src = path("dv_x_fbdump");
  create_database(src);
  const auto h = open_file(src);
  // Parent 6 is inserted after parent 7, so the last row written does not have the highest id; a
  // counter set from the last row would give 7 again. The trigger is made after the rows, so child
  // 9 keeps its NULL note, which a script creating the trigger too early would turn into 'auto'.
  for (const char* sql : {
           "CREATE TABLE parent (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name VARCHAR(40) DEFAULT "
           "'it''s' NOT NULL, flag BOOLEAN, score DOUBLE PRECISION, amount NUMERIC(10,2), data BLOB, "
           "note BLOB SUB_TYPE TEXT, made TIMESTAMP, d DATE)",
           "CREATE TABLE child (id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER, note VARCHAR(20), "
           "CONSTRAINT fk_child_parent FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE)",
           "INSERT INTO parent (id, name, flag, score, amount, data, note, made, d) VALUES (1, 'a''b\\c', TRUE, 1.5, "
           "12.34, x'00AB', 'two\nlines', '2024-01-02 03:04:05.5', '2024-01-02')",
           "INSERT INTO parent (id, name, flag, score, amount, data, note) VALUES (5, 'ünï', FALSE, -0.25, -1, x'', "
           "'--;/*')",
           "INSERT INTO parent (id, name) VALUES (7, 'x')",
           "INSERT INTO parent (id, name, score) VALUES (6, 'z', -0e0)",  // stays negative
           "INSERT INTO child (id, parent_id, note) VALUES (3, 1, 'c1')",
           "INSERT INTO child (id, parent_id, note) VALUES (9, 5, NULL)",
           "CREATE VIEW v AS SELECT p.name, c.note FROM parent p JOIN child c ON c.parent_id = p.id",
           "CREATE PROCEDURE bump (n INTEGER) AS BEGIN UPDATE parent SET score = score + :n; END",
           "CREATE TRIGGER trg FOR child BEFORE INSERT AS BEGIN NEW.note = COALESCE(NEW.note, 'auto'); END",
       }) {
    exec(h, sql);
  }
  dump::DumpSelection lists;
  // The names were created without quotes, so Firebird stores them in upper case and they must be
  // asked for that way.
  lists.tables = {"CHILD", "PARENT"};
  lists.views = {"V"};
  lists.routines = {{"BUMP", "procedure"}};
  lists.triggers = {"TRG"};
  const std::string parent_rows =
      "SELECT id, name, flag, score, amount, data, note, made, d FROM parent ORDER BY id";
  // The length tells an empty blob, 0, from a missing one, NULL, and the comparison with x'00AB'
  // checks the bytes in the server.
  const std::string blobs = "SELECT id, OCTET_LENGTH(data), data = x'00AB' FROM parent ORDER BY id";
  for (bool comments : {true, false}) {
    SCOPED_TRACE(comments ? "comments" : "no comments, a transaction");
    dump::DumpOptions o;
    o.add_comments = comments;
    // Set opposite to the comments, so two passes cover both values of both options.
    o.use_transaction = !comments;
    dump::PlainScript script;
    // The database name is empty because a Firebird connection is already tied to its one file.
    auto done = dump::write_sql_dump(m_, h, "", lists, o, sink_, script);
    ASSERT_TRUE(done) << done.error();
    const std::string copy = path(comments ? "dv_x_fbdump_c" : "dv_x_fbdump_n");
    create_database(copy);
    const auto r = isql({url(copy)}, script.text());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << "\n" << script.text();
    const auto c = open_file(copy);
    EXPECT_EQ(rows(c, parent_rows), rows(h, parent_rows));
    EXPECT_EQ(rows(c, blobs), rows(h, blobs));
    EXPECT_EQ(rows(c, "SELECT id, parent_id, note FROM child ORDER BY id"),
              rows(h, "SELECT id, parent_id, note FROM child ORDER BY id"));
    EXPECT_EQ(rows(c, "SELECT * FROM v ORDER BY 1, 2"), rows(h, "SELECT * FROM v ORDER BY 1, 2"));
    // Firebird names its default rule RESTRICT and takes only NO ACTION.
    EXPECT_EQ(keys(h, "", "CHILD"), std::vector<std::string>{"FK_CHILD_PARENT(PARENT_ID)->PARENT(ID) CASCADE/RESTRICT"});
    EXPECT_EQ(keys(c, "", "CHILD"), std::vector<std::string>{"FK_CHILD_PARENT(PARENT_ID)->PARENT(ID) CASCADE/NO ACTION"});
    // The procedure, the trigger and the identity work in the copy.
    exec(c, "EXECUTE PROCEDURE bump(1)");
    // The score of row 1 was 1.5, and the call adds 1. This comes after the comparisons, since it
    // changes each row that has a score.
    EXPECT_EQ(rows(c, "SELECT score FROM parent WHERE id = 1"), "2.500000\n");
    exec(c, "INSERT INTO child (id, parent_id) VALUES (11, 7)");
    EXPECT_EQ(rows(c, "SELECT note FROM child WHERE id = 11"), "auto\n");
    exec(c, "INSERT INTO parent (flag) VALUES (TRUE)");
    // Only rows 1 and 8 have a true flag, so the maximum id is the new row's, one past 7, and
    // "it's", sorting after "a'b\c", is its default name.
    EXPECT_EQ(rows(c, "SELECT MAX(id), MAX(name) FROM parent WHERE flag"), "8|it's\n");
    EXPECT_FALSE(m_.execute(c, "INSERT INTO child (id, parent_id) VALUES (12, 999)", std::nullopt));
    (void)m_.disconnect(c);
    // The copy's handle is closed first, and the source stays open for the next pass.
    drop_database(copy);
  }
  (void)m_.disconnect(h);
  drop_database(src);
}

}  // namespace
}  // namespace dv::sync
