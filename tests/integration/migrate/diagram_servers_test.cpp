// Diagrams on the real servers: a script run on MariaDB and loaded back,
// the loader on awkward names and types, and a diagram applied to MariaDB
// and PostgreSQL through the apply engine.
#include <gtest/gtest.h>

#include "integration/exchange/servers_fixture.h"
#include "migrate/diagram_ddl.h"
#include "migrate/diagram_loader.h"
#include "migrate/diagram_schema.h"
#include "support/apply_events.h"
#include "support/recording_engine.h"

namespace {

namespace mg = dv::migrate;
using dv::profiles::EngineKind;

// Builds diagram models in memory, turns them into real tables and checks what the servers'
// catalogues then show. A model reaches a server in two ways: as a script from
// generate_diagram_ddl run by the mariadb client, or through apply_diagram_model, which reports
// its progress to a RecordingSink. The way back is load_mysql_diagram_model, and two tests feed
// its result in again to show that a loaded diagram is still usable. The databases and tables have
// fixed names and are dropped first, so two runs must not share a server at the same time.
mg::ColumnModel col(std::string id, std::string name, std::string type, std::optional<std::string> length,
                    bool nullable = false) {
  mg::ColumnModel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.type = std::move(type);
  c.length = std::move(length);
  c.nullable = nullable;
  return c;
}

// Regions with a composite key, and lines whose two-column key references it.
mg::DiagramModel regions(const std::string& database) {
  // Keys and indexes refer to tables and columns by id ("ta", "a1") and not by name, so every id
  // used below must belong to a column or table of this model.
  mg::DiagramModel m;
  m.engine = "mysql";
  m.database = database;
  m.charset = "utf8mb4";
  m.collation = "utf8mb4_turkish_ci";
  mg::TableModel a;
  a.id = "ta";
  a.name = "region";
  a.comment = "bölge";
  a.columns = {col("a1", "country", "CHAR", "2"), col("a2", "code", "INT", std::nullopt),
               col("a3", "state", "ENUM", "'Açık','kapalı'", true)};
  // This is region.code. The column line.code that references it is made unsigned too, because
  // InnoDB refuses a foreign key between integers of different signedness.
  a.columns[1].is_unsigned = true;
  // A default is SQL text, so a string value carries its own quotes.
  a.columns[2].default_value = "'Açık'";
  a.columns[2].comment = "it's";
  // Each index column is a column id, a part left empty here, and a flag for descending order. The
  // unique index lists state before country, against the table's order, so column order has to be
  // carried over.
  a.indexes = {{"i1", "PRIMARY", "PRIMARY", {{"a1", {}, false}, {"a2", {}, false}}},
               {"i2", "u_state", "UNIQUE", {{"a3", {}, false}, {"a1", {}, false}}}};
  mg::TableModel b;
  b.id = "tb";
  b.name = "line";
  b.engine = "InnoDB";
  b.columns = {col("b1", "id", "BIGINT", std::nullopt), col("b2", "country", "CHAR", "2"),
               col("b3", "code", "INT", std::nullopt), col("b4", "price", "DECIMAL", "10,2", true)};
  b.columns[0].auto_increment = true;
  b.columns[2].is_unsigned = true;
  // The index by_region covers the foreign key's columns in the same order, which InnoDB needs on
  // the referencing side.
  b.indexes = {{"j1", "PRIMARY", "PRIMARY", {{"b1", {}, false}}}, {"j2", "by_region", "INDEX", {{"b2", {}, false}, {"b3", {}, false}}}};
  // The two id lists pair up by position: country with country, code with code. CASCADE is the
  // rule for delete and RESTRICT the one for update.
  b.foreign_keys = {{"f1", "fk_region", {"b2", "b3"}, "ta", {"a1", "a2"}, "CASCADE", "RESTRICT"}};
  // A table in another character set than the model's.
  mg::TableModel n;
  n.id = "tn";
  n.name = "note";
  n.collation = "latin1_swedish_ci";
  n.charset = "latin1";
  n.columns = {col("n1", "text", "VARCHAR", "20", true)};
  // The order matters to callers: the PostgreSQL test reaches note as tables[2].
  m.tables = {a, b, n};
  return m;
}

class DiagramServers : public dv::test::ManagerTest {};

TEST_F(DiagramServers, TheScriptRunsOnMariadbAndLoadsBack) {
  DV_PROFILE(p, EngineKind::Mysql, "DV_MARIADB");
  const auto h = open(p);
  const std::string db = "dv_mg_roundtrip";
  // A run that stops at an ASSERT never gets to the drops at the end, so leftovers are cleared
  // here.
  exec(h, "DROP DATABASE IF EXISTS " + db);
  exec(h, "CREATE DATABASE " + db);
  const std::string script = mg::generate_diagram_ddl(regions(db));
  const auto ran = dv::test::mariadb_client(p, db, script);
  ASSERT_EQ(ran.exit_code, 0) << ran.err << "\n" << script;

  auto m = mg::load_mysql_diagram_model(m_, h, db);
  ASSERT_TRUE(m) << m.error();
  // The checks below index the table list directly, so a wrong count has to end the test at once.
  ASSERT_EQ(m->tables.size(), 3u);
  // Name order: line, note, then region.
  const auto& line = m->tables[0];
  const auto& note = m->tables[1];
  const auto& region = m->tables[2];
  EXPECT_EQ(line.name, "line");
  EXPECT_EQ(line.position.x, 40.0);
  // Tables are laid out in a row: the first stands at x 40 and the third two steps of 320 further
  // on, at 680, with y still 40.
  EXPECT_EQ(region.position.x, 680.0);
  EXPECT_EQ(region.position.y, 40.0);
  EXPECT_EQ(region.comment, "");  // the script writes no table comment
  EXPECT_EQ(region.charset, "utf8mb4");
  EXPECT_EQ(line.collation, "utf8mb4_turkish_ci");
  EXPECT_EQ(note.collation, "latin1_swedish_ci");
  EXPECT_EQ(note.charset, "latin1");
  ASSERT_EQ(region.columns.size(), 3u);
  EXPECT_EQ(region.columns[2].type, "ENUM");
  // The length of an ENUM is its whole value list, quotes and non-ASCII letters included.
  EXPECT_EQ(region.columns[2].length, "'Açık','kapalı'");
  EXPECT_EQ(region.columns[2].comment, "it's");
  EXPECT_TRUE(region.columns[1].is_unsigned);
  EXPECT_TRUE(line.columns[0].auto_increment);
  EXPECT_EQ(line.columns[3].length, "10,2");
  // Returns a pointer into the loaded table, valid as long as m is, or null when no index has that
  // name. Callers assert on null before reading through it.
  auto index_named = [](const mg::TableModel& t, const std::string& name) -> const mg::IndexModel* {
    for (const auto& i : t.indexes)
      if (i.name == name) return &i;
    return nullptr;
  };
  const auto* pk = index_named(region, "PRIMARY");
  ASSERT_NE(pk, nullptr);
  EXPECT_EQ(pk->kind, "PRIMARY");
  ASSERT_EQ(pk->columns.size(), 2u);
  // Ids are compared with those of the loaded columns; the a1 and a2 of the original model are not
  // expected to come back.
  EXPECT_EQ(pk->columns[0].column_id, region.columns[0].id);
  EXPECT_EQ(pk->columns[1].column_id, region.columns[1].id);
  ASSERT_NE(index_named(region, "u_state"), nullptr);
  EXPECT_EQ(index_named(region, "u_state")->kind, "UNIQUE");
  ASSERT_EQ(line.foreign_keys.size(), 1u);
  const auto& fk = line.foreign_keys[0];
  EXPECT_EQ(fk.name, "fk_region");
  // The order of the ids is part of the check, since it decides which column references which.
  EXPECT_EQ(fk.column_ids, (std::vector<std::string>{line.columns[1].id, line.columns[2].id}));
  EXPECT_EQ(fk.ref_table_id, region.id);
  EXPECT_EQ(fk.ref_column_ids, (std::vector<std::string>{region.columns[0].id, region.columns[1].id}));
  EXPECT_EQ(fk.on_delete, "CASCADE");
  EXPECT_EQ(fk.on_update, "RESTRICT");

  // The loaded diagram's own script runs too, in a fresh database.
  exec(h, "DROP DATABASE IF EXISTS dv_mg_roundtrip2");
  exec(h, "CREATE DATABASE dv_mg_roundtrip2");
  // The second script comes from the loaded model, so anything the loader read in a form the
  // generator cannot write would show up as a client error.
  const auto again = dv::test::mariadb_client(p, "dv_mg_roundtrip2", mg::generate_diagram_ddl(*m));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  exec(h, "DROP DATABASE dv_mg_roundtrip2");
  exec(h, "DROP DATABASE " + db);
}

TEST_F(DiagramServers, TheLoaderOnAViewAParenthesisedEnumAndAQuotedName) {
  DV_PROFILE(p, EngineKind::Mysql, "DV_MARIADB");
  const auto h = open(p);
  // The C++ literal ends in one real backslash. Together with the quote it breaks any query that
  // puts the name into a string literal without escaping it.
  const std::string db = "o'brien\\";
  exec(h, "DROP DATABASE IF EXISTS `o'brien\\`");
  exec(h, "CREATE DATABASE `o'brien\\`");
  // The value 'x(1)' contains parentheses, so the loader cannot end the value list at the first
  // closing one.
  exec(h, "CREATE TABLE t (id INT PRIMARY KEY, k ENUM('x(1)','y') NOT NULL, d DATETIME(6) NULL)", db);
  exec(h, "CREATE VIEW v AS SELECT id FROM t", db);
  auto m = mg::load_mysql_diagram_model(m_, h, db);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->database, db);
  // The view v is in the same database but must not be loaded as a table.
  ASSERT_EQ(m->tables.size(), 1u);
  const auto& t = m->tables[0];
  EXPECT_EQ(t.columns[1].length, "'x(1)','y'");
  EXPECT_FALSE(t.columns[1].nullable);
  EXPECT_TRUE(t.columns[2].nullable);
  // For a DATETIME the length is the number of fraction digits.
  EXPECT_EQ(t.columns[2].length, "6");
  exec(h, "DROP DATABASE `o'brien\\`");
  // An unknown database is the server's refusal; a closed session its error.
  auto none = mg::load_mysql_diagram_model(m_, h, "dv_mg_no_such_db");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().rfind("Sorgu çalıştırılamadı: ", 0), 0u) << none.error();
  // A handle with an unknown session id never reaches the server; the error names the id.
  dv::db::ConnectionHandle gone;
  gone.session_id = "nope";
  EXPECT_EQ(mg::load_mysql_diagram_model(m_, gone, "x").error(), "Oturum bulunamadı: nope");
}

