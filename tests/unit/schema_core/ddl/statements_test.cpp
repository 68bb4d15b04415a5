/*
 * Pins the exact SQL text the DDL builders return for the SQLite, MySQL, MariaDB, SQL Server and
 * Postgres rules. The tests build a small table in memory, pass it with a dialect's rules and
 * naming options to a statement function, and compare the returned string, so a changed space or
 * line break fails them as surely as a changed keyword. No database is opened. Several tests edit
 * one table step by step between checks, so a later expectation depends on the fields set or reset
 * before it, and the order of those blocks matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/design_builders.h"
#include "schema_core/ddl/statements.h"

namespace dv::schema_core {
namespace {

using testing::col;


// Leaves the index name unset, so names such as UQ_Orders_code_id in the expected texts are built
// from the uniqueness, the table and the columns.
Index index(std::vector<std::string> cols, bool unique = false) {
  Index ix;
  ix.id = "i";
  ix.columns = std::move(cols);
  ix.unique = unique;
  return ix;
}

// Both optional fields of the key stay empty: PK_Orders in the tests below is derived from the
// table name, and clustering is left to the dialect until a test sets it.
Table orders() {
  Table t;
  t.name = "orders";
  t.columns = {col("id", "int", false), col("code", "varchar(10)", false)};
  t.primary_key = PrimaryKey{std::nullopt, {"id"}, std::nullopt};
  return t;
}

TEST(CreateTable, PrimaryKeyLines) {
  Table t = orders();
  // A key of one column is written inside that column's own line in SQLite, with no constraint
  // name.
  EXPECT_EQ(create_table_statement(sqlite_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE \"orders\" (\n    \"id\" INTEGER NOT NULL PRIMARY KEY,\n    \"code\" VARCHAR(10) NOT NULL\n);");
  // A second key column cannot be expressed inline, so the key moves to a named table constraint
  // and id loses its PRIMARY KEY words.
  t.primary_key->columns = {"id", "code"};
  EXPECT_EQ(create_table_statement(sqlite_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE \"orders\" (\n    \"id\" INTEGER NOT NULL,\n    \"code\" VARCHAR(10) NOT NULL,\n"
            "    CONSTRAINT \"PK_Orders\" PRIMARY KEY (\"id\", \"code\")\n);");
  // Clustering has three states on SQL Server. An explicit false writes NONCLUSTERED, and the
  // unset value checked below writes CLUSTERED rather than leaving the word out.
  t.primary_key->clustered = false;
  EXPECT_EQ(create_table_statement(mssql_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE [orders] (\n    [id] INT NOT NULL,\n    [code] VARCHAR(10) NOT NULL,\n"
            "    CONSTRAINT [PK_Orders] PRIMARY KEY NONCLUSTERED ([id], [code])\n);");
  t.primary_key->clustered.reset();
  EXPECT_NE(create_table_statement(mssql_rules(), t, NamingOptions{}, {}).find(" PRIMARY KEY CLUSTERED ("),
            std::string::npos);
}

TEST(CreateTable, UniqueChecksAndInlineForeignKeys) {
  Table t = orders();
  t.primary_key.reset();
  // Of the four indexes, the plain unique one alone becomes a UNIQUE constraint. A constraint has
  // no place for a filter or for included columns, so those two are absent from the table text, as
  // is the index that is not unique.
  Index filtered = index({"code"}, true);
  filtered.filter = "code <> ''";
  Index included = index({"code"}, true);
  included.include = {"id"};
  t.indexes = {index({"code", "id"}, true), filtered, included, index({"id"})};
  // With no name given, the check takes the table name as written and the first eight characters
  // of its id: 0f1e2d3c-9 gives CK_orders_0f1e2d3c. The unique and foreign key names write Orders
  // with a capital instead.
  t.check_constraints = {CheckConstraint{"0f1e2d3c-9", std::nullopt, "id > 0"}};
  // The action set_null comes out as ON DELETE SET NULL, while the missing update action writes no
  // ON UPDATE at all.
  t.foreign_keys = {ForeignKey{"f", std::nullopt, {"id"}, "parents", {"id"}, "set_null", std::nullopt, true}};
  EXPECT_EQ(create_table_statement(postgres_rules(), t, NamingOptions{}, {false, false, true}),
            "CREATE TABLE \"orders\" (\n    \"id\" INTEGER NOT NULL,\n    \"code\" VARCHAR(10) NOT NULL,\n"
            "    CONSTRAINT \"UQ_Orders_code_id\" UNIQUE (\"code\", \"id\"),\n"
            "    CONSTRAINT \"CK_orders_0f1e2d3c\" CHECK (id > 0),\n"
            "    CONSTRAINT \"FK_Orders_Parents\" FOREIGN KEY (\"id\") REFERENCES \"parents\" (\"id\") ON DELETE SET NULL\n);");
}

TEST(CreateTable, HeadsAndTableOptions) {
  Table t;
  // The quote separates two kinds of escaping. Inside the N'...' literal it must be doubled, or
  // the literal would end early; inside brackets, double quotes or backticks it is an ordinary
  // character and stays single.
  t.name = "it's";
  t.schema = "dbo";
  t.columns = {col("a", "int", false)};
  // SQL Server has no IF NOT EXISTS for CREATE TABLE, so the first option wraps the statement in
  // an OBJECT_ID test with BEGIN and END. Postgres gets the clause itself from the same option.
  EXPECT_EQ(create_table_statement(mssql_rules(), t, NamingOptions{}, {true, false, false}),
            "IF OBJECT_ID(N'[dbo].[it''s]', N'U') IS NULL\nBEGIN\nCREATE TABLE [dbo].[it's] (\n    [a] INT NOT NULL\n);\nEND;");
  EXPECT_EQ(create_table_statement(postgres_rules(), t, NamingOptions{}, {true, false, false}),
            "CREATE TABLE IF NOT EXISTS \"dbo\".\"it's\" (\n    \"a\" INTEGER NOT NULL\n);");
  // MySQL reads a backslash in a string as an escape by default, so the single one here is written
  // twice and each quote is doubled, while the line break goes through unchanged. The schema dbo
  // is still set but does not appear in MySQL names.
  t.comment = "two\nlines 'q' \\";
  EXPECT_EQ(create_table_statement(mysql_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE `it's` (\n    `a` INT NOT NULL\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
            "COMMENT='two\nlines ''q'' \\\\';");
  t.comment.reset();
  // Values on the table replace the InnoDB and utf8mb4 defaults seen above. COLLATE has no default
  // and appears only because a collation is now set.
  t.engine = "Aria";
  t.charset = "latin1";
  t.collation = "latin1_bin";
  EXPECT_EQ(create_table_statement(mariadb_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE `it's` (\n    `a` INT NOT NULL\n) ENGINE=Aria DEFAULT CHARSET=latin1 COLLATE=latin1_bin;");
  // A value that is not a plain word is quoted like an identifier, which keeps it one token. The
  // backtick within it is doubled, so utf8mb4` becomes `utf8mb4```. The collation is a plain word
  // and stays bare.
  t.engine = "InnoDB; DROP TABLE x";
  t.charset = "utf8mb4`";
  EXPECT_EQ(create_table_statement(mariadb_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE `it's` (\n    `a` INT NOT NULL\n) ENGINE=`InnoDB; DROP TABLE x` DEFAULT CHARSET=`utf8mb4``` "
            "COLLATE=latin1_bin;");
  // The engine, character set and collation are still set on the table, yet SQLite writes none of
  // them; its own options follow the closing parenthesis, separated by a comma.
  t.strict = true;
  t.without_rowid = true;
  EXPECT_EQ(create_table_statement(sqlite_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE \"it's\" (\n    \"a\" INTEGER NOT NULL\n) STRICT, WITHOUT ROWID;");
  t.strict = false;
  // The second option adds STRICT even though the table says false, so the text equals the one
  // before. With that option off as well, the last check shows no options left.
  EXPECT_EQ(create_table_statement(sqlite_rules(), t, NamingOptions{}, {false, true, false}),
            "CREATE TABLE \"it's\" (\n    \"a\" INTEGER NOT NULL\n) STRICT, WITHOUT ROWID;");
  t.without_rowid = false;
  EXPECT_EQ(create_table_statement(sqlite_rules(), t, NamingOptions{}, {}),
            "CREATE TABLE \"it's\" (\n    \"a\" INTEGER NOT NULL\n);");
}

TEST(CreateIndex, PerDialect) {
  Table t = orders();
  t.schema = "s";
  Index ix = index({"id", "code"});
  // Descending columns are matched by exact case: code gets DESC, but ID does not match the column
  // id, which stays ascending.
  ix.descending = {"code", "ID"};
  ix.include = {"x"};
  ix.filter = "id > 0";
  ix.index_type = "HASH";
  struct Case {
    const DialectRules* rules;
    bool if_not_exists;
    std::string text;
  };
  // One index goes to four dialects, and each drops what it does not write. SQL Server omits HASH,
  // SQLite omits the schema and INCLUDE, Postgres omits HASH, and MySQL omits the schema, INCLUDE,
  // the filter and IF NOT EXISTS but keeps the method.
  const Case cases[] = {
      {&mssql_rules(), false,
       "CREATE NONCLUSTERED INDEX [IX_Orders_id_code] ON [s].[orders] ([id], [code] DESC) INCLUDE ([x]) WHERE id > 0;"},
      {&sqlite_rules(), true, "CREATE INDEX IF NOT EXISTS \"IX_Orders_id_code\" ON \"orders\" (\"id\", \"code\" DESC) WHERE id > 0;"},
      {&postgres_rules(), true,
       "CREATE INDEX IF NOT EXISTS \"IX_Orders_id_code\" ON \"s\".\"orders\" (\"id\", \"code\" DESC) INCLUDE (\"x\") WHERE id > 0;"},
      {&mysql_rules(), true, "CREATE INDEX `IX_Orders_id_code` ON `orders` (`id`, `code` DESC) USING HASH;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(create_index_statement(*c.rules, t, ix, NamingOptions{}, c.if_not_exists), c.text) << c.rules->name();
  // The derived name follows uniqueness, so IX_ turns into UQ_. Clustering shows on SQL Server
  // only, and the unusable index type leaves no trace in either text.
  ix.unique = true;
  ix.clustered = true;
  ix.include.clear();
  ix.index_type = "btree) x";
  EXPECT_EQ(create_index_statement(mssql_rules(), t, ix, NamingOptions{}, false),
            "CREATE UNIQUE CLUSTERED INDEX [UQ_Orders_id_code] ON [s].[orders] ([id], [code] DESC) WHERE id > 0;");
  EXPECT_EQ(create_index_statement(postgres_rules(), t, ix, NamingOptions{}, false),
            "CREATE UNIQUE INDEX \"UQ_Orders_id_code\" ON \"s\".\"orders\" (\"id\", \"code\" DESC) WHERE id > 0;");
  // MySQL writes a method after USING and FULLTEXT and SPATIAL as their own
  // forms; no other word, a diagram's kind or a hostile text, is written.
  const std::pair<const char*, const char*> types[] = {
      {"btree) x", "CREATE UNIQUE INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC);"},
      {"unique", "CREATE UNIQUE INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC);"},
      {" Hash", "CREATE UNIQUE INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC) USING HASH;"},
      {"BTREE", "CREATE UNIQUE INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC) USING BTREE;"},
      {"fulltext", "CREATE FULLTEXT INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC);"},
      {"SPATIAL", "CREATE SPATIAL INDEX `UQ_Orders_id_code` ON `orders` (`id`, `code` DESC);"},
  };
  // The index stays unique throughout. FULLTEXT and SPATIAL take the place of the word UNIQUE,
  // while the name keeps its UQ_ prefix; " Hash" shows that outer blanks and case are ignored.
  for (const auto& [type, text] : types) {
    ix.index_type = type;
    EXPECT_EQ(create_index_statement(mariadb_rules(), t, ix, NamingOptions{}, false), text) << type;
  }
}

TEST(ForeignKeys, ActionsAndClauses) {
  struct Case {
    const DialectRules* rules;
    std::string action, text;
  };
  // Actions are trimmed, compared without regard to case, and accept an underscore for the space.
  // Text that matches no action exactly, such as one with two inner spaces, falls back to NO
  // ACTION. Known actions also fall back where the dialect lacks them: RESTRICT on SQL Server and
  // SET DEFAULT on MySQL.
  const Case cases[] = {
      {&mssql_rules(), "restrict", "NO ACTION"},     {&postgres_rules(), " Restrict ", "RESTRICT"},
      {&mysql_rules(), "set_default", "NO ACTION"},  {&sqlite_rules(), "set default", "SET DEFAULT"},
      {&mysql_rules(), "cascade", "CASCADE"},        {&mysql_rules(), "Set_Null", "SET NULL"},
      {&mssql_rules(), "no_action", "NO ACTION"},    {&postgres_rules(), "CASCADE; DROP TABLE x", "NO ACTION"},
      {&postgres_rules(), "", "NO ACTION"},          {&postgres_rules(), "set  null", "NO ACTION"},
  };
  for (const auto& c : cases) EXPECT_EQ(fk_action_text(*c.rules, c.action), c.text) << c.rules->name() << c.action;

  Table child = orders();
  child.name = "order_items";
  child.schema = "sales";
  // The parent name has 70 characters, more than the 64 MySQL allows, so both the reference and
  // the constraint name derived from it need shortening.
  ForeignKey fk{"f", std::nullopt, {"order_id", "line"}, std::string(70, 'p'), {"id", "line"}, "restrict", "set_default",
                true};
  // The expected text calls shorten_ident itself, so this test proves where shortening is applied,
  // not how it works. The constraint name is assembled in full first and then cut as a whole, not
  // put together from shortened parts.
  const std::string parent63 = shorten_ident(std::string(70, 'p'), 64);
  EXPECT_EQ(foreign_key_clause(mysql_rules(), child, fk, NamingOptions{}),
            "    CONSTRAINT `" + shorten_ident("FK_OrderItems_P" + std::string(69, 'p'), 64) +
                "` FOREIGN KEY (`order_id`, `line`) REFERENCES `" + parent63 +
                "` (`id`, `line`) ON DELETE RESTRICT ON UPDATE NO ACTION");
  // The key names no schema for its parent, so the reference takes the child's: orders becomes
  // [sales].[orders]. The actions now follow SQL Server, turning restrict into NO ACTION and
  // keeping SET DEFAULT.
  fk.ref_table = "orders";
  EXPECT_EQ(alter_add_statement(mssql_rules(), child, fk, NamingOptions{}),
            "ALTER TABLE [sales].[order_items] ADD CONSTRAINT [FK_OrderItems_Orders] FOREIGN KEY ([order_id], [line]) "
            "REFERENCES [sales].[orders] ([id], [line]) ON DELETE NO ACTION ON UPDATE SET DEFAULT;");
}

TEST(OtherStatements, DropsPerDialect) {
  Table t = orders();
  t.name = "it's";
  t.schema = "sales";
  struct Case {
    const DialectRules* rules;
    std::string drop_fk, drop_index, drop_table;
  };
  // Index names belong to a table in SQL Server and MySQL, so their drops must name the table. In
  // Postgres an index lives in a schema and is qualified by it, with no table named. MySQL also
  // has its own wording for dropping a foreign key.
  const Case cases[] = {
      {&mssql_rules(), "ALTER TABLE [sales].[it's] DROP CONSTRAINT [fk];", "DROP INDEX [ix] ON [sales].[it's];",
       "IF OBJECT_ID(N'[sales].[it''s]', N'U') IS NOT NULL DROP TABLE [sales].[it's];"},
      {&mysql_rules(), "ALTER TABLE `it's` DROP FOREIGN KEY `fk`;", "DROP INDEX `ix` ON `it's`;",
       "DROP TABLE IF EXISTS `it's`;"},
      {&sqlite_rules(), "ALTER TABLE \"it's\" DROP CONSTRAINT \"fk\";", "DROP INDEX IF EXISTS \"ix\";",
       "DROP TABLE IF EXISTS \"it's\";"},
      {&postgres_rules(), "ALTER TABLE \"sales\".\"it's\" DROP CONSTRAINT \"fk\";", "DROP INDEX IF EXISTS \"sales\".\"ix\";",
       "DROP TABLE IF EXISTS \"sales\".\"it's\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules->name());
    EXPECT_EQ(drop_constraint_statement(*c.rules, t, "fk"), c.drop_fk);
    EXPECT_EQ(drop_index_statement(*c.rules, t, "ix"), c.drop_index);
    EXPECT_EQ(drop_table_statement(*c.rules, t), c.drop_table);
  }
  // Without a schema the qualifier must vanish from both the OBJECT_ID literal and the DROP
  // itself; if they differed, the guard would test another table than the one dropped.
  t.schema.reset();
  EXPECT_EQ(drop_table_statement(mssql_rules(), t), "IF OBJECT_ID(N'[it''s]', N'U') IS NOT NULL DROP TABLE [it's];");
  EXPECT_EQ(drop_index_statement(postgres_rules(), t, "ix"), "DROP INDEX IF EXISTS \"ix\";");
}

}  // namespace
}  // namespace dv::schema_core
