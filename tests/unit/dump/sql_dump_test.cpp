// SQL dumps of SQLite files, reloaded by the sqlite3 shell into an empty
// file and compared; other families' texts through the recording engine
// over a SQLite file (its catalogue answers, their statements are written).
#include <gtest/gtest.h>

#include "db/json_out.h"
#include "dump/sql_dump.h"
#include "support/process.h"
#include "support/recorded_sqlite.h"

namespace dv::dump {
namespace {

using dv::db::EngineKind;

// Each test has the sqlite3 shell write a database file under dir_, opens that file through m_ as
// whatever engine kind it wants to imitate, and checks the text that write_sql_dump() leaves in a
// PlainScript. Progress events gather in sink_ across calls, so a test that counts them clears the
// list first.
class SqlDump : public dv::test::RecordedSqliteTest {
 protected:
  dv::db::ConnectionHandle open(EngineKind kind, const std::string& file) {
    return RecordedSqliteTest::open(file, kind);
  }
  // Feeds sql to the shell and returns what it prints. With -bail the shell stops at the first
  // failing statement and exits non-zero, so a script that breaks halfway fails here instead of
  // loading in part. The check is an EXPECT, so the test goes on and the caller still gets the
  // output.
  std::string sqlite3(const std::string& file, const std::string& sql) {
    const auto r = dv::test::run_process({"sqlite3", "-batch", "-bail", (dir_.path() / file).string()}, sql);
    EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << sql;
    return r.out;
  }
  // A failed dump is recorded but does not end the test; the caller then gets whatever text had
  // reached the script.
  std::string dump(const dv::db::ConnectionHandle& h, const DumpSelection& lists, const DumpOptions& o = {}) {
    PlainScript script;
    auto r = write_sql_dump(m_, h, "main", lists, o, sink_, script);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return script.text();
  }
};

// The values are picked to break careless quoting: doubled quotes, a backslash, a line break
// inside a text, empty text and empty blob beside NULL, and a note made of comment and statement
// marks. child refers to parent before parent exists, which SQLite accepts. The trigger comes
// after the rows, so the inserts leave the scores alone; a dump that created it before the rows
// would turn parent 1's score of 1.5 into 2.5.
constexpr const char* kFixture = R"(
CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INT REFERENCES parent (id), note TEXT);
CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'it''s', score REAL, flag BOOLEAN,
                     data BLOB);
INSERT INTO parent VALUES (1, 'it''s \ x', 1.5, 1, x'00AB'), (2, 'two
lines', -0.1, 0, x''), (3, 'ünï', NULL, NULL, NULL), (4, '', 1e300, 1, x'FF');
INSERT INTO child (parent_id, note) VALUES (1, 'a'), (2, NULL), (4, '--;/*');
CREATE VIEW v AS SELECT p.name, c.note FROM parent p JOIN child c ON c.parent_id = p.id;
CREATE TRIGGER trg AFTER INSERT ON child BEGIN UPDATE parent SET score = score + 1 WHERE id = NEW.parent_id; END;
)";

// quote() keeps NULL, empty text and empty blob apart, which the shell's plain output would not.
// Each query is ordered so that two files with the same content print the same text. sqlite_master
// is compared by type and name, not by the wording of the definitions.
constexpr const char* kCompare =
    "SELECT quote(id), quote(name), quote(score), quote(flag), quote(data), typeof(data) FROM parent ORDER BY id;"
    "SELECT * FROM child ORDER BY id; SELECT * FROM v ORDER BY 1, 2;"
    "SELECT type, name FROM sqlite_master ORDER BY name;";

