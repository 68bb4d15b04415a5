// Catalog listings, routine and table definitions of the MySQL engine
// against the real MariaDB, on a fixture database each test makes itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "mariadb_env.h"
#include "support/foreign_key_text.h"

namespace dv::db {
namespace {

// The fixture: tables, a view, procedures, a function, a trigger and an
// event.
std::vector<std::string> fixture_statements() {
  // Order matters: the view and the trigger need `items` to exist. Each entry is sent as one
  // statement, so the semicolons inside BEGIN ... END need no delimiter change. In the comment on
  // `price`, four backslashes in C++ become two in SQL and one in the catalog, which is the text
  // TableDefinitions expects.
  return {
      "CREATE TABLE items (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) NOT NULL UNIQUE, "
      "price DECIMAL(10,2) DEFAULT 0.00 COMMENT 'fiyat \"net\" \\\\ ç', note VARCHAR(10) DEFAULT '', "
      "made DATETIME DEFAULT CURRENT_TIMESTAMP, twice INT AS (CHAR_LENGTH(code) * 2) VIRTUAL, kept INT AS (CHAR_LENGTH(code) + 1) STORED, "
      "secret INT INVISIBLE, KEY by_code_price (code, price)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE old_style (a INT) ENGINE=MyISAM DEFAULT CHARSET=latin1 COLLATE latin1_swedish_ci",
      "CREATE VIEW v_items AS SELECT id, code FROM items",
      "CREATE PROCEDURE p_io(IN a INT, OUT b VARCHAR(10), INOUT c INT) BEGIN SET b = CONCAT('a=', a); "
      "SET c = c * 10; END",
      "CREATE PROCEDURE p_none() SQL SECURITY INVOKER BEGIN SELECT 1; END",
      "CREATE FUNCTION f_double(x INT) RETURNS BIGINT DETERMINISTIC RETURN x * 2",
      "CREATE TRIGGER trg_items BEFORE INSERT ON items FOR EACH ROW SET NEW.note = 'trg'",
      "CREATE EVENT ev_noop ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1",
  };
}

// Passes the statements to the base class through fixture(); the tests below then work with the
// inherited `engine_`, `h_`, `db_` and exec().
class MariadbCatalog : public dv::test::MariadbDatabaseTest {
 protected:
  std::vector<std::string> fixture() const override { return fixture_statements(); }
};

// Quoting the value keeps three cases apart in comparisons: a missing value gives null, an empty
// string gives '', and the text NULL gives 'NULL'.
std::string show(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "null"; }

TEST_F(MariadbCatalog, Listings) {
  auto dbs = engine_.list_databases(h_);
  ASSERT_TRUE(dbs) << dbs.error().message();
  // Returns the end iterator when no entry has that name, so callers compare with dbs->end()
  // before using the result.
  auto named = [&](const std::string& n) {
    return std::find_if(dbs->begin(), dbs->end(), [&](const DatabaseEntry& e) { return e.name == n; });
  };
  ASSERT_NE(named(db_), dbs->end());
  EXPECT_NE(named("information_schema"), dbs->end());  // nothing is filtered
  // The listing leaves the table count unset for every database, not zero.
  for (const auto& e : *dbs) EXPECT_FALSE(e.table_count) << e.name;

  auto tables = engine_.list_tables(h_, db_);
  ASSERT_TRUE(tables) << tables.error().message();
  std::vector<std::string> seen;
  for (const auto& t : *tables) seen.push_back(t.name + ":" + t.kind);
  // Comparing whole vectors also fixes the order, here by name with the view among the tables.
  EXPECT_EQ(seen, (std::vector<std::string>{"items:table", "old_style:table", "v_items:view"}));

  auto routines = engine_.list_routines(h_, db_);
  ASSERT_TRUE(routines) << routines.error().message();
  // Fatal, because the lines below index entries 0 to 4 directly.
  ASSERT_EQ(routines->size(), 5u);
  // Routines by name, then the trigger, then the event.
  const auto& f = (*routines)[0];
  EXPECT_EQ(f.name + ":" + f.kind, "f_double:function");
  // The listing uses the catalog's spelling, not the fixture's: INT comes back as int(11), and the
  // function's parameter gets the mode IN although none was written.
  EXPECT_EQ(show(f.parameters), "'IN x int(11)'");
  EXPECT_EQ(show(f.return_type), "'bigint(20)'");
  const auto& io = (*routines)[1];
  EXPECT_EQ(io.name + ":" + io.kind, "p_io:procedure");
  EXPECT_EQ(show(io.parameters), "'IN a int(11), OUT b varchar(10), INOUT c int(11)'");
  EXPECT_EQ(show(io.return_type), "null");
  EXPECT_EQ(show(io.sql_security), "'DEFINER'");
  EXPECT_EQ(show(io.definer), "'" + std::string("dv@127.0.0.1") + "'");
  ASSERT_TRUE(io.created_at);
  // Ten characters of date, one space and eight of time make 19, so fractional seconds or a zone
  // suffix would fail here.
  EXPECT_EQ(io.created_at->size(), 19u);  // year-month-day hours:minutes:seconds
  EXPECT_TRUE(io.modified_at);
  EXPECT_FALSE(io.dependencies);
  const auto& none = (*routines)[2];
  EXPECT_EQ(none.name, "p_none");
  // A procedure without parameters gives null, not an empty string.
  EXPECT_EQ(show(none.parameters), "null");
  EXPECT_EQ(show(none.sql_security), "'INVOKER'");
  EXPECT_EQ((*routines)[3].name + ":" + (*routines)[3].kind, "trg_items:trigger");
  EXPECT_EQ((*routines)[4].name + ":" + (*routines)[4].kind, "ev_noop:event");
  // The trigger and event entries are sparser than the routines: the first comes without a
  // definer, the second without a creation time.
  EXPECT_FALSE((*routines)[3].definer);
  EXPECT_FALSE((*routines)[4].created_at);

  auto triggers = engine_.list_triggers(h_, db_);
  ASSERT_TRUE(triggers);
  ASSERT_EQ(triggers->size(), 1u);
  EXPECT_EQ((*triggers)[0].name + ":" + (*triggers)[0].kind, "trg_items:trigger");

  auto users = engine_.list_users(h_);
  ASSERT_TRUE(users) << users.error().message();
  // Exactly one account may carry the local mark, and it must be the one this session is logged in
  // with. The root check below shows that other accounts are listed too, but unmarked.
  int local = 0;
  for (const auto& u : *users) {
    if (u.is_local) {
      ++local;
      EXPECT_EQ(u.user + "@" + u.host, "dv@127.0.0.1");
    }
  }
  EXPECT_EQ(local, 1);
  EXPECT_TRUE(std::any_of(users->begin(), users->end(),
                          [](const UserEntry& u) { return u.user == "root" && u.host == "localhost" && !u.is_local; }));

  EXPECT_TRUE(engine_.list_diagrams(h_, db_)->empty());
}

TEST_F(MariadbCatalog, NamesTravelAsParameters) {
  // A database that does not exist has nothing; one named with a quote and a
  // backquote lists normally.
  EXPECT_TRUE(engine_.list_tables(h_, "no_such_db")->empty());
  EXPECT_TRUE(engine_.list_routines(h_, "no_such_db")->empty());
  EXPECT_TRUE(engine_.list_triggers(h_, "no_such_db")->empty());
  // The engine takes the raw name, while the SQL in this test must double the backquote. For a
  // database x the raw form is x`q' and the quoted form is `x``q'`; both mean the same database.
  const std::string odd = db_ + "`q'";
  // The final drop is skipped when an ASSERT below ends the test, so leftovers under the same name
  // are cleared here first.
  exec("DROP DATABASE IF EXISTS `" + db_ + "``q'`");
  exec("CREATE DATABASE `" + db_ + "``q'`");
  exec("CREATE TABLE `" + db_ + "``q'`.`t``'x` (a INT)");
  auto tables = engine_.list_tables(h_, odd);
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].name, "t`'x");
  // The table name holds both quote characters as well, so this lookup breaks if either name is
  // pasted unescaped into a statement.
  auto def = engine_.get_table_def(h_, odd, "t`'x");
  ASSERT_TRUE(def);
  ASSERT_EQ(def->columns.size(), 1u);
  exec("DROP DATABASE `" + db_ + "``q'`");
}

