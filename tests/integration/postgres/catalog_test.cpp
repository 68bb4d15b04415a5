// Catalogue listings, routine and table definitions of the PostgreSQL
// engine on a fixture schema of the real server.
#include "postgres_env.h"
#include "support/foreign_key_text.h"

namespace dv::db {
namespace {

// Every test sets up the same objects again and none drops them, so the database outlives the run.
// IF NOT EXISTS leaves an existing table as it is: after changing a column in the fixture, the
// database has to be dropped by hand for the change to take effect.
class PostgresCatalog : public ::testing::Test {
 protected:
  static constexpr const char* kDb = "dv_pg_catalog";
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    h_ = e_.open(o, "");
    // The batch below runs inside kDb, so the database has to exist first. The advisory lock it
    // opens with lasts until the transaction ends, so the whole batch has to run as one
    // transaction for the lock to cover it.
    e_.ensure_database(h_, kDb);
    // Idempotent, and one test process at a time.
    auto made = e_.engine.execute_batch(
        h_,
        {"SELECT pg_advisory_xact_lock(7171)",
         "CREATE TABLE IF NOT EXISTS items (id serial PRIMARY KEY, code varchar(255) NOT NULL, price numeric(10,2), "
         "ratio double precision, n integer, plain numeric, made timestamptz, tag text DEFAULT 'x')",
         "CREATE TABLE IF NOT EXISTS pairs (a int, b int, c int GENERATED ALWAYS AS IDENTITY, note text, "
         "PRIMARY KEY (a, b))",
         "COMMENT ON COLUMN items.code IS 'the code'",
         "CREATE OR REPLACE VIEW item_codes AS SELECT code FROM items",
         "CREATE SCHEMA IF NOT EXISTS other",
         "CREATE TABLE IF NOT EXISTS other.hidden (n int)",
         "CREATE TABLE IF NOT EXISTS other.pairs (id int PRIMARY KEY)",
         "CREATE TABLE IF NOT EXISTS kids (id int PRIMARY KEY, pb int, pa int, up int DEFAULT 0, own int, "
         "CONSTRAINT kids_pair FOREIGN KEY (pb, pa) REFERENCES pairs (b, a) ON DELETE CASCADE ON UPDATE SET NULL, "
         "CONSTRAINT kids_up FOREIGN KEY (up) REFERENCES kids (id) ON DELETE SET DEFAULT, "
         "CONSTRAINT kids_own FOREIGN KEY (own) REFERENCES other.pairs (id) ON UPDATE RESTRICT)",
         "CREATE OR REPLACE FUNCTION add_one(n integer) RETURNS integer LANGUAGE sql AS 'SELECT n + 1'",
         "CREATE OR REPLACE FUNCTION add_one(n bigint, m bigint DEFAULT 1) RETURNS bigint LANGUAGE sql AS 'SELECT n + m'",
         "CREATE OR REPLACE FUNCTION no_args() RETURNS text LANGUAGE sql SECURITY DEFINER AS 'SELECT ''x'''",
         "CREATE OR REPLACE PROCEDURE touch(IN n integer) LANGUAGE sql AS 'SELECT n'",
         "CREATE OR REPLACE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
         "CREATE OR REPLACE TRIGGER items_stamp BEFORE INSERT OR UPDATE ON items FOR EACH ROW EXECUTE FUNCTION stamp()",
         "CREATE OR REPLACE TRIGGER pairs_stamp BEFORE INSERT ON pairs FOR EACH ROW EXECUTE FUNCTION stamp()"},
        std::string(kDb), true);
    ASSERT_TRUE(made) << made.error().message();
  }

  PgEngine e_;
  ConnectionHandle h_;
};

// The fixture puts hidden and a second pairs in schema other, so a listing that looked beyond
// public would show extra names.
TEST_F(PostgresCatalog, Listings) {
  auto dbs = e_.engine.list_databases(h_);
  ASSERT_TRUE(dbs);
  bool found = false;
  for (const auto& d : *dbs) {
    // No table count is given: a PostgreSQL session sees the tables of its own database only.
    EXPECT_FALSE(d.table_count);
    EXPECT_NE(d.name, "template0");
    // The server may hold other databases, so the loop looks for kDb instead of comparing the
    // whole list.
    found = found || d.name == kDb;
  }
  EXPECT_TRUE(found);

  auto tables = e_.engine.list_tables(h_, kDb);
  ASSERT_TRUE(tables) << tables.error().message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& t : *tables) got.emplace_back(t.name, t.kind);
  // Views and tables come in one list sorted by name, and pairs appears once although two schemas
  // have one.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"item_codes", "view"}, {"items", "table"}, {"kids", "table"}, {"pairs", "table"}}));