TEST_F(SqlDump, SqliteFixtureReloadsIntoAnEmptyFile) {
  install(EngineKind::Sqlite);
  sqlite3("src.db", kFixture);
  const auto h = open(EngineKind::Sqlite, "src.db");
  DumpSelection lists;
  lists.tables = {"child", "parent"};
  lists.views = {"v"};
  lists.triggers = {"trg"};
  for (bool comments : {true, false}) {
    // Without this the second pass would find eight events instead of four.
    sink_.events.clear();
    DumpOptions o;
    o.add_comments = comments;
    const std::string script = dump(h, lists, o);
    // Each pass loads into a file of its own; otherwise the second would meet the tables left by
    // the first.
    const std::string file = comments ? "with.db" : "without.db";
    sqlite3(file, script);
    EXPECT_EQ(sqlite3(file, kCompare), sqlite3("src.db", kCompare)) << script;
    // Loaded over itself, the drops make room again.
    sqlite3(file, script);
    // Still three rows: had the tables stayed in place, the copied ids 1 to 3 would have collided
    // with the ones already there.
    EXPECT_EQ(sqlite3(file, "SELECT count(*) FROM child;"), "3\n");
    EXPECT_EQ(script.starts_with("-- dravolin"), comments) << script;
    // One event for each listed object: two tables, one view and one trigger.
    ASSERT_EQ(sink_.events.size(), 4u);
    const char* labels[] = {"child", "parent", "view: v", "trigger: trg"};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(sink_.events[i].name, "dump-progress");
      // The payloads are compared as text, so the order of the keys counts too, and index runs
      // from 1 to 4, not from 0.
      EXPECT_EQ(sink_.events[i].payload.dump(),
                nlohmann::ordered_json({{"table", labels[i]}, {"index", i + 1}, {"total", 4}}).dump());
    }
  }
  // The id left out after the reload continues past the copied ones.
  sqlite3("with.db", "INSERT INTO child (parent_id) VALUES (3);");
  // The copied rows hold ids 1 to 3, so the next one given out must be 4.
  EXPECT_EQ(sqlite3("with.db", "SELECT max(id) FROM child;"), "4\n");
}

// Values the script once lost or could not hold: a NUL inside a text (the
// shell ends a statement there), a negative zero (a bare -0 is the integer
// 0); and generated columns, which keep their expressions and get no
// values of their own.
TEST_F(SqlDump, SqliteNulNegativeZeroAndGeneratedColumnsReload) {
  install(EngineKind::Sqlite);
  // Row 2 puts the NUL between a CR and an LF, row 3 is nothing but a NUL, and row 4 holds a
  // number below the normal double range. The last generated column has a quote inside its name,
  // so the name must be escaped as well as the values.
  sqlite3("src.db",
          "CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, t TEXT, z, v INT GENERATED ALWAYS AS (a * 2) VIRTUAL, "
          "s TEXT AS ('x(' || t || ')') STORED, \"n\"\"q\" AS (-a));"
          "INSERT INTO g (id, a, t, z) VALUES (1, 3, 'a' || char(0) || 'b', -0.0), "
          "(2, NULL, char(13) || char(0) || char(10), 0.25), (3, -4, char(0), -1.5), (4, 5, 'plain', -1e-320);");
  const auto h = open(EngineKind::Sqlite, "src.db");
  DumpSelection lists;
  lists.tables = {"g"};
  const std::string script = dump(h, lists);
  EXPECT_EQ(script.find('\0'), std::string::npos);
  // The column list leaves out v, s and n"q, since SQLite refuses values for generated columns.
  // The exponent in -0e0 makes it a real, which keeps the sign.
  EXPECT_NE(
      script.find("INSERT INTO \"g\" (\"id\", \"a\", \"t\", \"z\") VALUES\n  (1, 3, 'a' || char(0) || 'b', -0e0),"),
      std::string::npos)
      << script;
  sqlite3("copy.db", script);
  const std::string compare =
      "SELECT id, a, hex(t), typeof(t), quote(z), atan2(z, -1), v, hex(s), \"n\"\"q\" FROM g ORDER BY id;"
      "SELECT name, type, hidden FROM pragma_table_xinfo('g');";
  EXPECT_EQ(sqlite3("copy.db", compare), sqlite3("src.db", compare)) << script;
  // The expressions are the table's own: a new row is computed.
  sqlite3("copy.db", "INSERT INTO g (id, a, t) VALUES (9, 10, 'n');");
  // With a = 10 and t = 'n' the expressions give 10 * 2 = 20, x(n) and -10. Had the dump turned
  // them into plain columns, these would be empty.
  EXPECT_EQ(sqlite3("copy.db", "SELECT v, s, \"n\"\"q\" FROM g WHERE id = 9;"), "20|x(n)|-10\n");
}

