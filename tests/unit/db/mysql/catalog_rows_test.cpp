// The mappings of catalog rows, on made-up rows: what only Oracle MySQL
// sends (MariaDB cannot show it) is tried here.
#include <gtest/gtest.h>

#include "db/mysql/mysql_catalog.h"

namespace dv::db {
namespace {

// EXTRA is searched for words while the key must equal "PRI", so a longer EXTRA text can still set
// a flag.
TEST(MysqlColumnRows, FlagsFromExtraAndKey) {
  struct Case {
    const char* extra;
    const char* key;
    bool auto_increment, generated, invisible, primary_key;
  };
  const Case cases[] = {
      {"auto_increment", "PRI", true, false, false, true},
      {"AUTO_INCREMENT", "pri", false, false, false, false},  // both compared exactly
      {"VIRTUAL GENERATED", "", false, true, false, false},
      {"STORED GENERATED", "MUL", false, true, false, false},
      // MySQL 8 marks a column whose default is an expression so.
      {"DEFAULT_GENERATED", "", false, true, false, false},
      {"DEFAULT_GENERATED on update CURRENT_TIMESTAMP", "", false, true, false, false},
      {"INVISIBLE", "", false, false, true, false},
      {"invisible", "UNI", false, false, true, false},
      {"", "", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // The fields are name, type, nullable, key, default, comment and EXTRA, in that order.
    auto col = mysql::mysql_column_def({"c", "int(11)", "NO", c.key, std::nullopt, "", c.extra});
    EXPECT_EQ(col.auto_increment, c.auto_increment);
    EXPECT_EQ(col.generated, c.generated);
    EXPECT_EQ(col.invisible, c.invisible);
    EXPECT_EQ(col.primary_key, c.primary_key);
    // Stays false even for the row whose key is "UNI": this mapping does not take uniqueness from
    // the key column.
    EXPECT_FALSE(col.unique);
    EXPECT_FALSE(col.nullable);
  }
  auto col = mysql::mysql_column_def({"d", "datetime", "YES", "", "CURRENT_TIMESTAMP", std::nullopt, ""});
  EXPECT_TRUE(col.nullable);
  EXPECT_EQ(col.data_type.kind, DataType::Kind::Raw);
  EXPECT_EQ(col.data_type.raw, "datetime");
  EXPECT_EQ(col.default_value, "CURRENT_TIMESTAMP");
  EXPECT_FALSE(col.comment);
  // Nullability is compared exactly as well, so a lower-case "yes" counts as not nullable.
  EXPECT_FALSE(mysql::mysql_column_def({"e", "int", "yes", "", "", "", ""}).nullable);
}

// A generated column's expression is kept only where EXTRA says the column
// is computed: MySQL 8 writes an empty expression for every other column,
// and a default's expression (DEFAULT_GENERATED) is no generation.
TEST(MysqlColumnRows, GenerationExpressionAndCharacterSet) {
  struct Case {
    const char* extra;
    std::optional<std::string> expression;
    std::optional<std::string> kept;
    bool stored;
  };
  // STORED and PERSISTENT both mean a stored column, VIRTUAL one that is not. The expression
  // "now()" is dropped because its EXTRA is DEFAULT_GENERATED, so having a text is not enough to
  // keep it.
  const Case cases[] = {
      {"VIRTUAL GENERATED", "`a` * 2", "`a` * 2", false},
      {"STORED GENERATED", "concat('x\\'',`a`)", "concat('x\\'',`a`)", true},
      {"PERSISTENT", "`a` + 1", "`a` + 1", true},
      {"DEFAULT_GENERATED", "", std::nullopt, false},
      {"DEFAULT_GENERATED", "now()", std::nullopt, false},
      {"", "", std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    mysql::MysqlColumnRow row{"c", "int(11)", "YES", "", std::nullopt, "", c.extra};
    row.generated_expression = c.expression;
    // The row is moved in, so the checks compare with the case's own values and not with the row.
    const auto col = mysql::mysql_column_def(std::move(row));
    EXPECT_EQ(col.generated_expression, c.kept);
    EXPECT_EQ(col.generated_stored, c.stored);
  }
  mysql::MysqlColumnRow text{"t", "varchar(10)", "YES", "", std::nullopt, "", ""};
  text.character_set = "latin1";
  text.collation = "latin1_bin";
  const auto col = mysql::mysql_column_def(std::move(text));
  EXPECT_EQ(col.charset, "latin1");
  EXPECT_EQ(col.collation, "latin1_bin");
}

TEST(MysqlTableCharset, CollationOrTheServersDefault) {
  struct Case {
    std::optional<std::string> collation;
    std::optional<std::string> version;
    const char* charset;
  };
  // The character set is the part of the collation before the first underscore:
  // "latin1_swedish_ci" gives "latin1", and "binary", having none, is taken whole. An empty
  // collation gives an empty result; only a missing one falls back on the server version, and an
  // unreadable or absent version still yields utf8mb4.
  const Case cases[] = {
      {"latin1_swedish_ci", "10.11.6-MariaDB", "latin1"},
      {"binary", std::nullopt, "binary"},
      {"", "8.0.36", ""},
      {std::nullopt, "8.0.36", "utf8mb4"},                    // utf8mb4_0900_ai_ci
      {std::nullopt, "5.7.44-log", "utf8mb4"},                // utf8mb4_general_ci
      {std::nullopt, "10.11.6-MariaDB-0+deb12u1", "utf8mb4"},
      {std::nullopt, "not a version", "utf8mb4"},
      {std::nullopt, std::nullopt, "utf8mb4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.collation.value_or("<none>") + " / " + c.version.value_or("<none>"));
    EXPECT_EQ(mysql::mysql_table_charset(c.collation, c.version), c.charset);
  }
  EXPECT_EQ(mysql::charset_of_collation("utf8mb4_0900_ai_ci"), "utf8mb4");
}

// Builds a one-row result. The caller must pass as many names as cells, since nothing here
// compares the two.
QueryResult show_create(std::vector<std::string> names, Row row) {
  QueryResult r;
  for (auto& n : names) r.columns.push_back(ColumnMeta{std::move(n), std::string("VARCHAR")});
  r.rows.push_back(std::move(row));
  return r;
}

// The definition is looked for under the kind's own column name, then under the other kinds'
// names, then by position. Each case removes one more of these sources.
TEST(MysqlShowCreate, DefinitionColumnByNameThenPosition) {
  struct Case {
    const char* what;
    const char* kind;
    QueryResult result;
    std::string definition;  // empty: the reading fails
  };
  // In the null body case no named column holds text, so the reading falls back to position 1 and
  // returns "m", the sql_mode cell. Events try position 3 first and then 2, giving "3" for four
  // columns and "2" for three.
  const Case cases[] = {
      {"the kind's own column", "procedure",
       show_create({"Procedure", "sql_mode", "Create Procedure"}, {std::string("p"), std::string("m"), std::string("CREATE P")}),
       "CREATE P"},
      // MySQL gives an account that may not see the body a null definition.
      {"a null body: by position", "procedure",
       show_create({"Procedure", "sql_mode", "Create Procedure"}, {std::string("p"), std::string("m"), std::monostate{}}),
       "m"},
      {"another candidate name", "function",
       show_create({"Function", "Create Trigger"}, {std::string("f"), std::string("CREATE T")}), "CREATE T"},
      {"an event by position 3", "event",
       show_create({"a", "b", "c", "d"}, {std::string("0"), std::string("1"), std::string("2"), std::string("3")}), "3"},
      {"an event by position 2", "event",
       show_create({"a", "b", "c"}, {std::string("0"), std::string("1"), std::string("2")}), "2"},
      {"nothing readable", "trigger", show_create({"Trigger"}, {std::string("t")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = mysql::mysql_show_create_definition(c.kind, c.result);
    // An empty expectation stands for failure, so this table cannot describe a reading that
    // succeeds with an empty definition.
    if (c.definition.empty()) {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error(), "`SQL Original Statement` sütunu yok");
    } else {
      ASSERT_TRUE(d) << d.error();
      EXPECT_EQ(*d, c.definition);
    }
  }
}

}  // namespace
}  // namespace dv::db
