// The text commands' MySQL statements run by the mariadb client over names
// and values with backticks, quotes, backslashes, line feeds and "--", and
// read back exactly (as hex, so that no byte is lost in the client's output).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "db/quoting/quoting.h"
#include "sql_text/audit_log.h"
#include "sql_text/backup_texts.h"
#include "sql_text/copy_masking.h"
#include "sql_text/data_scripts.h"
#include "sql_text/ddl_snippets.h"
#include "sql_text/dialect_names.h"
#include "support/hex_text.h"
#include "support/process.h"
#include "support/test_servers.h"

namespace dv::sql_text {
namespace {

// Expected values go through this to be compared with the server's HEX(), which turns a line feed
// or tab inside a name into plain digits, so it can't be mistaken for a row or column separator in
// the client's output.
std::string hex(const std::string& s) { return dv::test::hex_text(s); }

// Builds the argument for UNHEX(): the name p`"q becomes '70602271'. The checking queries can thus
// name awkward objects without relying on the quoting that is under test.
std::string lit(const std::string& s) { return "'" + hex(s) + "'"; }

// Gives each test two fresh databases with awkward names, and runs SQL in them through the
// command-line client.
class MariadbSqlText : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    // The client accepts --no-defaults only as the first option. Batch and raw output give
    // tab-separated rows with no escaping, and leaving out the column names means the expected
    // text holds data only.
    base_ = {"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u", user,
             "--batch", "--raw", "--skip-column-names", "--default-character-set=utf8mb4"};
    // The password travels in the environment, so it does not appear in the client's argument
    // list.
    env_ = {"MYSQL_PWD=" + password};
    // Dropping first clears what an interrupted run with the same process id may have left. No
    // default database is passed, since these do not exist yet.
    for (const auto& d : {db_, copy_db_})
      run_in("", "DROP DATABASE IF EXISTS " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, d) +
                     "; CREATE DATABASE " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, d) +
                     " CHARACTER SET utf8mb4;");
    // Set last, so that TearDown contacts the server only after setup got this far.
    ready_ = true;
  }
  void TearDown() override {
    if (!ready_) return;
    for (const auto& d : {db_, copy_db_})
      run_in("", "DROP DATABASE IF EXISTS " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, d) + ";");
  }

  // A statement the server refuses shows up as a nonzero exit code, which is the only check on
  // calls whose output is ignored. The expectation is not fatal: the test goes on with whatever
  // was printed.
  std::string run_in(const std::string& database, const std::string& sql) {
    auto argv = base_;
    if (!database.empty()) argv.push_back(database);
    const auto r = dv::test::run_process(argv, sql, env_);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  std::string run(const std::string& sql) { return run_in(db_, sql); }
  // The names of the database's tables, hex, sorted.
  std::string tables_hex(const std::string& database) {
    return run("SELECT HEX(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = UNHEX(" + lit(database) +
               ") ORDER BY HEX(TABLE_NAME);");
  }

  std::vector<std::string> base_, env_;
  // Must stay declared before the two database names, because members are initialised in
  // declaration order and both names use it. It also keeps test processes running at once on one
  // machine apart.
  const std::string pid_ = std::to_string(getpid());
  const std::string db_ = "dv st`'" + pid_;
  const std::string copy_db_ = "dv st copy\"" + pid_;
  bool ready_ = false;

  // A table, its parent and a column, each with a backtick, quotes, a
  // backslash, a line feed or "--".
  const std::string table_ = "t`'\\\n--x";
  const std::string parent_ = "p`\"q";
  const std::string column_ = "c`'\\ --";
};

