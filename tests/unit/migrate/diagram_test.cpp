// Diagrams without a server: the DDL script, the conversion to the schema
// model, the loader's rows into a model, and the layout files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "call_text.h"
#include "core/json/writer.h"
#include "migrate/diagram_ddl.h"
#include "migrate/diagram_layout.h"
#include "migrate/diagram_loader.h"
#include "migrate/diagram_schema.h"
#include "support/temp_dir.h"

namespace {

namespace mg = dv::migrate;
using dv::db::Row;

// Columns made here are NOT NULL and have no length unless the caller says otherwise; what is not
// set keeps the model's own default.
mg::ColumnModel col(std::string id, std::string name, std::string type, std::optional<std::string> length = {},
                    bool nullable = false) {
  mg::ColumnModel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.type = std::move(type);
  c.length = std::move(length);
  c.nullable = nullable;
  return c;
}

// Two tables: a composite key referenced by a two-column foreign key.
mg::DiagramModel shop() {
  // The model holds broken references on purpose: column id "zz" and table id "nowhere" exist
  // nowhere in it. The tests below use them to pin what each conversion does with an id it cannot
  // resolve, so adding such a column or table would empty those checks of meaning.
  mg::DiagramModel m;
  m.engine = "mysql";
  m.database = "shop";
  m.charset = "utf8mb4";
  m.collation = "utf8mb4_turkish_ci";
  mg::TableModel a;
  a.id = "ta";
  // The backtick in the name must come out doubled wherever the script quotes it, in CREATE TABLE
  // and in REFERENCES alike.
  a.name = "or`der";
  a.columns = {col("a1", "region", "INT"), col("a2", "no", "INT", std::nullopt), col("a3", "note", "VARCHAR", "40", true)};
  a.columns[1].is_unsigned = true;
  a.columns[1].auto_increment = true;
  a.columns[2].default_value = "'x'";
  a.columns[2].comment = "it's";
  a.columns[2].collation = "utf8mb4_bin";
  a.columns[2].charset = "latin1";
  // The four indexes differ in what resolves: i1 fully, i2 only its first column, i3 nothing, i4
  // fully but with its kind in lower case.
  a.indexes = {{"i1", "PRIMARY", "PRIMARY", {{"a1", {}, false}, {"a2", {}, false}}},
               {"i2", "u_note", "UNIQUE", {{"a3", {}, false}, {"zz", {}, false}}},
               {"i3", "gone", "INDEX", {{"zz", {}, false}}},
               {"i4", "p", "primary", {{"a3", {}, true}}}};
  mg::TableModel b;
  b.id = "tb";
  b.name = "line";
  b.engine = "Aria";
  b.collation = "latin1_swedish_ci";
  b.charset = "latin1";
  b.columns = {col("b1", "region", "INT"), col("b2", "no", "INT")};
  // The first key pairs columns by position, b1 with a1 and b2 with a2, so the order of both id
  // lists matters.
  b.foreign_keys = {{"f1", "fk_order", {"b1", "b2"}, "ta", {"a1", "a2"}, "CASCADE", "NO ACTION"},
                    {"f2", "dangling", {"zz"}, "nowhere", {}, "RESTRICT", "RESTRICT"}};
  m.tables = {a, b};
  return m;
}

TEST(DiagramDdl, TheScriptOfTwoTables) {
  // An unresolved index column is dropped, and an index left with no columns ("gone") is not
  // written. The kind is matched exactly here, so lower-case "primary" becomes a plain KEY. A
  // foreign key that resolves nothing is still written, with the placeholders `col`, `ref` and
  // `id`. The first table names no engine, charset or collation and takes InnoDB and the model's
  // values; the second keeps its own.
  EXPECT_EQ(mg::generate_diagram_ddl(shop()),
            "-- Dravolin ER Diagram DDL\n-- Veritabanı: shop\n\n"
            "CREATE TABLE `or``der` (\n"
            "  `region` INT NOT NULL,\n"
            "  `no` INT UNSIGNED NOT NULL AUTO_INCREMENT,\n"
            "  `note` VARCHAR(40) COLLATE utf8mb4_bin NULL DEFAULT 'x' COMMENT 'it''s',\n"
            "  PRIMARY KEY (`region`, `no`),\n"
            "  UNIQUE KEY `u_note` (`note`),\n"
            "  KEY `p` (`note`)\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_turkish_ci;\n\n"
            "CREATE TABLE `line` (\n"
            "  `region` INT NOT NULL,\n"
            "  `no` INT NOT NULL\n"
            ") ENGINE=Aria DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci;\n\n"
            "-- İlişkiler (Foreign Key Kısıtlamaları)\n"
            "ALTER TABLE `line` ADD CONSTRAINT `fk_order` FOREIGN KEY (`region`, `no`) REFERENCES `or``der` "
            "(`region`, `no`) ON DELETE CASCADE ON UPDATE NO ACTION;\n"
            "ALTER TABLE `line` ADD CONSTRAINT `dangling` FOREIGN KEY (`col`) REFERENCES `ref` (`id`) ON DELETE "
            "RESTRICT ON UPDATE RESTRICT;\n");
  // A table without columns still gets its CREATE TABLE with an empty body, and the heading for
  // the foreign keys is written even when none follow.
  mg::DiagramModel empty;
  empty.database = "d";
  empty.tables.push_back({});
  empty.tables[0].name = "t";
  empty.charset = "cs";
  empty.collation = "co";
  EXPECT_EQ(mg::generate_diagram_ddl(empty),
            "-- Dravolin ER Diagram DDL\n-- Veritabanı: d\n\nCREATE TABLE `t` (\n\n) ENGINE=InnoDB DEFAULT CHARSET=cs "
            "COLLATE=co;\n\n-- İlişkiler (Foreign Key Kısıtlamaları)\n");
}

TEST(DiagramToSchema, IdsResolveToNamesAndWhatDoesNotIsLeftOut) {
  auto m = shop();
  m.engine = "SQLServer";
  // These three columns pin how type and length combine. Both are trimmed, so " decimal " with "
  // 10,2 " gives "decimal(10,2)". A blank type becomes "varchar(255)" and its length 9 is ignored.
  // A type that already has parentheses, "varchar(20)", keeps them over the separate length 100.
  m.tables[0].columns.push_back(col("a4", "bad", " decimal ", " 10,2 "));
  m.tables[0].columns.push_back(col("a5", "blank", "  ", "9"));
  m.tables[0].columns.push_back(col("a6", "keep", "varchar(20)", "100"));
  m.tables[0].indexes.push_back({"i5", "ft", "FULLTEXT", {{"a3", {}, false}}});
  // Unlike the DDL script, this conversion ignores the case of the kind, so i1, i4 and this one
  // all count as primary keys and compete for the single place.
  m.tables[0].indexes.push_back({"i6", "second", "Primary", {{"a3", {}, false}}});
  // A blank action means no action is set, while " CASCADE" is passed on with its leading blank:
  // the text is tested for blankness but not trimmed.
  m.tables[1].foreign_keys[0].on_update = "  ";
  m.tables[1].foreign_keys[0].on_delete = " CASCADE";
  const auto s = mg::diagram_to_schema(m);
  EXPECT_EQ(s.dialect, "mssql");
  EXPECT_EQ(s.name, "shop");
  EXPECT_EQ(s.tables[0].id, "ta");
  EXPECT_EQ(s.tables[0].columns[2].data_type, "VARCHAR(40)");
  EXPECT_EQ(s.tables[0].columns[3].data_type, "decimal(10,2)");
  EXPECT_EQ(s.tables[0].columns[4].data_type, "varchar(255)");
  EXPECT_EQ(s.tables[0].columns[5].data_type, "varchar(20)");
  // The last primary index wins; "gone" resolves nothing and is left out.
  ASSERT_TRUE(s.tables[0].primary_key);
  EXPECT_EQ(s.tables[0].primary_key->columns, std::vector<std::string>{"note"});
  // Of six indexes three are primary and "gone" is left out, which leaves "u_note" and "ft" in
  // their original order.
  ASSERT_EQ(s.tables[0].indexes.size(), 2u);
  EXPECT_TRUE(s.tables[0].indexes[0].unique);
  EXPECT_EQ(s.tables[0].indexes[0].index_type, "unique");
  EXPECT_EQ(s.tables[0].indexes[0].columns, std::vector<std::string>{"note"});
  EXPECT_EQ(s.tables[0].indexes[1].index_type, "fulltext");
  // The dangling key is dropped here, where the DDL script would write it with placeholders.
  ASSERT_EQ(s.tables[1].foreign_keys.size(), 1u);
  const auto& fk = s.tables[1].foreign_keys[0];
  EXPECT_EQ(fk.ref_table, "or`der");
  EXPECT_EQ(fk.columns, (std::vector<std::string>{"region", "no"}));
  EXPECT_EQ(fk.ref_columns, (std::vector<std::string>{"region", "no"}));
  EXPECT_EQ(fk.on_delete, " CASCADE");
  EXPECT_FALSE(fk.on_update);

  // Engine names match without regard to case but are not trimmed, so " mssql" is unknown; an
  // unknown or empty name falls back to "mysql".
  for (auto [engine, dialect] : {std::pair{"MariaDB", "mariadb"}, {"PostgreSQL", "postgres"}, {"oracle", "mysql"},
                                 {"", "mysql"}, {" mssql", "mysql"}, {"sqlite", "sqlite"}})
    EXPECT_EQ(mg::dialect_of_engine(engine), dialect) << engine;
}

TEST(DiagramToSchema, MysqlsKeyNameGivesWayWhereConstraintNamesAreTheSchemas) {
  // Each table's key named "PRIMARY", as a MySQL database loads, or its own.
  auto m = shop();
  m.tables[0].indexes = {{"i1", "PRIMARY", "PRIMARY", {{"a1", {}, false}}}};
  m.tables[1].indexes = {{"j1", "line_pk", "PRIMARY", {{"b1", {}, false}}}};
  struct Case {
    const char* engine;
    std::optional<std::string> first;
  };
  // PostgreSQL and SQL Server allow a constraint name once per schema, so several tables with a
  // key called "PRIMARY" would collide there. The name is dropped for those two and the server
  // picks one; a name of the table's own, like "line_pk", is kept for all five engines.
  const Case cases[] = {{"mysql", "PRIMARY"}, {"mariadb", "PRIMARY"}, {"sqlite", "PRIMARY"},
                        {"postgres", std::nullopt}, {"mssql", std::nullopt}};
  for (const auto& c : cases) {
    m.engine = c.engine;
    const auto s = mg::diagram_to_schema(m);
    ASSERT_TRUE(s.tables[0].primary_key && s.tables[1].primary_key) << c.engine;
    EXPECT_EQ(s.tables[0].primary_key->name, c.first) << c.engine;
    EXPECT_EQ(s.tables[1].primary_key->name, "line_pk") << c.engine;
  }
}

Row r(std::initializer_list<dv::db::CellValue> cells) { return Row(cells); }

TEST(DiagramLoader, RowsIntoTheModel) {
  using S = std::string;
  mg::DiagramCatalogRows rows;
  for (const char* t : {"a", "b", "c", "d", "e", "f", "g"})
    rows.tables.push_back(r({S(t), S("InnoDB"), S("latin1_swedish_ci"), S("")}));
  // The name cell holds an integer instead of text. The row is skipped without using up a grid
  // place, so the seven named tables stay evenly laid out.
  rows.tables.push_back(r({std::int64_t{5}, S("x"), S("y"), S("z")}));  // no name: no table, no place
  // Cells run in this order: table, column, data type, full column type, nullable, default, extra,
  // charset, collation, comment. The length comes from the full type, and for enum('x(1)','y') it
  // must run to the last parenthesis, not to the first closing one inside a value. Column "t" has
  // only its names and falls back to VARCHAR without a length. The row of "view_v" belongs to no
  // listed table and is ignored.
  rows.columns = {
      r({S("a"), S("id"), S("int"), S("int(10) unsigned zerofill"), S("NO"), {}, S("auto_increment"), {}, {}, S("")}),
      r({S("a"), S("k"), S("enum"), S("enum('x(1)','y')"), S("yes"), S("'y'"), S("DEFAULT_GENERATED"), S("utf8mb4"),
         S("utf8mb4_bin"), {}}),
      r({S("a"), S("t"), {}, {}, {}, {}, {}, {}, {}, {}}),
      r({S("view_v"), S("x"), S("int"), S("int"), S("NO"), {}, S(""), {}, {}, S("")}),
      r({S("b"), S("a_id"), S("int"), S("int unsigned"), S("NO"), {}, S(""), {}, {}, S("")}),
      r({S("b"), S("a_k"), S("datetime"), S("datetime(6)"), S("NO"), {}, S(""), {}, {}, S("")}),
  };
  // The key's rows name "k" before "id", the reverse of the column order, so the test can tell
  // which order the loader follows. Table "a" ends up with four indexes: PRIMARY, u, x and gone.
  // An index whose column name is unknown stays, with no columns.
  rows.indexes = {
      r({S("a"), S("PRIMARY"), std::int64_t{0}, std::int64_t{1}, S("k"), S("BTREE")}),
      r({S("a"), S("PRIMARY"), std::int64_t{0}, std::int64_t{2}, S("id"), S("BTREE")}),
      r({S("a"), S("u"), std::int64_t{0}, std::int64_t{1}, S("t"), S("BTREE")}),
      r({S("a"), S("x"), S("0"), std::int64_t{1}, S("t"), S("BTREE")}),
      r({S("a"), S("expr"), std::int64_t{1}, std::int64_t{1}, {}, S("BTREE")}),  // an expression: no row
      r({S("a"), S("gone"), std::int64_t{1}, std::int64_t{1}, S("no_such_column"), S("BTREE")}),
  };
  // Rows with the same table and key name are gathered into one key. A missing update rule reads
  // as RESTRICT, and the key to "elsewhere" is dropped because that table was not loaded.
  rows.foreign_keys = {
      r({S("b"), S("fk"), S("a_id"), S("a"), S("id"), {}, S("CASCADE")}),
      r({S("b"), S("fk"), S("a_k"), S("a"), S("k"), {}, S("CASCADE")}),
      r({S("b"), S("other_db"), S("a_id"), S("elsewhere"), S("id"), S("CASCADE"), S("CASCADE")}),
  };
  const auto m = mg::build_diagram_model("o'brien\\", rows);
  EXPECT_EQ(m.database, "o'brien\\");
  EXPECT_EQ(m.engine, "mysql");
  ASSERT_EQ(m.tables.size(), 7u);
  // Tables fill a grid of three per row, 320 apart across and 360 down, starting at 40,40. Index 6
  // is row 2, column 0: x = 40, y = 40 + 2 * 360 = 760.
  const std::pair<double, double> places[] = {{40, 40}, {360, 40}, {680, 40}, {40, 400}, {360, 400}, {680, 400}, {40, 760}};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(m.tables[i].position.x, places[i].first) << i;
    EXPECT_EQ(m.tables[i].position.y, places[i].second) << i;
  }
  const auto& a = m.tables[0];
  // The table rows carry no charset, only a collation; the part of "latin1_swedish_ci" before the
  // first underscore gives it.
  EXPECT_EQ(a.charset, "latin1");
  EXPECT_EQ(a.comment, "");
  ASSERT_EQ(a.columns.size(), 3u);
  EXPECT_EQ(a.columns[0].type, "INT");
  EXPECT_EQ(a.columns[0].length, "10");
  EXPECT_TRUE(a.columns[0].is_unsigned);
  EXPECT_TRUE(a.columns[0].auto_increment);
  EXPECT_FALSE(a.columns[0].nullable);
  EXPECT_EQ(a.columns[1].length, "'x(1)','y'");
  EXPECT_TRUE(a.columns[1].nullable);
  EXPECT_FALSE(a.columns[1].auto_increment);
  EXPECT_EQ(a.columns[2].type, "VARCHAR");
  EXPECT_FALSE(a.columns[2].length);
  // Indexes in the query's order; the primary key in SEQ_IN_INDEX order.
  ASSERT_EQ(a.indexes.size(), 4u);
  EXPECT_EQ(a.indexes[0].kind, "PRIMARY");
  ASSERT_EQ(a.indexes[0].columns.size(), 2u);
  // Index columns refer to column ids, which differ from run to run, so they are compared with the
  // ids in the same model rather than with fixed texts.
  EXPECT_EQ(a.indexes[0].columns[0].column_id, a.columns[1].id);
  EXPECT_EQ(a.indexes[0].columns[1].column_id, a.columns[0].id);
  EXPECT_EQ(a.indexes[1].kind, "UNIQUE");
  EXPECT_EQ(a.indexes[2].kind, "INDEX");  // NON_UNIQUE not an integer
  EXPECT_TRUE(a.indexes[3].columns.empty());
  EXPECT_EQ(a.indexes[3].name, "gone");
  const auto& b = m.tables[1];
  EXPECT_TRUE(b.columns[0].is_unsigned);
  EXPECT_FALSE(b.columns[0].length);
  EXPECT_EQ(b.columns[1].length, "6");
  // One key over two columns, its referenced columns as ids.
  ASSERT_EQ(b.foreign_keys.size(), 1u);
  EXPECT_EQ(b.foreign_keys[0].column_ids, (std::vector<std::string>{b.columns[0].id, b.columns[1].id}));
  EXPECT_EQ(b.foreign_keys[0].ref_table_id, a.id);
  EXPECT_EQ(b.foreign_keys[0].ref_column_ids, (std::vector<std::string>{a.columns[0].id, a.columns[1].id}));
  EXPECT_EQ(b.foreign_keys[0].on_update, "RESTRICT");
  EXPECT_EQ(b.foreign_keys[0].on_delete, "CASCADE");
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_NE(a.id, b.id);