TEST_F(SqlDump, StatementsBatchesAndContent) {
  auto& engine = install(EngineKind::Sqlite);
  // 601 rows is one more than a round number of hundreds, so with the default batch of 250 the
  // last statement is only partly filled. The second table has a line break in its name for the
  // heading check further down.
  sqlite3("src.db",
          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
          "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 601) "
          "INSERT INTO t SELECT i, 'r' || i FROM s;"
          "CREATE TABLE \"odd\nname\" (a INT);");
  const auto h = open(EngineKind::Sqlite, "src.db");
  DumpSelection lists;
  lists.tables = {"t"};
  std::string s = dump(h, lists);
  std::size_t statements = 0;
  for (std::size_t at = s.find("INSERT INTO"); at != std::string::npos; at = s.find("INSERT INTO", at + 1)) ++statements;
  // 601 rows at 250 each make batches of 250, 250 and 101.
  EXPECT_EQ(statements, 3u);
  // The batch border: row 250 closes its statement with a semicolon and row 251 opens the next one
  // with the full column list.
  EXPECT_NE(s.find("  (250, 'r250');\nINSERT INTO \"t\" (\"id\", \"v\") VALUES\n  (251, 'r251'),\n"), std::string::npos);
  EXPECT_NE(s.find("  (601, 'r601');\n"), std::string::npos);

  DumpOptions one;
  // A batch size of 0 is taken as one row per statement, not as no limit and not as no rows.
  one.insert_batch_size = 0;
  one.line_ending = "\r\n";
  one.add_comments = false;
  one.drop_table = false;
  s = dump(h, lists, one);
  // With comments and drops both off, nothing comes before the CREATE TABLE, and the chosen line
  // ending is used inside the statement as well as between statements.
  EXPECT_TRUE(s.starts_with("CREATE TABLE IF NOT EXISTS \"t\" (\r\n")) << s.substr(0, 80);
  EXPECT_NE(s.find("INSERT INTO \"t\" (\"id\", \"v\") VALUES\r\n  (1, 'r1');\r\nINSERT INTO"), std::string::npos);

  DumpOptions structure;
  structure.content = DumpContent::StructureOnly;
  // The pages recorded by the earlier dumps must go first, or the check below could not show that
  // a structure-only dump reads no rows.
  engine.pages.clear();
  s = dump(h, lists, structure);
  EXPECT_TRUE(engine.pages.empty());
  EXPECT_EQ(s.find("INSERT"), std::string::npos);

  DumpOptions data;
  data.content = DumpContent::DataOnly;
  // An empty table and a view under DataOnly: neither has a row to write, so only comments remain.
  lists.tables = {"odd\nname"};
  lists.views = {"v"};
  sink_.events.clear();
  s = dump(h, lists, data);
  // The line break in the name becomes a space. Left as it is, the second half of the name would
  // start a line outside the comment and be run as SQL.
  EXPECT_EQ(s, "-- dravolin SQL dökümü (Korimba döküm düzeninde)\n-- 2 nesne aktarılıyor\n-- Tablo yapısı: odd name\n");
  ASSERT_EQ(sink_.events.size(), 1u);
  // The view counts in the total of 2 although a data-only dump passes over it without an event of
  // its own.
  EXPECT_EQ(sink_.events[0].payload["total"], 2);

  // With nothing chosen in the selection the result has no tables, even though t is named in the
  // first argument.
  EXPECT_EQ(dump_lists({"t"}, DumpSelection{}).tables.size(), 0u);
  PlainScript script;
  // A table that does not exist reads as a definition without columns:
  // no CREATE TABLE with nothing in it is written.
  DumpSelection missing;
  // The existing table comes first, so the call must fail even after it has begun with a good one.
  missing.tables = {"t", "missing"};
  auto none = write_sql_dump(m_, h, "main", missing, {}, sink_, script);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Kaynak tablo tanımı alınamadı: tablo bulunamadı ya da kolonu yok");
  dv::db::ConnectionHandle gone;
  // A handle whose session id is not known comes back as an error that names the id.
  gone.session_id = "nope";
  auto r = write_sql_dump(m_, gone, "main", lists, {}, sink_, script);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Oturum bulunamadı: nope");
}

