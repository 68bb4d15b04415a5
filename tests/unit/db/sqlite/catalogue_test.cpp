// The catalogue of a fixture file with tables, views, triggers and indexes.
#include "sqlite_fixture.h"
#include "support/foreign_key_text.h"

namespace dv::db::test {
namespace {

// "name(columns) unique" for each index, in the order given.
std::vector<std::string> index_texts(const std::vector<IndexDef>& indexes) {
  // An index on z and y gives "a_zy(z,y) unique", one without columns would give "name()". The
  // order is kept, so the tests also check how the engine sorts indexes and key columns.
  std::vector<std::string> out;
  for (const auto& i : indexes) {
    std::string text = i.name + "(";
    for (std::size_t c = 0; c < i.columns.size(); ++c) text += (c ? "," : "") + i.columns[c];
    out.push_back(text + ")" + (i.unique ? " unique" : ""));
  }
  return out;
}

// Only tests that need the shared schema call fixture(); the others open a file of their own.
class SqliteCatalogue : public SqliteTest {
 protected:
  // Each object stands for a case: b has a rowid alias, defaults and a column without a type, a
  // has a composite key, w has no rowid, and one table has a quote in its name. Names beginning
  // with "sqlite" test what the lists leave out. Adding a table or trigger here changes the counts
  // and lists expected below.
  ConnectionHandle fixture() {
    auto h = open_file("fixture.db");
    exec(h,
         "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', made DATETIME DEFAULT "
         "CURRENT_TIMESTAMP, n VARCHAR(20), score);"
         "CREATE TABLE a (x INTEGER, y INTEGER, z, PRIMARY KEY (x, y));"
         "CREATE TABLE w (id INTEGER PRIMARY KEY, v) WITHOUT ROWID;"
         "CREATE TABLE sqlitex (q);"
         "CREATE TABLE \"odd \"\"name\" (c);"
         "CREATE VIEW v AS SELECT id, name FROM b;"
         "CREATE INDEX b_name ON b (name);"
         "CREATE TRIGGER tr_b AFTER INSERT ON b BEGIN UPDATE b SET n = 'new' WHERE id = NEW.id; END;"
         "CREATE TRIGGER sqlitez AFTER DELETE ON a BEGIN SELECT 1; END;"
         "ANALYZE;");  // makes sqlite_stat1
    return h;
  }
};

TEST_F(SqliteCatalogue, EmptyFileAndMemory) {
  auto h = open_file("empty.db");
  auto dbs = engine_.list_databases(h);
  ASSERT_TRUE(dbs);
  ASSERT_EQ(dbs->size(), 1u);
  // The single database of a file is named by the file's full path, and it is listed even when it
  // holds no tables.
  EXPECT_EQ((*dbs)[0].name, (dir_.path() / "empty.db").string());
  EXPECT_EQ((*dbs)[0].table_count, 0u);
  EXPECT_TRUE(engine_.list_tables(h, "")->empty());
  EXPECT_TRUE(engine_.list_routines(h, "")->empty());
  EXPECT_TRUE(engine_.list_triggers(h, "")->empty());

  // With nullopt in place of a file, the database is listed as ":memory:".
  auto m = open(std::nullopt, "mem");
  EXPECT_EQ((*engine_.list_databases(m))[0].name, ":memory:");
  // Users and diagrams are empty lists even for a handle that was never opened, while list_tables
  // needs the session and reports its absence as an error.
  EXPECT_TRUE(engine_.list_users(handle_of("unknown"))->empty());
  EXPECT_TRUE(engine_.list_diagrams(handle_of("unknown"), "")->empty());
  EXPECT_EQ(engine_.list_tables(handle_of("unknown"), "").error().kind(), DbErrorKind::SessionNotFound);
}

TEST_F(SqliteCatalogue, ListsInNameOrderWithoutInternalNames) {
  auto h = fixture();
  auto dbs = engine_.list_databases(h);
  EXPECT_EQ((*dbs)[0].table_count, 4u);  // a, b, w, odd "name (not sqlitex, not sqlite_stat1)

  // The second argument names no database here, yet the tables are still listed.
  auto tables = engine_.list_tables(h, "ignored");
  ASSERT_TRUE(tables);
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& t : *tables) got.emplace_back(t.name, t.kind);
  // Five entries against a table_count of 4: the view is listed beside the tables but not counted
  // as one.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"a", "table"}, {"b", "table"}, {"odd \"name", "table"}, {"v", "view"}, {"w", "table"}}));

  // Triggers serve as SQLite's routines. sqlitez is left out of this list, although list_triggers
  // gives it.
  auto routines = engine_.list_routines(h, "");
  ASSERT_TRUE(routines);
  ASSERT_EQ(routines->size(), 1u);
  EXPECT_EQ((*routines)[0].name, "tr_b");
  EXPECT_EQ((*routines)[0].kind, "trigger");
  EXPECT_FALSE((*routines)[0].parameters);