TEST_F(MariadbCatalog, UnknownSession) {
  // A handle filled in by hand, with an id no connection was opened under, so each call must fail
  // at the session lookup before it reaches the server.
  ConnectionHandle gone;
  gone.session_id = "nope";
  EXPECT_EQ(engine_.list_tables(gone, db_).error().message(), "Oturum bulunamadı: nope");
  EXPECT_EQ(engine_.list_users(gone).error().message(), "Oturum bulunamadı: nope");
  // The routine source wraps the lookup's text; an unknown session wins over
  // an unknown type.
  EXPECT_EQ(engine_.get_routine_def(gone, db_, "view", "x").error().message(),
            "Bilinmeyen hata: get_routine_def: bağlantı havuzu hatası: Oturum bulunamadı: nope");
}

TEST_F(MariadbCatalog, RoutineDefinitions) {
  struct Case {
    const char* type;
    const char* name;
    const char* want_type;
    const char* starts;  // the definition begins so
  };
  // The type is accepted in any of these letter cases and returned in lower case. The trigger's
  // name is expected without backquotes because SHOW CREATE TRIGGER gives back the statement as it
  // was written, whereas the other kinds come with the name quoted. Parameters also keep their
  // written form here, INT and not int(11).
  const Case cases[] = {
      {"PROCEDURE", "p_io", "procedure", "CREATE DEFINER=`dv`@`127.0.0.1` PROCEDURE `p_io`(IN a INT"},
      {"Procedure", "p_io", "procedure", "CREATE DEFINER=`dv`@`127.0.0.1` PROCEDURE `p_io`(IN a INT"},
      {"function", "f_double", "function", "CREATE DEFINER=`dv`@`127.0.0.1` FUNCTION `f_double`(x INT)"},
      {"trigger", "trg_items", "trigger", "CREATE DEFINER=`dv`@`127.0.0.1` TRIGGER trg_items BEFORE INSERT"},
      {"event", "ev_noop", "event", "CREATE DEFINER=`dv`@`127.0.0.1` EVENT `ev_noop` ON SCHEDULE EVERY 1 DAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto def = engine_.get_routine_def(h_, db_, c.type, c.name);
    ASSERT_TRUE(def) << def.error().message();
    EXPECT_EQ(def->name, c.name);
    EXPECT_EQ(def->type, c.want_type);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the definition is left unchecked.
    EXPECT_EQ(def->definition.rfind(c.starts, 0), 0u) << def->definition;
  }

  auto view = engine_.get_routine_def(h_, db_, "VIEW", "v_items");
  ASSERT_FALSE(view);
  // The type is lowered before it is reported: VIEW was passed, and the message says view.
  EXPECT_EQ(view.error().message(), "Bilinmeyen hata: get_routine_def: bilinmeyen routine türü: view");
  auto missing = engine_.get_routine_def(h_, db_, "procedure", "no_such_proc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Bilinmeyen hata: get_routine_def: SHOW CREATE PROCEDURE hatası: 1305 (42000): PROCEDURE "
            "no_such_proc does not exist");
  // A trigger neither source knows: the SHOW CREATE error, not the fallback's.
  auto no_trigger = engine_.get_routine_def(h_, db_, "trigger", "no_such_trigger");
  ASSERT_FALSE(no_trigger);
  // Compared only up to the error number, so the server's wording after 1360 may differ.
  EXPECT_EQ(no_trigger.error().message().rfind("Bilinmeyen hata: get_routine_def: SHOW CREATE TRIGGER hatası: 1360", 0),
            0u)
      << no_trigger.error().message();

  // The catalog compares names with trailing spaces ignored while SHOW
  // CREATE wants the exact name: so a name with a trailing blank reaches the
  // fallback, which assembles the statement from the catalog's parts.
  auto assembled = engine_.get_routine_def(h_, db_, "trigger", "trg_items ");
  ASSERT_TRUE(assembled) << assembled.error().message();
  // The blank inside the quoted name comes from the argument, since the fixture's trigger has
  // none. The assembled form also differs from SHOW CREATE: it qualifies names with the database,
  // puts each part on its own line and has no DEFINER.
  EXPECT_EQ(assembled->definition, "CREATE TRIGGER `" + db_ + "`.`trg_items `\nBEFORE INSERT ON `" + db_ +
                                       "`.`items`\nFOR EACH ROW\nSET NEW.note = 'trg'");

  // Names with a backquote are quoted, and found.
  exec("CREATE PROCEDURE `p``q`() SELECT 2", db_);
  // The raw name goes in with a single backquote, and the definition must come back with it
  // doubled.
  auto odd = engine_.get_routine_def(h_, db_, "procedure", "p`q");
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_NE(odd->definition.find("PROCEDURE `p``q`()"), std::string::npos) << odd->definition;
}

TEST_F(MariadbCatalog, TableDefinitions) {
  auto def = engine_.get_table_def(h_, db_, "items");
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->name, "items");
  struct Col {
    const char* name;
    const char* type;
    bool nullable, primary_key, auto_increment, generated, invisible;
    std::optional<std::string> default_value;
    std::optional<std::string> comment;
  };
  // Defaults appear as the catalog spells them: the number is bare, the empty string is the
  // two-character text '', and only the NOT NULL columns without a default have no value at all. A
  // column without a comment has an empty string, not null.
  const Col want[] = {
      {"id", "int(10) unsigned", false, true, true, false, false, std::nullopt, ""},
      {"code", "varchar(20)", false, false, false, false, false, std::nullopt, ""},
      {"price", "decimal(10,2)", true, false, false, false, false, "0.00", "fiyat \"net\" \\ ç"},
      {"note", "varchar(10)", true, false, false, false, false, "''", ""},
      {"made", "datetime", true, false, false, false, false, "current_timestamp()", ""},
      // MariaDB spells the default of a nullable column as the text NULL.
      {"twice", "int(11)", true, false, false, true, false, "NULL", ""},
      {"kept", "int(11)", true, false, false, true, false, "NULL", ""},
      {"secret", "int(11)", true, false, false, false, true, "NULL", ""},
  };
  // Fatal, because the loop uses the same index for both lists.
  ASSERT_EQ(def->columns.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& c = def->columns[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, want[i].name);
    // The type is not parsed into a structured kind; the server's own text, such as int(10)
    // unsigned, is kept in `raw`.
    EXPECT_EQ(c.data_type.kind, DataType::Kind::Raw);
    EXPECT_EQ(c.data_type.raw, want[i].type);
    EXPECT_EQ(c.nullable, want[i].nullable);
    EXPECT_EQ(c.primary_key, want[i].primary_key);
    EXPECT_EQ(c.auto_increment, want[i].auto_increment);
    EXPECT_EQ(c.generated, want[i].generated);
    EXPECT_EQ(c.invisible, want[i].invisible);
    // Holds for `code` too, although it was declared UNIQUE: that shows only in the index list
    // below.
    EXPECT_FALSE(c.unique);
    EXPECT_EQ(show(c.default_value), show(want[i].default_value));
    EXPECT_EQ(show(c.comment), show(want[i].comment));
  }
  std::vector<std::string> indexes;
  for (const auto& i : def->indexes) {
    std::string cols;
    for (const auto& c : i.columns) cols += (cols.empty() ? "" : ",") + c;
    // Flattens each index to one line of text. An index with a type set would end in " typed", and
    // since no expected line does, this also checks that the type stays unset.
    indexes.push_back(i.name + "(" + cols + ")" + (i.unique ? " unique" : "") + (i.index_type ? " typed" : ""));
  }
  // The order ignores letter case; a plain byte sort would put PRIMARY first. The columns of
  // `by_code_price` must follow the key's own order.
  EXPECT_EQ(indexes, (std::vector<std::string>{"by_code_price(code,price)", "code(code) unique", "PRIMARY(id) unique"}));
  EXPECT_TRUE(def->foreign_keys.empty());
  EXPECT_EQ(show(def->engine), "'InnoDB'");
  EXPECT_EQ(show(def->charset), "'utf8mb4'");
  // An uncommented table gives null, unlike an uncommented column, which gives an empty string.
  EXPECT_EQ(show(def->comment), "null");

  auto old = engine_.get_table_def(h_, db_, "old_style");
  ASSERT_TRUE(old);
  EXPECT_EQ(show(old->engine), "'MyISAM'");
  EXPECT_EQ(show(old->charset), "'latin1'");
  EXPECT_TRUE(old->indexes.empty());

  auto view = engine_.get_table_def(h_, db_, "v_items");
  ASSERT_TRUE(view);
  // A view is described like a table, with its columns `id` and `code`, but it has no engine.
  EXPECT_EQ(view->columns.size(), 2u);
  EXPECT_EQ(show(view->engine), "null");
  EXPECT_EQ(show(view->charset), "'utf8mb4'");

  auto none = engine_.get_table_def(h_, db_, "no_such_table");
  // A missing table is not an error. The result has no columns, no indexes and no engine, yet the
  // charset still reads utf8mb4, so the charset says nothing about whether the table exists.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->columns.empty());
  EXPECT_TRUE(none->indexes.empty());
  EXPECT_EQ(show(none->engine), "null");
  EXPECT_EQ(show(none->charset), "'utf8mb4'");
}

