/*
 * Compares a designed schema with a current one and checks the migration steps that would turn the
 * second into the first. One group of table pairs is rendered as text per dialect and held against
 * golden files; the other tests assert step kinds, SQL, undo text and warnings directly. The last
 * two tests concern false differences: a catalog reports defaults the design never mentions, and
 * these must produce no step. In calls to diff_schemas the design comes first and the current
 * state second, and swapping them would reverse the migration.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "schema_core/migration/schema_diff.h"
#include "support/design_builders.h"
#include "support/files.h"
#include "support/migration_text.h"

namespace dv::schema_core {
namespace {

using namespace testing;

using dv::test::plan_text;

// Both sides get the same schema name, so the table is the sole source of differences.
Schema one(const Table& t) { return design("x", {t}); }

// Current is where the migration starts and designed where it should end; the label becomes the
// heading of the pair's section in the golden file.
struct Pair {
  const char* what;
  Table current;
  Table designed;
};

// The tables are copied from one base, so table and column ids agree on both sides and a changed
// name reads as a rename instead of a drop and an add. The golden text is joined in this order, so
// inserting or moving a pair changes the file of every dialect.
std::vector<Pair> pairs() {
  Table base = tbl("orders", {col("id", "int64"), col("code", "varchar(20)"), col("qty", "int32", true)});
  base.id = "t-orders";
  std::vector<Pair> out;
  out.push_back({"identical", base, base});

  Table cols = base;
  cols.columns[1].name = "ref";                 // renamed by id
  cols.columns[1].data_type = "varchar(40)";    // and widened
  cols.columns[1].nullable = true;              // and relaxed
  cols.columns[2].default_value = "now";        // a token the dialect maps
  cols.columns[2].comment = "it's";
  cols.columns.push_back(col("note", "text", true));
  // Not nullable, unlike note above, so the two additions differ in what happens to rows already
  // in the table.
  cols.columns.push_back(col("must", "int32"));
  out.push_back({"columns added, renamed, altered, commented", base, cols});

  // Removes qty and then code, leaving the key column alone in the table.
  Table dropped = base;
  dropped.columns.pop_back();
  dropped.columns.pop_back();
  out.push_back({"columns dropped", base, dropped});

  Table ident = base;
  ident.columns[0].auto_increment = true;
  out.push_back({"identity only", base, ident});

  // Here the current side has keys, indexes and a check of its own, so that changing and removing
  // them is covered as well as adding.
  Table keyed = base;
  keyed.foreign_keys = {fk("f1", {"qty"}, "items", {"id"}, "CASCADE")};
  keyed.foreign_keys[0].name = "FK_Orders_Items";  // as introspection names it
  keyed.indexes = {idx("ix_code", {"code"}), idx("ix_qty", {"qty"})};
  keyed.check_constraints = {CheckConstraint{"ck-1", std::string("ck_qty"), "qty > 0"}};
  Table rekeyed = keyed;
  rekeyed.primary_key->columns = {"id", "code"};
  // The id changes from f1 to f2 while the name stays the same, and only the delete action differs
  // in what the key does.
  rekeyed.foreign_keys = {fk("f2", {"qty"}, "items", {"id"}, "SET NULL")};
  rekeyed.foreign_keys[0].name = "FK_Orders_Items";
  // ix_code becomes unique under its old name, and ix_qty is missing, so one index is changed and
  // the other dropped.
  rekeyed.indexes = {idx("ix_code", {"code"}, true)};
  rekeyed.check_constraints = {CheckConstraint{"ck-2", std::nullopt, "code <> ''"}};
  out.push_back({"keys, indexes and checks", keyed, rekeyed});

  // The comment contains a letter outside ASCII, so the golden files also show that such text
  // survives into the SQL.
  Table optioned = base;
  optioned.engine = "MyISAM";
  optioned.collation = "utf8mb4_bin";
  optioned.comment = "Siparişler";
  out.push_back({"options and comment", base, optioned});

  // The generated column reads qty, and the design makes qty not nullable. The pair shows what
  // altering a column does when another column depends on it.
  Table computed = base;
  computed.columns.push_back(col("twice", "int32", true));
  computed.columns.back().generated_expression = "qty * 2";
  computed.columns[2].nullable = false;
  // Takes the very same generated column, id included, so it does not count as a change itself and
  // qty is left as the one difference.
  Table with_computed = base;
  with_computed.columns.push_back(computed.columns.back());
  out.push_back({"a generated column beside an altered one", with_computed, computed});
  Table typed = base;
  typed.indexes = {idx("ix_code", {"code"})};
  typed.indexes[0].index_type = "BTREE";
  typed.indexes[0].clustered = false;
  Table untyped = typed;
  // A server reports an index type and clustering even if nobody chose them. The design leaves
  // both empty here, in contrast to the next pair, where it asks for HASH against BTREE.
  untyped.indexes[0].index_type.reset();
  untyped.indexes[0].clustered.reset();
  out.push_back({"an index the server typed, designed without type or clustering", typed, untyped});
  Table retyped = typed;
  retyped.indexes[0].index_type = "HASH";
  out.push_back({"an index whose type the design changes", typed, retyped});
  // The narrow table is the current side, so id goes from int32 to int64. SQLite writes both as
  // INTEGER, while MySQL writes INT and BIGINT.
  Table narrow = base;
  narrow.columns[0].data_type = "int32";
  out.push_back({"types the dialect writes alike or apart", narrow, base});
  return out;
}

// Per dialect, each pair's steps as text. Run with DV_UPDATE_GOLDEN=1 to
// rewrite the files after a deliberate change.
TEST(DiffTable, GoldenStepsPerDialect) {
  // The golden files are found through this variable; the assertion stops the test before a null
  // pointer could be turned into a path.
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const char* dialect : {"mysql", "mariadb", "postgres", "mssql", "sqlite"}) {
    std::string text;
    for (const Pair& p : pairs()) {
      auto plan = diff_schemas(one(p.designed), one(p.current), dialect);
      ASSERT_TRUE(plan);
      text += "## " + std::string(p.what) + "\n" + plan_text(*plan) + "\n";
    }
    const auto file = std::filesystem::path(source) / "tests/unit/schema_core/migration/golden" / (std::string(dialect) + ".txt");
    // Any value turns rewriting on, even 0, since only the variable's presence is tested. The file
    // is written before it is read back, so such a run compares the text with itself and says
    // nothing about correctness.
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
    EXPECT_EQ(text, dv::test::read_file(file)) << dialect;
  }
}

TEST(DiffSchemas, PairsRenamesCreatesAndDrops) {
  Table a = tbl("a", {col("id", "int64")});
  a.id = "t-a";
  a.indexes = {idx("ix_a", {"id"})};
  Table gone = tbl("gone", {col("id", "int64")});
  gone.id = "t-gone";
  // The copy keeps the id t-a, and that is what pairs b with a. Clearing its indexes adds an index
  // drop that has to happen after the rename.
  Table renamed = a;
  renamed.name = "b";
  renamed.indexes.clear();
  // The key refers to b, a name that exists only once the rename has run, so the rename must come
  // before it.
  Table fresh = tbl("fresh", {col("id", "int64"), col("a_id", "int64")});
  fresh.id = "t-fresh";
  fresh.foreign_keys = {fk("f", {"a_id"}, "b", {"id"})};
  // A nullable primary key column cannot be turned into DDL. The table ends up as a warning and
  // has no step, and the rest of the plan is still made.
  Table broken = tbl("broken", {col("id", "int64", true)});

  // The short form pg is accepted and reported back as given, while the SQL uses Postgres quoting.
  auto plan = diff_schemas(design("x", {renamed, fresh, broken}), design("y", {a, gone}), "pg");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->dialect, "pg");
  std::vector<std::string> kinds;
  // The new table declares no index, yet the plan contains IX_fresh_a_id: one is added for the
  // foreign key's column, ahead of the key itself.
  for (const auto& s : plan->steps) kinds.push_back(std::string(step_kind_name(s.kind)) + " " + s.object);
  // Renames first, then columns, new tables, and the keys and indexes.
  EXPECT_EQ(kinds, (std::vector<std::string>{"rename_table \"b\"", "create_table \"fresh\"",
                                             "add_index \"fresh\".IX_fresh_a_id", "add_foreign_key \"fresh\".FK_Fresh_B",
                                             "drop_index \"b\".ix_a", "drop_table \"gone\""}));
  EXPECT_EQ(plan->steps[0].sql, "ALTER TABLE \"a\" RENAME TO \"b\";");
  // After the rename the index is dropped, and re-created by its undo, on b.
  EXPECT_EQ(plan->steps[4].undo_sql, "CREATE INDEX \"ix_a\" ON \"b\" (\"id\");");
  EXPECT_EQ(plan->steps[5].undo_sql, "CREATE TABLE \"gone\" (\n    \"id\" BIGINT NOT NULL,\n    CONSTRAINT \"PK_Gone\" PRIMARY KEY (\"id\")\n);");
  EXPECT_EQ(plan->steps[5].group, "t-gone");
  // Dropping the table is counted as destructive; dropping the index is not, as it loses no rows.
  EXPECT_EQ(plan->destructive_count, 1u);
  EXPECT_EQ(plan->warnings, (std::vector<std::string>{"broken için DDL üretilemedi: PK kolonu nullable: broken.id"}));
  // Ids are checked by length alone, 36 characters being the text form of a UUID.
  for (const auto& s : plan->steps) EXPECT_EQ(s.id.size(), 36u);

  EXPECT_EQ(diff_schemas(design("x", {}), design("y", {}), "oracle").error(), "Bilinmeyen dialect: oracle");

  // SQLite: renamed and rebuilt, the rebuild reads the renamed table.
  Table lite = a;
  // Without the index the plan is about the rename and the rebuild alone.
  lite.indexes.clear();
  Table lite_to = lite;
  lite_to.name = "b";
  // SQLite cannot change a column's type in place, so going from int64 to a decimal makes the
  // table be rebuilt: a new one is created, the rows are copied and the new one takes the old
  // name.
  lite_to.columns[0].data_type = "decimal(10,2)";
  auto sqlite = diff_schemas(design("x", {lite_to}), design("y", {lite}), "sqlite");
  ASSERT_TRUE(sqlite);
  EXPECT_EQ(sqlite->steps[0].sql, "ALTER TABLE \"a\" RENAME TO \"b\";");
  // The copy reads from b, not a, because the rename is step 0 and has already run by then.
  EXPECT_EQ(sqlite->steps[2].sql, "INSERT INTO \"__dravolin_new_b\" (\"id\") SELECT \"id\" FROM \"b\";");
  EXPECT_EQ(sqlite->pre_session, (std::vector<std::string>{"PRAGMA foreign_keys = OFF;"}));
  EXPECT_FALSE(sqlite->reversible);
}

// A text column the catalog reads back with the table's character set and
// collation against designs that name them, name one, or name none.
TEST(DiffTable, ColumnEncodingAgainstTheTablesDefaults) {
  // The first two values are what the column reports now, the next two what the design asks for,
  // and the flag says whether they amount to a change.
  struct Case {
    const char* what;
    std::optional<std::string> live_charset, live_collation, charset, collation;
    bool altered;
  };
  const std::optional<std::string> none;
  // A missing value on either side stands for the table's own, so none against utf8mb4 is equal
  // but none against latin1 is not. A collation alone also implies its character set:
  // latin1_swedish_ci differs from the live utf8mb4 although the design names no set.
  const Case cases[] = {
      {"design names none, live has the table's", "utf8mb4", "utf8mb4_unicode_ci", none, none, false},
      {"design names the table's", "utf8mb4", "utf8mb4_unicode_ci", "utf8mb4", "utf8mb4_unicode_ci", false},
      {"design names only the table's collation", "utf8mb4", "utf8mb4_unicode_ci", none, "utf8mb4_unicode_ci", false},
      {"live names none, design the table's", none, none, "utf8mb4", "utf8mb4_unicode_ci", false},
      {"design names none, live another set", "latin1", "latin1_swedish_ci", none, none, true},
      {"design names another collation", "utf8mb4", "utf8mb4_unicode_ci", "utf8mb4", "utf8mb4_bin", true},
      {"design names only another set's collation", "utf8mb4", "utf8mb4_unicode_ci", none, "latin1_swedish_ci", true},
      {"design names only another set", "utf8mb4", "utf8mb4_unicode_ci", "latin1", none, true},
      {"live names none, design another collation", none, none, "utf8mb4", "utf8mb4_bin", true},
  };
  for (const char* dialect : {"mariadb", "mysql"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(dialect) + ": " + k.what);
      Table live = tbl("people", {col("id", "int64"), col("phone", "varchar(20)", true)});
      live.charset = "utf8mb4";
      live.collation = "utf8mb4_unicode_ci";
      // The copy is taken after the table defaults are set and before the column values, so both
      // tables share the defaults and differ in the phone column alone.
      Table designed = live;
      live.columns[1].charset = k.live_charset;
      live.columns[1].collation = k.live_collation;
      designed.columns[1].charset = k.charset;
      designed.columns[1].collation = k.collation;
      auto plan = diff_schemas(one(designed), one(live), dialect);
      ASSERT_TRUE(plan);
      // The count is asserted, not merely expected, because the next check reads the first step.
      ASSERT_EQ(plan->steps.size(), k.altered ? 1u : 0u) << plan_text(*plan);
      if (k.altered) {
        EXPECT_EQ(plan->steps[0].kind, StepKind::AlterColumn);
      }
    }
  }
}

// Against a server whose defaults are known, a design leaving the engine,
// a collation or an auto-increment start unsaid, or saying them in other
// words, asks for nothing; one saying something else still does.
TEST(DiffTable, OptionsAndEncodingsAsTheServerHoldsThem) {
  // Maps a character set to the collation the server gives it when none is named. With it, a
  // design saying only latin1 can be completed to latin1_swedish_ci and found equal to the live
  // column.
  const ServerDefaults server{{{"utf8mb4", "utf8mb4_general_ci"}, {"latin1", "latin1_swedish_ci"}}};
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. It edits the design
    // just before the comparison, and the live table is never touched.
    void (*design)(Table&);
    std::vector<StepKind> steps;
  };
  const Case cases[] = {
      {"nothing said", [](Table&) {}, {}},
      {"the engine in other case", [](Table& t) { t.engine = " innodb"; }, {}},
      {"another engine", [](Table& t) { t.engine = "Aria"; }, {StepKind::AlterTableOptions}},
      {"only the table's character set", [](Table& t) { t.charset = "utf8mb4"; }, {}},
      {"only the table's collation", [](Table& t) { t.collation = "utf8mb4_general_ci"; }, {}},
      {"only another character set", [](Table& t) { t.charset = "latin1"; }, {StepKind::AlterTableOptions}},
      {"another collation of the set", [](Table& t) { t.collation = "utf8mb4_bin"; }, {StepKind::AlterTableOptions}},
      {"an empty comment", [](Table& t) { t.comment = " "; }, {}},
      {"an auto-increment start and step", [](Table& t) {
         // A catalog column does not carry the start and step in this test, so asking for 100 and
         // 5 must not yield a step that would come back on each comparison.
         t.columns[0].identity_seed = 100;
         t.columns[0].identity_increment = 5;
       }, {}},
      {"a column naming only its set", [](Table& t) { t.columns[1].charset = "latin1"; }, {}},
      {"a column naming its set's default collation", [](Table& t) { t.columns[1].collation = "latin1_swedish_ci"; },
       {}},
      {"a column naming another collation of its set", [](Table& t) { t.columns[1].collation = "latin1_bin"; },
       {StepKind::AlterColumn}},
      {"a column naming only the table's set", [](Table& t) { t.columns[1].charset = "UTF8MB4"; },
       {StepKind::AlterColumn}},
  };
  for (const char* dialect : {"mariadb", "mysql"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(dialect) + ": " + k.what);
      // As the catalog reads a table CREATE TABLE made with nothing said,
      // its one text column in latin1.
      Table live = tbl("notes", {identity("id"), col("name", "varchar(20)", true)});
      live.engine = "InnoDB";
      live.charset = "utf8mb4";
      live.collation = "utf8mb4_general_ci";
      live.columns[1].charset = "latin1";
      live.columns[1].collation = "latin1_swedish_ci";
      // Built anew rather than copied from the live table, so engine, character set and collation
      // are really unset. The column does name latin1 beforehand; otherwise the case that says
      // nothing would already differ from the live column.
      Table designed = tbl("notes", {identity("id"), col("name", "varchar(20)", true)});
      designed.columns[1].charset = "latin1";
      k.design(designed);
      // The server's defaults are the fourth argument, which the tests above leave out.
      auto plan = diff_schemas(one(designed), one(live), dialect, server);
      ASSERT_TRUE(plan);
      std::vector<StepKind> kinds;
      for (const auto& step : plan->steps) kinds.push_back(step.kind);
      // Compares the full list, so a step too many fails as much as a missing one, and the plan is
      // printed to show which.
      EXPECT_EQ(kinds, k.steps) << plan_text(*plan);
    }
  }
}

}  // namespace
}  // namespace dv::schema_core