  // Triggers are asked for by their own call here and also appear at the end of the routine list
  // below.
  auto triggers = e_.engine.list_triggers(h_, kDb);
  ASSERT_TRUE(triggers);
  ASSERT_EQ(triggers->size(), 2u);  // items_stamp fires on two events, listed once
  EXPECT_EQ((*triggers)[0].name, "items_stamp");
  EXPECT_EQ((*triggers)[0].kind, "trigger");

  auto routines = e_.engine.list_routines(h_, kDb);
  ASSERT_TRUE(routines) << routines.error().message();
  // Each routine becomes one line, with <null> for a missing value, so that missing and empty stay
  // apart: no_args has empty parameters, a trigger has none at all. The definer is only checked
  // for presence, since its name depends on the login used.
  std::vector<std::string> rows;
  for (const auto& r : *routines)
    rows.push_back(r.name + "|" + r.kind + "|" + r.parameters.value_or("<null>") + "|" +
                   r.return_type.value_or("<null>") + "|" + r.sql_security.value_or("<null>") + "|" +
                   (r.definer ? "owner" : "<null>"));
  // Overloads are separate rows, so add_one appears twice with its own arguments. A procedure has
  // no return type, SECURITY DEFINER on no_args shows as DEFINER, and the triggers follow after
  // all functions and procedures.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "add_one|function|n integer|integer|INVOKER|owner",
                      "add_one|function|n bigint, m bigint DEFAULT 1|bigint|INVOKER|owner",
                      "no_args|function||text|DEFINER|owner",
                      "stamp|function||trigger|INVOKER|owner",
                      "touch|procedure|IN n integer|<null>|INVOKER|owner",
                      "items_stamp|trigger|<null>|<null>|<null>|<null>",
                      "pairs_stamp|trigger|<null>|<null>|<null>|<null>",
                  }));

  // PostgreSQL roles have no host part, so the host is empty for each one.
  auto users = e_.engine.list_users(h_);
  ASSERT_TRUE(users);
  int local = 0;
  for (const auto& u : *users) {
    EXPECT_EQ(u.host, "");
    local += u.is_local;
  }
  // The flag is added up as 0 or 1, so exactly one of the listed users may carry it.
  EXPECT_EQ(local, 1);

  // For a database that does not exist the diagrams are an empty list, while listing its tables is
  // a connection error.
  auto diagrams = e_.engine.list_diagrams(h_, "dv_pg_nowhere");
  ASSERT_TRUE(diagrams);
  EXPECT_TRUE(diagrams->empty());
  auto missing = e_.engine.list_tables(h_, "dv_pg_nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DbErrorKind::Connection);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // What follows is left open, because the rest of the message is not fixed.
  EXPECT_EQ(missing.error().message().rfind("Bağlantı kurulamadı: `dv_pg_nowhere` veritabanına bağlanılamadı: ", 0), 0u);
}