TEST_F(DiagramServers, ADiagramAppliedToMariadbAndPostgres) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const auto mh = open(maria);
  exec(mh, "DROP DATABASE IF EXISTS dv_mg_apply");
  exec(mh, "CREATE DATABASE dv_mg_apply");
  auto model = regions("dv_mg_apply");
  dv::test::RecordingSink events;
  // The last argument holds the apply options; nullopt leaves the choice to the engine.
  auto report = mg::apply_diagram_model(events, m_, mh, std::string("dv_mg_apply"), model, std::nullopt);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->success);
  EXPECT_FALSE(events.events.empty());
  for (const auto& line : dv::test::progress_lines(events)) EXPECT_EQ(line.find(" !"), std::string::npos) << line;
  auto loaded = mg::load_mysql_diagram_model(m_, mh, "dv_mg_apply");
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->tables.size(), 3u);
  // The loader returns tables in name order, so index 0 is line, the only table with a foreign
  // key.
  EXPECT_EQ(loaded->tables[0].foreign_keys.size(), 1u);
  exec(mh, "DROP DATABASE dv_mg_apply");

  const auto ph = open(pg);
  // One statement drops all three, so PostgreSQL accepts it although line references region. The
  // tables sit in the profile's own database, not in one made for the test, hence the long prefix.
  exec(ph, "DROP TABLE IF EXISTS dv_mg_apply_line, dv_mg_apply_region, dv_mg_apply_note");
  model.engine = "PostgreSQL";
  for (auto& t : model.tables) {
    // Storage engine, character set and collation are MySQL table options and are cleared before
    // the model goes to PostgreSQL.
    t.engine.reset();
    t.charset.reset();
    t.collation.reset();
    for (auto& c : t.columns) {
      // PostgreSQL has no inline ENUM type. Ten characters are enough for both values and for the
      // default 'Açık'.
      if (c.type == "ENUM") c.type = "VARCHAR", c.length = "10";
      // BIGSERIAL brings its own sequence, so the auto-increment flag is cleared along with the
      // change of type.
      if (c.auto_increment) c.type = "BIGSERIAL", c.auto_increment = false;
      // PostgreSQL has no unsigned integers. Clearing the flag on every column also keeps both
      // sides of the foreign key alike.
      c.is_unsigned = false;
    }
    t.name = "dv_mg_apply_" + t.name;
  }
  // Two keys named "PRIMARY", as MySQL names them all, on a server where
  // constraint names are the schema's.
  model.tables[2].indexes = {{"k1", "PRIMARY", "PRIMARY", {{"n1", {}, false}}}};
  // The column was nullable in the shared model, and a primary key column cannot be.
  model.tables[2].columns[0].nullable = false;
  dv::test::RecordingSink pg_events;
  // No database is named, so the session's own is used. The options arrive as JSON text.
  auto pg_report = mg::apply_diagram_model(pg_events, m_, ph, std::nullopt, model, std::string(R"({"mode":"transaction"})"));
  ASSERT_TRUE(pg_report) << pg_report.error();
  EXPECT_TRUE(pg_report->success) << (pg_report->error ? pg_report->error->raw_message : "");
  EXPECT_FALSE(pg_events.events.empty());
  auto keys = m_.run_query(ph,
                           "SELECT conname FROM pg_constraint WHERE contype = 'p' AND conrelid::regclass::text LIKE "
                           "'dv_mg_apply_%' ORDER BY 1",
                           std::nullopt);
  ASSERT_TRUE(keys) << keys.error().message();
  ASSERT_EQ(keys->rows.size(), 3u);
  // The names are built from the table and not from "PRIMARY": dv_mg_apply_line becomes
  // PK_DvMgApplyLine. Three keys called PRIMARY would clash, as each needs an index name unique in
  // its schema.
  EXPECT_EQ(keys->rows[0][0], dv::db::CellValue{std::string("PK_DvMgApplyLine")});
  EXPECT_EQ(keys->rows[1][0], dv::db::CellValue{std::string("PK_DvMgApplyNote")});
  EXPECT_EQ(keys->rows[2][0], dv::db::CellValue{std::string("PK_DvMgApplyRegion")});
  exec(ph, "DROP TABLE dv_mg_apply_line, dv_mg_apply_region, dv_mg_apply_note");

  // Options are read untrimmed: an empty text is a reading error.
  auto empty = mg::apply_diagram_model(events, m_, mh, std::nullopt, model, std::string());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().rfind("Apply seçenekleri okunamadı: EOF while parsing a value", 0), 0u) << empty.error();
}