  // The model's JSON: keys in field order, coordinates with a fraction.
  const auto json = dv::json::write(m.tables[6]);
  EXPECT_EQ(json["position"].dump(), R"({"x":40.0,"y":760.0})");
  EXPECT_EQ(json["color"], nullptr);

  // The name enters the queries as a literal with quote and backslash doubled.
  const auto q = mg::diagram_catalog_queries("o'brien\\");
  // MySQL reads a backslash in a string as an escape by default, so a single one at the end of the
  // name would swallow the closing quote.
  EXPECT_NE(q[0].find("TABLE_SCHEMA = 'o''brien\\\\' AND"), std::string::npos) << q[0];
}

// Points XDG_CONFIG_HOME at a temporary folder so the layout files never touch the user's own, and
// puts the old state back afterwards. The folder is a member, so it is still there when TearDown
// runs.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the pointer from getenv may not survive the setenv below.
    if (old) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before must be removed, not set to an empty text, as the two are
    // different states.
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  dv::test::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(LayoutTest, SavedTextsComeBackUnchangedUnderSafeNames) {
  using dv::test::call_text;
  // Nothing saved yet is a normal answer, null, and not an error.
  EXPECT_EQ(call_text("load_diagram_layout", R"({"sessionId":"s1","database":"shop"})").body, "null");
  ASSERT_TRUE(call_text("save_diagram_layout", R"({"sessionId":"s1","database":"shop","layoutJson":"first"})").ok);
  const auto saved = call_text("save_diagram_layout", R"({"sessionId":"s1","database":"shop","layoutJson":"not json {\u00e7"})");
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, "null");
  EXPECT_EQ(call_text("load_diagram_layout", R"({"sessionId":"s1","database":"shop"})").body, R"("not json {ç")");

  // A layout lies at diagrams/session/database.json, so two steps up give the common folder.
  const auto folder = mg::diagram_layout_path("s1", "shop")->parent_path().parent_path();
  EXPECT_EQ(folder, dir_.path() / "com.dravolin.studio" / "diagrams") << folder;
  struct Name {
    std::string session, database, file;
  };
  // Slashes, backslashes and blanks become underscores, and an empty or ".." session becomes "_",
  // which keeps the path inside the folder. Dots within a longer name and non-ASCII letters stay.
  for (const Name& n : std::vector<Name>{{"..", "a/b", "_/a_b.json"}, {"", "..\\x", "_/.._x.json"},
                                         {"s", "müşteri", "s/müşteri.json"}, {"s", "a b", "s/a_b.json"}}) {
    ASSERT_TRUE(mg::save_diagram_layout(n.session, n.database, n.database)) << n.file;
    EXPECT_TRUE(std::filesystem::exists(folder / n.file)) << n.file;
  }
  // "a b" and "a_b" share one file.
  EXPECT_EQ(**mg::load_diagram_layout("s", "a_b"), "a b");

  // The bytes 0xff and 0xfe never occur in UTF-8. The temporary stream closes at the end of the
  // statement, so the file is complete before it is loaded.
  std::ofstream(folder / "s" / "bad.json", std::ios::binary) << "\xff\xfe";
  EXPECT_EQ(mg::load_diagram_layout("s", "bad").error(), "Diyagram okunamadı: stream did not contain valid UTF-8");

  // A read-only layout is refused and keeps its content.
  const auto ro = folder / "s" / "ro.json";
  ASSERT_TRUE(mg::save_diagram_layout("s", "ro", "kept"));
  ::chmod(ro.c_str(), 0444);
  // Replacing a file by rename needs write permission on its folder only, so the refusal has to
  // come from the file's own mode.
  const auto refused = call_text("save_diagram_layout", R"({"sessionId":"s","database":"ro","layoutJson":"new"})");
  EXPECT_EQ(refused.error(), "Diyagram kaydedilemedi: Permission denied (os error 13)");
  EXPECT_EQ(**mg::load_diagram_layout("s", "ro"), "kept");

  // A folder that cannot be made.
  std::ofstream(folder / "blocked") << "x";
  // The plain file made above sits where the session's folder would go, so creating the folder
  // fails before any layout is written.
  EXPECT_EQ(mg::save_diagram_layout("blocked", "d", "x").error(), "Dizin oluşturulamadı: Not a directory (os error 20)");
}

}  // namespace