// Table, index and new column names are passed raw for the generators to quote, while column
// definitions and most index column lists are SQL fragments quoted here beforehand.
TEST_F(MariadbSqlText, SnippetsCreateWhatTheyName) {
  const std::string id = db::quote_identifier_by_family(db::ServerFlavour::Mysql, "id");
  const std::string col = db::quote_identifier_by_family(db::ServerFlavour::Mysql, column_);
  // The parent comes first, with id as its primary key, because the foreign keys below need an
  // indexed column to refer to.
  run(generate_create_table_full(parent_, {"id INT NOT NULL"}, "id"));
  run(generate_create_table_ddl(table_, {"id INT NOT NULL", col + " VARCHAR(40)"}));
  run(generate_alter_add_column_ddl(table_, "x`\n-y", "INT NULL"));
  run(generate_add_pk(table_, {id}));
  run(generate_create_index_ddl(table_, "i`1", {col}));
  run(generate_create_unique_index(table_, "u'1", {col, id}));
  // No index name is given here: it is derived as idx_<table>_<column>, which the index listing
  // below expects.
  run(suggest_create_index(table_, {"id"}));
  run(generate_add_fk_ddl(table_, "x`\n-y", parent_, "id"));
  run(generate_fk_constraint(table_, "id", parent_, "id", "CASCADE", "RESTRICT"));

  EXPECT_EQ(tables_hex(db_), hex(parent_) + "\n" + hex(table_) + "\n");
  EXPECT_EQ(run("SELECT HEX(COLUMN_NAME), DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                "AND TABLE_NAME = UNHEX(" + lit(table_) + ") ORDER BY ORDINAL_POSITION;"),
            hex("id") + "\tint\n" + hex(column_) + "\tvarchar\n" + hex("x`\n-y") + "\tint\n");
  // The first foreign key brings an index of its own, named after the constraint, as no other
  // index starts with its column. The one on id needs none, since the primary key already starts
  // with id. The two-column unique index gives two rows, in the order its columns were passed.
  EXPECT_EQ(run("SELECT HEX(INDEX_NAME), HEX(COLUMN_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                "DATABASE() AND TABLE_NAME = UNHEX(" + lit(table_) + ") ORDER BY HEX(INDEX_NAME), SEQ_IN_INDEX;"),
            hex("PRIMARY") + "\t" + hex("id") + "\n" +
                hex("fk_" + table_ + "_x`\n-y") + "\t" + hex("x`\n-y") + "\n" +
                hex("i`1") + "\t" + hex(column_) + "\n" +
                hex("idx_" + table_ + "_id") + "\t" + hex("id") + "\n" +
                hex("u'1") + "\t" + hex(column_) + "\n" + hex("u'1") + "\t" + hex("id") + "\n");
  // The key made with "CASCADE", "RESTRICT" shows that the delete rule is passed before the update
  // rule. The key made without rules reads back as RESTRICT for both.
  EXPECT_EQ(run("SELECT HEX(CONSTRAINT_NAME), DELETE_RULE, UPDATE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                "WHERE CONSTRAINT_SCHEMA = DATABASE() ORDER BY HEX(CONSTRAINT_NAME);"),
            hex("fk_" + table_ + "_id") + "\tCASCADE\tRESTRICT\n" + hex("fk_" + table_ + "_x`\n-y") +
                "\tRESTRICT\tRESTRICT\n");

  run("ALTER TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, table_) + " DROP FOREIGN KEY " +
      db::quote_identifier_by_family(db::ServerFlavour::Mysql, "fk_" + table_ + "_id") + ";");
  run(generate_drop_index(table_, "i`1"));
  run(generate_drop_pk(table_));
  // With no matching rows the client prints nothing at all, so an empty string means both indexes
  // are gone.
  EXPECT_EQ(run("SELECT HEX(INDEX_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                "TABLE_NAME = UNHEX(" + lit(table_) + ") AND INDEX_NAME IN ('PRIMARY', 'i`1');"),
            "");
  run("ALTER TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, table_) + " DROP FOREIGN KEY " +
      db::quote_identifier_by_family(db::ServerFlavour::Mysql, "fk_" + table_ + "_x`\n-y") + ";");
  run(generate_drop_table_ddl(table_));
  run(generate_drop_table_ddl(table_));  // IF EXISTS
  EXPECT_EQ(tables_hex(db_), hex(parent_) + "\n");
}

TEST_F(MariadbSqlText, AuditLogKeepsEveryValueExactly) {
  // A value ending in a backslash must not escape its closing quote.
  const std::vector<std::string> values = {"t`'\\", "it's -- x\\", "row\n'); DROP TABLE x; --", "o\\'brien\\"};
  run(create_audit_log_table_sql(db_));
  run(create_audit_log_table_sql(db_));  // IF NOT EXISTS
  run(insert_audit_log_sql(db_, values[0], values[1], values[2], values[3]));
  run(insert_audit_log_sql(db_, "b", "UPDATE", "2", "u"));
  // The insert takes no old values, so that column is NULL, while the time is filled in without
  // being passed: hence the two trailing 1s.
  EXPECT_EQ(run("SELECT HEX(table_name), HEX(action), HEX(row_id), HEX(changed_by), old_values IS NULL, "
                "changed_at IS NOT NULL FROM `_audit_log` ORDER BY id;"),
            hex(values[0]) + "\t" + hex(values[1]) + "\t" + hex(values[2]) + "\t" + hex(values[3]) + "\t1\t1\n" +
                hex("b") + "\t" + hex("UPDATE") + "\t" + hex("2") + "\t" + hex("u") + "\t1\t1\n");
  // A limit of 1 returns the row with id 2, so the newest entry comes first. Its time is not known
  // beforehand and is read back from the table, which also supplies the closing line feed.
  EXPECT_EQ(run(list_audit_log_sql(db_, 1)), "2\tb\tUPDATE\t2\tu\t" + run("SELECT changed_at FROM `_audit_log` "
                                                                          "WHERE id = 2;"));
  run(clear_audit_log_sql(db_));
  EXPECT_EQ(run("SELECT COUNT(*) FROM `_audit_log`;"), "0\n");
}

// Each text hides a DROP behind some form of line break. If a break ended the comment early, the
// rest would run and the sentinel table would vanish.
TEST_F(MariadbSqlText, CommentedValuesChangeNothing) {
  run("CREATE TABLE sentinel (id INT);");
  const std::string drop = "DROP TABLE sentinel;";
  const std::vector<std::string> items = {"x\n" + drop, "y\n\n" + drop, "z\r" + drop};
  run(generate_diff_script(items));
  // The first entry is a bare statement with no break before it, so it too must come out as a
  // comment.
  run(generate_rollback_script({drop, "a\n" + drop, "b\r\n" + drop, "c\r" + drop + "\n"}));
  run(build_object_type_selection("d\n" + drop, true, false, false, false, true));
  // Each diff item's stub table has the item as its whole name.
  std::vector<std::string> sorted = {hex("sentinel"), hex(items[0]), hex(items[1]), hex(items[2])};
  // Plain string order matches the server's ORDER BY HEX(...), as both sides compare the same hex
  // digits.
  std::sort(sorted.begin(), sorted.end());
  std::string sorted_text;
  for (const auto& s : sorted) sorted_text += s + "\n";
  EXPECT_EQ(tables_hex(db_), sorted_text);
}

TEST_F(MariadbSqlText, DataScriptsCopyAndMasking) {
  const std::string col = db::quote_identifier_by_family(db::ServerFlavour::Mysql, column_);
  run(generate_create_table_ddl(table_, {"id INT PRIMARY KEY", col + " VARCHAR(40)"}));
  // Each entry is a ready list of SQL literals. The first reaches the server as 'a''b\\' and is
  // stored as a'b\, four characters.
  run(generate_data_insert_script(table_, {"1, 'a''b\\\\'", "2, 'c'", "3, 'd'"}));
  run(generate_data_update_script(table_, "id = 2", {col + " = 'c2'"}));
  // The key is given both as a number and as a string literal; row 3 goes and the other two stay.
  run(generate_data_delete_script(table_, "id", {"3", "'3'"}));
  const std::string rows = "1\t" + hex("a'b\\") + "\n2\t" + hex("c2") + "\n";
  const std::string select = "SELECT id, HEX(" + col + ") FROM ";
  EXPECT_EQ(run(select + db::quote_identifier_by_family(db::ServerFlavour::Mysql, table_) + " ORDER BY id;"), rows);

  // The structure must be copied before the data, which needs the table to exist in the second
  // database.
  run(copy_table_structure_sql(db_, copy_db_, table_));
  run(copy_table_data_sql(db_, copy_db_, table_));
  const std::string copied = db::quote_identifier_by_family(db::ServerFlavour::Mysql, copy_db_) + "." +
                             db::quote_identifier_by_family(db::ServerFlavour::Mysql, table_);
  EXPECT_EQ(run(select + copied + " ORDER BY id;"), rows);
  EXPECT_EQ(run(validate_masked_data_sql(copy_db_, table_, column_)), "0\n");
  run(apply_masking_sql(copy_db_, table_, column_, "CONCAT(LEFT(" + col + ", 1), '***')"));
  EXPECT_EQ(run(select + copied + " ORDER BY id;"), "1\t" + hex("a***") + "\n2\t" + hex("c***") + "\n");
  EXPECT_EQ(run(validate_masked_data_sql(copy_db_, table_, column_)), "2\n");
  // The source is untouched.
  EXPECT_EQ(run(select + db::quote_identifier_by_family(db::ServerFlavour::Mysql, table_) + " ORDER BY id;"), rows);
}

}  // namespace
}  // namespace dv::sql_text