TEST_F(SqlDump, OptionsReadFromJson) {
  // An empty object is valid and gives the defaults, which the dumps above rely on when they pass
  // no options.
  auto o = dv::json::read_json<DumpOptions>(nlohmann::ordered_json::object());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->content, DumpContent::StructureAndData);
  EXPECT_TRUE(o->drop_table);
  EXPECT_TRUE(o->add_comments);
  EXPECT_FALSE(o->use_transaction);
  EXPECT_EQ(o->insert_batch_size, 250u);
  // An unknown content word is refused rather than replaced by the default.
  EXPECT_FALSE(dv::json::read_json<DumpOptions>(nlohmann::ordered_json{{"content", "everything"}}));
  auto sel = dv::json::read_json<DumpSelection>(
      nlohmann::ordered_json{{"routines", {{{"name", "p"}, {"routineType", "PROCEDURE"}}}}});
  ASSERT_TRUE(sel) << sel.error();
  EXPECT_EQ(sel->routines[0].routine_type, "PROCEDURE");
  // routineType has no default: a routine without it is refused, since the drop statement needs to
  // know what kind it drops.
  EXPECT_FALSE(dv::json::read_json<DumpSelection>(nlohmann::ordered_json{{"routines", {{{"name", "p"}}}}}));
  JsonStringScript json;
  json.put("a\"b\n");
  json.put("ç");
  // Two puts give one JSON string with a single pair of quotes around it. Quote and line feed are
  // escaped, while ç stays as its UTF-8 bytes. finish() is called on a moved object, so the script
  // is used up afterwards.
  EXPECT_EQ(std::move(json).finish(), "\"a\\\"b\\nç\"");
}

// The script grows in blocks: small and large pieces, across block ends and
// larger than any block, come out whole and in order, also once told to
// expect more text (too little, or enough for the rest), and a cleared
// script keeps nothing of what came before.
TEST(JsonScript, PiecesAcrossBlocksComeOutAsOneString) {
  // The first three sizes add up to exactly 256 KiB before escaping: 1 + 262142 + 1. The others
  // range from a few bytes to 3 MiB, about 4.7 MB in all.
  const std::size_t sizes[] = {1, (256u << 10) - 2, 1, 3u << 20, 7, 5, 300u << 10, (1u << 20) + 9};
  std::string whole;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string piece(sizes[i], static_cast<char>('a' + i));
    // The first byte goes round a quote, a line feed, a byte that is not valid UTF-8 and a
    // backslash, so pieces also begin with characters that need special handling.
    piece[0] = "\"\n\xff\\"[i % 4];
    // ş takes two bytes and replaces two bytes, so the piece keeps its length. The loop below cuts
    // whole by sizes and depends on that.
    if (piece.size() > 8) piece.replace(piece.size() - 3, 2, "ş");
    whole += piece;
  }
  // The reference is the same text escaped in a single call.
  std::string expected;
  dv::db::json_out::string(expected, whole);
  // 0 stands for no hint at all, 300 KiB falls short of the rest, and the last value is more than
  // the unescaped text needs.
  for (const std::size_t expect : {std::size_t{0}, std::size_t{300} << 10, whole.size() + 40}) {
    JsonStringScript json;
    json.put("dropped");
    json.clear();
    for (std::size_t i = 0, at = 0; i < std::size(sizes); at += sizes[i++]) {
      json.put(std::string_view(whole).substr(at, sizes[i]));
      // The hint is given when the script already holds the first piece, so that piece must
      // survive it.
      if (i == 0 && expect) json.expect(expect);
    }
    const std::string got = std::move(json).finish();
    ASSERT_EQ(got.size(), expected.size()) << expect;
    // Compared with EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(got == expected) << expect;
  }
}

}  // namespace
}  // namespace dv::dump