TEST_F(PostgresCatalog, RoutineDefinitions) {
  // Touch is a procedure but is asked for as a function: it is found all the same, the type
  // repeats the request and the definition shows what it really is.
  auto f = e_.engine.get_routine_def(h_, kDb, "function", "touch");
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->type, "function");
  EXPECT_NE(f->definition.find("CREATE OR REPLACE PROCEDURE public.touch"), std::string::npos) << f->definition;
  auto t = e_.engine.get_routine_def(h_, kDb, "trigger", "items_stamp");
  ASSERT_TRUE(t);
  // The text comes from the server, not from the statement in the fixture: OR REPLACE is gone and
  // the table has its schema.
  EXPECT_EQ(t->definition.rfind("CREATE TRIGGER items_stamp BEFORE INSERT OR UPDATE ON public.items", 0), 0u)
      << t->definition;
  // The database is part of each case because the not-found message repeats it.
  struct Case {
    const char* type;
    const char* name;
    std::string database;
    const char* text;
  };
  // The type is compared with its case, so "Function" is refused although touch exists, and "view"
  // is refused although item_codes is one. An empty database name is printed as it was given,
  // between empty backquotes.
  const Case cases[] = {
      {"Function", "touch", kDb, "Sorgu çalıştırılamadı: PostgreSQL `Function` nesne türü desteklenmiyor (function/procedure/trigger)"},
      {"view", "item_codes", kDb, "Sorgu çalıştırılamadı: PostgreSQL `view` nesne türü desteklenmiyor (function/procedure/trigger)"},
      {"function", "nothing", kDb, "Sorgu çalıştırılamadı: `nothing` adlı `function` nesnesi `dv_pg_catalog` veritabanında bulunamadı"},
      {"procedure", "nothing", "", "Sorgu çalıştırılamadı: `nothing` adlı `procedure` nesnesi `` veritabanında bulunamadı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = e_.engine.get_routine_def(h_, c.database, c.type, c.name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.text);
  }
  // The type "view" would be refused as well, but the message is about the session, so the session
  // is looked up before the type is checked.
  ConnectionHandle gone;
  gone.session_id = "never";
  auto r = e_.engine.get_routine_def(gone, kDb, "view", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Oturum bulunamadı: never");
}

TEST_F(PostgresCatalog, TableDefinitions) {
  auto items = e_.engine.get_table_def(h_, kDb, "items");
  ASSERT_TRUE(items) << items.error().message();
  // One line per column, in the order raw type, nullability, key, auto-increment, default and
  // comment, so a mismatch shows the whole column at once.
  std::vector<std::string> cols;
  for (const auto& c : items->columns)
    cols.push_back(c.name + "|" + c.data_type.raw + "|" + (c.nullable ? "null" : "not null") + "|" +
                   (c.primary_key ? "pk" : "") + "|" + (c.auto_increment ? "auto" : "") + "|" +
                   c.default_value.value_or("<none>") + "|" + c.comment.value_or("<none>"));
  // Types come in the server's own spelling, so varchar(255) reads character varying(255) and
  // timestamptz is written out. The serial column is an integer with a nextval default, which
  // counts as auto-increment, and the text default carries its cast.
  EXPECT_EQ(cols, (std::vector<std::string>{
                      "id|integer|not null|pk|auto|nextval('items_id_seq'::regclass)|<none>",
                      "code|character varying(255)|not null|||<none>|the code",
                      "price|numeric(10,2)|null|||<none>|<none>",
                      "ratio|double precision|null|||<none>|<none>",
                      "n|integer|null|||<none>|<none>",
                      "plain|numeric|null|||<none>|<none>",
                      "made|timestamp with time zone|null|||<none>|<none>",
                      "tag|text|null|||'x'::text|<none>",
                  }));
  // The primary key's index is not listed here; the key shows only as a flag on its column.
  EXPECT_TRUE(items->indexes.empty());
  EXPECT_TRUE(items->foreign_keys.empty());
  // The comment in the fixture is on the column code, so the table itself has none.
  EXPECT_FALSE(items->engine || items->charset || items->comment);

  auto pairs = e_.engine.get_table_def(h_, kDb, "pairs");
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->columns.size(), 4u);
  // Both columns of the composite key are flagged, not just the first.
  EXPECT_TRUE(pairs->columns[0].primary_key && pairs->columns[1].primary_key);
  EXPECT_FALSE(pairs->columns[2].primary_key);
  // An identity column has no nextval default to go by, unlike the serial id of items, so it must
  // be recognised separately.
  EXPECT_TRUE(pairs->columns[2].auto_increment);  // identity
  EXPECT_FALSE(pairs->columns[3].auto_increment);

  // Names are matched exactly, so "Items" is not folded to items, and hidden exists only in schema
  // other. Neither is an error: the answer carries the name asked for and no columns, so callers
  // must check for an empty column list.
  for (const char* name : {"Items", "hidden"}) {
    auto none = e_.engine.get_table_def(h_, kDb, name);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->name, name);
    EXPECT_TRUE(none->columns.empty());
  }
}

// Keys in name order with their columns in key order, a key to its own
// table, one to a same-named table of another schema, and every rule.
TEST_F(PostgresCatalog, ForeignKeys) {
  auto kids = e_.engine.get_table_def(h_, kDb, "kids");
  ASSERT_TRUE(kids) << kids.error().message();
  // Each text ends with the delete rule, then the update rule, with NO ACTION where the fixture
  // gives none. kids_pair shows (b,a) although pairs declares a first, so the order is the key's
  // own. Only the target outside public has its schema written, which tells other.pairs from
  // pairs.
  EXPECT_EQ(dv::test::foreign_key_texts(kids->foreign_keys),
            (std::vector<std::string>{"kids_own(own)->other.pairs(id) NO ACTION/RESTRICT",
                                      "kids_pair(pb,pa)->pairs(b,a) CASCADE/SET NULL",
                                      "kids_up(up)->kids(id) SET DEFAULT/NO ACTION"}));
  auto pairs = e_.engine.get_table_def(h_, kDb, "pairs");
  ASSERT_TRUE(pairs);
  // Pairs is referenced by kids_pair but declares no key itself, so only keys going out of a table
  // are listed.
  EXPECT_TRUE(pairs->foreign_keys.empty());
}

}  // namespace
}  // namespace dv::db