// Keys in name order, their columns in key order (not the table's), a key
// to its own table, one to another database, and the rules as written.
TEST_F(MariadbCatalog, ForeignKeys) {
  const std::string other = db_ + "_o";
  exec("DROP DATABASE IF EXISTS `" + other + "`");
  exec("CREATE DATABASE `" + other + "`");
  exec("CREATE TABLE `" + other + "`.owner (id INT PRIMARY KEY)");
  exec("CREATE TABLE pairs (a INT, b INT, PRIMARY KEY (a, b))", db_);
  // `pb` is declared before `pa`, but the key names `pa` first, so reading columns in table order
  // would give pb,pa and fail. The constraints are also written in an order other than by name, to
  // show that the result is sorted.
  exec("CREATE TABLE kids (id INT PRIMARY KEY, pb INT, pa INT, up INT, own INT, "
       "CONSTRAINT kids_pair FOREIGN KEY (pa, pb) REFERENCES pairs (a, b) ON DELETE CASCADE ON UPDATE SET NULL, "
       "CONSTRAINT kids_up FOREIGN KEY (up) REFERENCES kids (id), "
       "CONSTRAINT kids_own FOREIGN KEY (own) REFERENCES `" + other + "`.owner (id) ON DELETE SET NULL ON UPDATE "
       "NO ACTION)",
       db_);
  auto def = engine_.get_table_def(h_, db_, "kids");
  // Both drops come before the assertions, so a failing check cannot leave the second database
  // behind. `kids` must go first, because its key refers to `owner` in that database.
  exec("DROP TABLE kids", db_);
  exec("DROP DATABASE `" + other + "`");
  ASSERT_TRUE(def) << def.error().message();
  // The target carries a database name only when it lies in another database. `kids_up` was
  // written without rules and reads RESTRICT for both, while the explicit NO ACTION of `kids_own`
  // is kept as it is.
  EXPECT_EQ(dv::test::foreign_key_texts(def->foreign_keys),
            (std::vector<std::string>{"kids_own(own)->" + other + ".owner(id) SET NULL/NO ACTION",
                                      "kids_pair(pa,pb)->pairs(a,b) CASCADE/SET NULL",
                                      "kids_up(up)->kids(id) RESTRICT/RESTRICT"}));
  // `pairs` is only referred to, so it must report no keys: a foreign key belongs to the table
  // that declares it.
  auto parent = engine_.get_table_def(h_, db_, "pairs");
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->foreign_keys.empty());
}

}  // namespace
}  // namespace dv::db