namespace dv::dump {
namespace {

// SQL Server and Firebird texts, the catalogue read from a SQLite file.
TEST_F(SqlDump, SqlServerAndFirebirdTexts) {
  // child is listed first but refers to parent, so the foreign key can only be added after both
  // tables exist. The expected texts put it in an ALTER TABLE after the last table.
  constexpr const char* fixture =
      "CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INT REFERENCES parent (id) ON DELETE "
      "CASCADE, note TEXT DEFAULT 'x');"
      "CREATE TABLE parent (id INTEGER PRIMARY KEY, data BLOB);"
      "INSERT INTO parent VALUES (1, x''), (2, x'AB');"
      "INSERT INTO child (parent_id, note) VALUES (1, 'it''s'), (2, NULL);";
  sqlite3("src.db", fixture);
  DumpSelection lists;
  lists.tables = {"child", "parent"};
  // The file has no view v. Its failure is written into the script as a comment line, even with
  // comments switched off, and the dump goes on with the routine and the trigger.
  lists.views = {"v"};
  lists.routines = {{"p", "PROCEDURE"}};
  lists.triggers = {"trg"};
  DumpOptions o;
  o.add_comments = false;
  struct Case {
    EngineKind kind;
    std::string text;
  };
  // SQL Server takes explicit ids only while IDENTITY_INSERT is on, and allows that for one table
  // at a time, so it is switched off before the next table. CREATE PROCEDURE and CREATE TRIGGER
  // must open their batch, hence the GO before each. Column types stay as the SQLite catalogue
  // gives them.
  const Case cases[] = {
      {EngineKind::Mssql, R"(DROP TABLE IF EXISTS [child];
DROP TABLE IF EXISTS [parent];
IF OBJECT_ID(N'[child]', N'U') IS NULL CREATE TABLE [child] (
  [id] INTEGER IDENTITY(1,1),
  [parent_id] INT,
  [note] TEXT DEFAULT N'x',
  PRIMARY KEY ([id])
);
SET IDENTITY_INSERT [child] ON;
INSERT INTO [child] ([id], [parent_id], [note]) VALUES
  (1, 1, N'it''s'),
  (2, 2, NULL);
SET IDENTITY_INSERT [child] OFF;
IF OBJECT_ID(N'[parent]', N'U') IS NULL CREATE TABLE [parent] (
  [id] INTEGER IDENTITY(1,1),
  [data] BLOB,
  PRIMARY KEY ([id])
);
SET IDENTITY_INSERT [parent] ON;
INSERT INTO [parent] ([id], [data]) VALUES
  (1, 0x),
  (2, 0xAB);
SET IDENTITY_INSERT [parent] OFF;
ALTER TABLE [child] ADD CONSTRAINT [fk_parent] FOREIGN KEY ([parent_id]) REFERENCES [parent] ([id]) ON DELETE CASCADE;

-- HATA: `v` görünümünün DDL tanımı okunamadı: `v` görünümünün DDL tanımı okunamadı
DROP PROCEDURE IF EXISTS [p];
GO
CREATE PROCEDURE p AS BEGIN SELECT 1; END;
GO
DROP TRIGGER IF EXISTS [trg];
GO
CREATE TRIGGER trg ON child AFTER INSERT AS BEGIN SELECT 1; END;
GO
)"},
      // Firebird 3: RECREATE, one row per INSERT, no IF EXISTS drops, the
      // rows committed before the identity is restarted past the copied
      // ids, bodies between SET TERM.
      {EngineKind::Interbase, R"(RECREATE TABLE "child" (
  "id" INTEGER GENERATED BY DEFAULT AS IDENTITY,
  "parent_id" INT,
  "note" TEXT DEFAULT 'x',
  PRIMARY KEY ("id")
);
INSERT INTO "child" ("id", "parent_id", "note") VALUES
  (1, 1, 'it''s');
INSERT INTO "child" ("id", "parent_id", "note") VALUES
  (2, 2, NULL);
COMMIT;
ALTER TABLE "child" ALTER COLUMN "id" RESTART WITH 2;
RECREATE TABLE "parent" (
  "id" INTEGER GENERATED BY DEFAULT AS IDENTITY,
  "data" BLOB,
  PRIMARY KEY ("id")
);
INSERT INTO "parent" ("id", "data") VALUES
  (1, x'');
INSERT INTO "parent" ("id", "data") VALUES
  (2, x'AB');
COMMIT;
ALTER TABLE "parent" ALTER COLUMN "id" RESTART WITH 2;
ALTER TABLE "child" ADD CONSTRAINT "fk_parent" FOREIGN KEY ("parent_id") REFERENCES "parent" ("id") ON DELETE CASCADE;

-- HATA: `v` görünümünün DDL tanımı okunamadı: `v` görünümünün DDL tanımı okunamadı
SET TERM ^ ;
CREATE PROCEDURE p AS BEGIN SELECT 1; END^
SET TERM ; ^
SET TERM ^ ;
CREATE TRIGGER trg ON child AFTER INSERT AS BEGIN SELECT 1; END^
SET TERM ; ^
)"},
  };
  for (const auto& c : cases) {
    auto& engine = install(c.kind);
    // One body ends with a semicolon and the other does not. Both must come out with exactly one
    // terminator: a semicolon before GO, or ^ between the SET TERM lines.
    engine.routines = {{"p", "PROCEDURE", "CREATE PROCEDURE p AS BEGIN SELECT 1; END;"},
                       {"trg", "trigger", "CREATE TRIGGER trg ON child AFTER INSERT AS BEGIN SELECT 1; END"}};
    const auto h = open(c.kind, "src.db");
    auto child = m_.get_table_def(h, "main", "child");
    ASSERT_TRUE(child);
    // The key in the SQLite file has no name, so the definition read from it gets one here for the
    // ALTER TABLE to use. The update rule is left empty, and no ON UPDATE clause appears.
    child->foreign_keys = {{"fk_parent", {"parent_id"}, "parent", {"id"}, "CASCADE", std::nullopt}};
    engine.tables = {*child};
    EXPECT_EQ(dump(h, lists, o), c.text);
  }
  // A transaction opens and closes the script.
  o.use_transaction = true;
  // Without rows there is no COMMIT after the inserts, so the one at the end of the script can
  // only be the transaction's.
  o.content = DumpContent::StructureOnly;
  // Nothing is installed here: both kinds were installed by the loop above, so this part has to
  // stay after it.
  const auto h = open(EngineKind::Mssql, "src.db");
  const std::string s = dump(h, DumpSelection{{"parent"}, {}, {}, {}, {}}, o);
  EXPECT_TRUE(s.starts_with("BEGIN TRANSACTION;\nDROP TABLE IF EXISTS [parent];\n")) << s;
  EXPECT_TRUE(s.ends_with(");\nCOMMIT;\n")) << s;
  const auto fb = open(EngineKind::Interbase, "src.db");
  const std::string isql = dump(fb, DumpSelection{{"parent"}, {}, {}, {}, {}}, o);
  // Firebird's script opens with SET TRANSACTION where SQL Server's has BEGIN TRANSACTION.
  EXPECT_TRUE(isql.starts_with("SET TRANSACTION;\nRECREATE TABLE \"parent\"")) << isql;
  EXPECT_TRUE(isql.ends_with(");\nCOMMIT;\n")) << isql;
}

}  // namespace
}  // namespace dv::dump