  auto triggers = engine_.list_triggers(h, "");
  ASSERT_TRUE(triggers);
  ASSERT_EQ(triggers->size(), 2u);  // sqlitez is listed here
  // tr_b was created first, so this order shows that the list is sorted by name.
  EXPECT_EQ((*triggers)[0].name, "sqlitez");
  EXPECT_EQ((*triggers)[1].name, "tr_b");
  EXPECT_EQ((*triggers)[1].kind, "trigger");
}

TEST_F(SqliteCatalogue, RoutineDefinitions) {
  auto h = fixture();
  auto def = engine_.get_routine_def(h, "", "trigger", "tr_b");
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->name, "tr_b");
  EXPECT_EQ(def->type, "trigger");
  // The text is the CREATE statement as written, without the semicolon that separated it from the
  // next one; those inside the body stay.
  EXPECT_EQ(def->definition,
            "CREATE TRIGGER tr_b AFTER INSERT ON b BEGIN UPDATE b SET n = 'new' WHERE id = NEW.id; END");

  // The type is matched with its case, so "TRIGGER" is refused just like "procedure" even though
  // tr_b exists. The message repeats the type as it was given.
  for (const char* type : {"TRIGGER", "procedure"}) {
    auto r = engine_.get_routine_def(h, "", type, "tr_b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              std::string("Sorgu çalıştırılamadı: SQLite `") + type + "` nesne türü desteklenmiyor (yalnızca trigger)");
  }
  // The quotes must stay part of the name. If it were spliced into the query text, the condition
  // would hold for every row and a trigger could come back instead of this error.
  auto missing = engine_.get_routine_def(h, "", "trigger", "x' OR '1'='1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Sorgu çalıştırılamadı: `x' OR '1'='1` adlı trigger bulunamadı");
}

TEST_F(SqliteCatalogue, TableDefinitions) {
  auto h = fixture();
  auto b = engine_.get_table_def(h, "", "b");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->name, "b");
  ASSERT_EQ(b->columns.size(), 5u);
  const auto& id = b->columns[0];
  EXPECT_EQ(id.name, "id");
  // Types are kept as the declared text and not mapped to a known kind: VARCHAR(20) keeps its
  // length, and score, declared without a type, gives an empty string.
  EXPECT_EQ(id.data_type.kind, DataType::Kind::Raw);
  EXPECT_EQ(id.data_type.raw, "INTEGER");
  EXPECT_TRUE(id.primary_key);
  EXPECT_TRUE(id.auto_increment);  // the rowid alias
  EXPECT_TRUE(id.nullable);        // SQLite reports no not-null flag for it
  const auto& name = b->columns[1];
  EXPECT_FALSE(name.nullable);
  EXPECT_FALSE(name.primary_key);
  // Defaults are SQL text, so a string literal keeps its quotes and can be told from a keyword
  // such as CURRENT_TIMESTAMP. A column without a default has no value at all.
  EXPECT_EQ(name.default_value, "'x'");
  EXPECT_EQ(b->columns[2].default_value, "CURRENT_TIMESTAMP");
  EXPECT_EQ(b->columns[3].data_type.raw, "VARCHAR(20)");
  EXPECT_EQ(b->columns[4].data_type.raw, "");
  EXPECT_FALSE(b->columns[4].default_value);
  // The key of b is the rowid itself, for which SQLite builds no index, so only the declared one
  // appears.
  EXPECT_EQ(index_texts(b->indexes), std::vector<std::string>{"b_name(name)"});
  EXPECT_TRUE(b->foreign_keys.empty());

  // Composite key and WITHOUT ROWID: no column is numbered by SQLite.
  auto a = engine_.get_table_def(h, "", "a");
  ASSERT_EQ(a->columns.size(), 3u);
  EXPECT_TRUE(a->columns[0].primary_key && a->columns[1].primary_key);
  EXPECT_FALSE(a->columns[0].auto_increment || a->columns[1].auto_increment);
  // The id of w is declared exactly like that of b; only the missing rowid makes auto_increment
  // false.
  auto w = engine_.get_table_def(h, "", "w");
  EXPECT_TRUE(w->columns[0].primary_key);
  EXPECT_FALSE(w->columns[0].auto_increment);

  // Indexes in name order with their columns in key order: the composite
  // key's own, a unique one across columns, one on an expression and one
  // on a name that needs quoting.
  exec(h,
       "CREATE UNIQUE INDEX a_zy ON a (z, y);"
       "CREATE INDEX a_expr ON a (x + y, z);"
       "CREATE INDEX \"a it's\" ON a (y DESC);");
  // Read again, because the earlier definition was taken before these indexes existed.
  a = engine_.get_table_def(h, "", "a");
  ASSERT_TRUE(a) << a.error().message();
  // The expression x + y has no column name and is left out, so a_expr shows only z, and DESC
  // leaves no trace. The space in "a it's" sorts before the underscore, which puts it first.
  EXPECT_EQ(index_texts(a->indexes), (std::vector<std::string>{"a it's(y)", "a_expr(z)", "a_zy(z,y) unique",
                                                               "sqlite_autoindex_a_1(x,y) unique"}));