// Each kind of index a diagram holds, on each kind of column it keys, applies
// on MariaDB as the catalog then shows it; loaded back, the diagram keeps
// the kind and applies again.
TEST_F(DiagramServers, EveryIndexKindAppliesOnMariadbAndAgainWhenLoadedBack) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  const auto mh = open(maria);
  // One row per kind: how the diagram spells it, whether the column is descending, which column it
  // keys, what the catalogue must show and which kind the loader must return.
  struct Case {
    const char* kind;
    bool desc;
    const char* column;
    const char* catalog;  // NON_UNIQUE|INDEX_TYPE|COLLATION
    const char* loaded;
  };
  // Kinds are accepted in any of the letter cases shown, and come back in capitals. BTREE and HASH
  // both return as INDEX; InnoDB builds a HASH request as a BTREE, so the catalogue shows no
  // difference.
  const Case cases[] = {
      {"UNIQUE", true, "n", "0|BTREE|D", "UNIQUE"},     {"Unique", false, "n", "0|BTREE|A", "UNIQUE"},
      {"INDEX", true, "n", "1|BTREE|D", "INDEX"},       {"FULLTEXT", false, "s", "1|FULLTEXT|NULL", "FULLTEXT"},
      {"fulltext", false, "s", "1|FULLTEXT|NULL", "FULLTEXT"}, {"SPATIAL", false, "g", "1|SPATIAL|A", "SPATIAL"},
      {"BTREE", true, "n", "1|BTREE|D", "INDEX"},       {"HASH", false, "n", "1|BTREE|A", "INDEX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.desc ? " DESC" : ""));
    // Both databases are made anew for each case, so the table par never exists beforehand. The
    // first takes the built model and the second the loaded one.
    for (const char* db : {"dv_mg_kind", "dv_mg_kind2"}) {
      exec(mh, std::string("DROP DATABASE IF EXISTS ") + db);
      exec(mh, std::string("CREATE DATABASE ") + db);
    }
    mg::DiagramModel model;
    model.engine = "MariaDB";
    model.database = "dv_mg_kind";
    model.charset = "utf8mb4";
    model.collation = "utf8mb4_general_ci";
    mg::TableModel t;
    t.id = "t";
    t.name = "par";
    // The column g is left NOT NULL because a SPATIAL index refuses a nullable column; n and s may
    // be null.
    t.columns = {col("c1", "id", "INT", std::nullopt), col("c2", "n", "INT", std::nullopt, true),
                 col("c3", "s", "TEXT", std::nullopt, true), col("c4", "g", "GEOMETRY", std::nullopt)};
    // Turns the column's name in the case table into the id that the index must refer to.
    const std::string column_id = std::string(c.column) == "n" ? "c2" : std::string(c.column) == "s" ? "c3" : "c4";
    t.indexes = {{"i1", "PRIMARY", "PRIMARY", {{"c1", {}, false}}}, {"i2", "ix_k", c.kind, {{column_id, {}, c.desc}}}};
    model.tables = {t};
    dv::test::RecordingSink events;
    auto report = mg::apply_diagram_model(events, m_, mh, std::string("dv_mg_kind"), model, std::nullopt);
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->success) << (report->error ? report->error->sql + ": " + report->error->raw_message : "");
    // The fields are joined by '|' and the row ends with a newline, which is why one is added to
    // the expected text.
    EXPECT_EQ(rows(mh,
                   "SELECT NON_UNIQUE, INDEX_TYPE, COLLATION FROM information_schema.STATISTICS WHERE "
                   "TABLE_SCHEMA = 'dv_mg_kind' AND INDEX_NAME = 'ix_k'"),
              std::string(c.catalog) + "\n");

    auto loaded = mg::load_mysql_diagram_model(m_, mh, "dv_mg_kind");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->tables.size(), 1u);
    std::string kinds;
    for (const auto& ix : loaded->tables[0].indexes) kinds += ix.kind + " ";
    // ix_k sorts before PRIMARY, so the kind under test comes first.
    EXPECT_EQ(kinds, std::string(c.loaded) + " PRIMARY ");  // in name order
    // The database argument sends the model to dv_mg_kind2 although it was loaded from dv_mg_kind,
    // so its table does not meet the one already there.
    auto again = mg::apply_diagram_model(events, m_, mh, std::string("dv_mg_kind2"), *loaded, std::nullopt);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->success) << (again->error ? again->error->sql + ": " + again->error->raw_message : "");
  }
  exec(mh, "DROP DATABASE dv_mg_kind");
  exec(mh, "DROP DATABASE dv_mg_kind2");
}

}  // namespace