  // The name is passed as it is, with one quote; the doubling belongs only to the SQL in
  // fixture().
  auto odd = engine_.get_table_def(h, "", "odd \"name");
  ASSERT_EQ(odd->columns.size(), 1u);
  EXPECT_TRUE(odd->indexes.empty());
  // An unknown table is no error: the result carries the requested name and no columns, so a
  // caller has to look at the columns to tell.
  auto none = engine_.get_table_def(h, "", "nope");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->name, "nope");
  EXPECT_TRUE(none->columns.empty());
}

// Generated columns, which only the extended pragma lists, come with the
// expression their CREATE TABLE text gives them.
TEST_F(SqliteCatalogue, GeneratedColumnsAndTheirExpressions) {
  auto h = open_file("generated.db");
  // The text sets traps for the search: parentheses in a comment and in a string, a quoted name
  // with a space, and a CHECK after the last column.
  exec(h,
       "CREATE TABLE \"G\" (id INTEGER PRIMARY KEY, a INT, -- a (comment)\n"
       "  v INT GENERATED ALWAYS AS (a * (2 + a)) VIRTUAL,\n"
       "  \"s t\" TEXT AS ('x(' || a || ')') STORED NOT NULL, w AS (-a), CHECK (a <> 7));"
       "CREATE VIRTUAL TABLE f USING fts5(body);");
  // Asked for as "g" though created as "G": the lookup ignores the case, and the expressions must
  // still be found.
  auto g = engine_.get_table_def(h, "", "g");
  ASSERT_TRUE(g) << g.error().message();
  struct Expect {
    const char* name;
    bool generated, stored;
    std::optional<std::string> expression;
  };
  // The parentheses that belong to AS are dropped and inner ones kept, so (a * (2 + a)) gives "a *
  // (2 + a)". w says neither VIRTUAL nor STORED, and SQLite then takes VIRTUAL.
  const Expect expected[] = {{"id", false, false, std::nullopt},
                             {"a", false, false, std::nullopt},
                             {"v", true, false, "a * (2 + a)"},
                             {"s t", true, true, "'x(' || a || ')'"},
                             {"w", true, false, "-a"}};
  // Must stop the test on a mismatch, since the loop indexes the columns by position.
  ASSERT_EQ(g->columns.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& c = g->columns[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(c.name, expected[i].name);
    EXPECT_EQ(c.generated, expected[i].generated);
    EXPECT_EQ(c.generated_stored, expected[i].stored);
    EXPECT_EQ(c.generated_expression, expected[i].expression);
  }
  EXPECT_FALSE(g->columns[3].nullable);
  // A virtual table's hidden columns stay out, as before.
  auto f = engine_.get_table_def(h, "", "f");
  ASSERT_TRUE(f) << f.error().message();
  // FTS5 adds hidden columns, one named like the table and one called rank; only the declared body
  // may remain.
  ASSERT_EQ(f->columns.size(), 1u);
  EXPECT_EQ(f->columns[0].name, "body");
}

// SQLite names no keys, so each is named by its table and id; a key without
// parent columns refers to the parent's primary key, in its key order.
TEST_F(SqliteCatalogue, ForeignKeys) {
  auto h = open_file("keys.db");
  // The primary key of pairs is (b, a), the reverse of its column order, so that taking the
  // columns in table order would be noticed.
  exec(h,
       "CREATE TABLE pairs (a INTEGER, b INTEGER, PRIMARY KEY (b, a));"
       "CREATE TABLE kids (id INTEGER PRIMARY KEY, pa INTEGER, pb INTEGER, up INTEGER REFERENCES kids ON DELETE "
       "SET NULL, FOREIGN KEY (pb, pa) REFERENCES pairs (b, a) ON DELETE CASCADE ON UPDATE RESTRICT, "
       "CONSTRAINT whole FOREIGN KEY (pa, pb) REFERENCES pairs);");
  auto kids = engine_.get_table_def(h, "", "kids");
  ASSERT_TRUE(kids) << kids.error().message();
  // SQLite numbers the keys from the last declared to the first, so the constraint at the end is 0
  // and the one on up is 2; the name "whole" is not used. Key 0 lists no parent columns, so pa
  // goes with b and pb with a. A missing ON clause reads as NO ACTION.
  EXPECT_EQ(dv::test::foreign_key_texts(kids->foreign_keys),
            (std::vector<std::string>{"fk_kids_0(pa,pb)->pairs(b,a) NO ACTION/NO ACTION",
                                      "fk_kids_1(pb,pa)->pairs(b,a) CASCADE/RESTRICT",
                                      "fk_kids_2(up)->kids(id) SET NULL/NO ACTION"}));
  auto pairs = engine_.get_table_def(h, "", "pairs");
  ASSERT_TRUE(pairs);
  // Keys belong to the referring table only; being referred to by kids adds nothing here.
  EXPECT_TRUE(pairs->foreign_keys.empty());
}

}  // namespace
}  // namespace dv::db::test
