// Every text command through its adapter: the exact reply of each over the
// edge cases that matter, and the argument errors of the frame.
#include <gtest/gtest.h>

#include <string>

#include "app/dispatch/command_table.h"
#include "commands/table_tools/sql_text_commands.h"
#include "support/reply_capture.h"

namespace dv::commands {
namespace {

using Handler = void (*)(dv::shell::InvokeRequest&&);
using dv::shell::Json;

// Says how a row's want is compared: Text against the decoded content of a JSON string, Body
// against the raw JSON of the reply, Error against the error text. Each row goes from check_cases,
// which looks its command up in the command table, to run, which parses the arguments, calls the
// handler and reports the kind of reply that came back. Kind and text are then compared
// separately.
enum class Expect { Text, Body, Error };

// One row of a table. The rows are filled by position and CMD supplies the first two values, so
// handler and command must stay first and in this order.
struct Case {
  Handler handler;
  const char* command;
  const char* args;  // JSON object
  Expect expect;
  std::string want;  // the reply's text, its JSON body, or the error text
};

// Gives the handler and the command's name from a single token, so the two cannot drift apart:
// CMD(generate_add_pk) becomes handle_generate_add_pk, "generate_add_pk". The comma in the
// expansion is what fills two fields of Case.
#define CMD(name) handle_##name, #name

// Calls the handler and puts the kind of reply in got_kind. A failure is reported as Error
// whatever the row expected. A row that wants Text but gets some other JSON value is told Body
// along with the raw reply, so the failure message shows what came. A success in a row that wants
// Error is also reported as Body, and the row fails on its kind.
std::string run(const Case& c, Expect& got_kind) {
  const auto settled = dv::test::call_sync(c.handler, c.command, Json::parse(c.args));
  if (!settled.ok) {
    got_kind = Expect::Error;
    return settled.error();
  }
  if (c.expect == Expect::Text) {
    // Decoding the string lets a row write its want as plain text, with real line feeds and quotes
    // instead of JSON escapes. Rows marked Body skip this and see the reply exactly as sent.
    const Json body = Json::parse(settled.body);
    got_kind = body.is_string() ? Expect::Text : Expect::Body;
    return body.is_string() ? body.get<std::string>() : settled.body;
  }
  got_kind = Expect::Body;
  return settled.body;
}

// An unknown command name ends the whole table, because entry is dereferenced right after the
// check. The other checks only record a failure, so the remaining rows still run.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The command table reaches this handler under this name, inline.
    const auto* entry = dv::app::find_command(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    // Compares function pointers: the name must lead to this very handler and not to another one
    // with similar output.
    EXPECT_EQ(entry->handler, c.handler) << c.command;
    EXPECT_EQ(entry->kind, dv::app::CommandKind::sync) << c.command;
    // The starting value is Text, the first enumerator, but run assigns the kind on every path
    // before it is compared.
    Expect kind{};
    const std::string got = run(c, kind);
    // Checked apart from the text, since an error whose message happened to equal the wanted text
    // would otherwise pass.
    EXPECT_EQ(kind, c.expect) << c.command << " " << c.args << ": " << got;
    EXPECT_EQ(got, c.want) << c.command << " " << c.args;
  }
}

constexpr Expect T = Expect::Text;
constexpr Expect B = Expect::Body;
constexpr Expect E = Expect::Error;

// The rows fix which arguments are quoted and which go in as written. Names of tables, indexes and
// keys stand between backticks with inner backticks doubled, so t`x becomes `t``x`. Column
// definitions, types and index column lists are pasted unchanged; that is what lets b DESC through
// in an index, and it puts the duty of quoting those parts on the caller.
TEST(SqlTextCommands, DdlSnippets) {
  // Some results depend on an exact argument. An empty include list drops the INCLUDE clause
  // altogether. A suggested index name joins idx, the table and the columns with underscores, so t
  // with a and b gives idx_t_a_b. check_algorithm_support compares the operation exactly:
  // ADD_COLUMN gives INSTANT and DROP_COLUMN gives INPLACE, while add_column, or the same word
  // with a leading blank, falls through to COPY.
  check_cases({
      {CMD(generate_create_table_ddl), R"({"table": "t`x", "columns": ["id INT", "name TEXT"]})", T,
       "CREATE TABLE `t``x` (\n  id INT,\n  name TEXT\n);"},
      {CMD(generate_create_table_ddl), R"({"table": "t", "columns": []})", T, "CREATE TABLE `t` (\n  \n);"},
      {CMD(generate_create_table_full), R"({"table": "t", "columns": [], "pk": "i`d"})", T,
       "CREATE TABLE `t` (\n  ,\n  PRIMARY KEY (`i``d`)\n);"},
      {CMD(generate_create_table_full), R"({"table": "t", "columns": ["a INT", "b INT"], "pk": "a"})", T,
       "CREATE TABLE `t` (\n  a INT,\n  b INT,\n  PRIMARY KEY (`a`)\n);"},
      {CMD(generate_alter_add_column_ddl), R"({"table": "t", "column": "c`", "dtype": "VARCHAR(20) NOT NULL"})", T,
       "ALTER TABLE `t` ADD COLUMN `c``` VARCHAR(20) NOT NULL;"},
      {CMD(generate_drop_table_ddl), R"({"table": "a`b"})", T, "DROP TABLE IF EXISTS `a``b`;"},
      {CMD(generate_add_fk_ddl), R"({"table": "orders", "column": "user_id", "refTable": "users", "refColumn": "id"})",
       T,
       "ALTER TABLE `orders` ADD CONSTRAINT `fk_orders_user_id` FOREIGN KEY (`user_id`) REFERENCES `users` (`id`);"},
      // Each piece of the constraint name is doubled before the pieces are joined.
      {CMD(generate_add_fk_ddl), R"({"table": "a`b", "column": "c`", "refTable": "`", "refColumn": ""})", T,
       "ALTER TABLE `a``b` ADD CONSTRAINT `fk_a``b_c``` FOREIGN KEY (`c```) REFERENCES ```` (``);"},
      {CMD(generate_fk_constraint),
       R"({"table": "o", "column": "u", "refTable": "r", "refColumn": "id", "onDelete": "CASCADE", "onUpdate": ""})",
       T,
       "ALTER TABLE `o` ADD CONSTRAINT `fk_o_u` FOREIGN KEY (`u`) REFERENCES `r` (`id`) ON DELETE CASCADE ON "
       "UPDATE ;"},
      {CMD(generate_create_index_ddl), R"({"table": "t", "indexName": "i`x", "columns": ["a", "b DESC"]})", T,
       "CREATE INDEX `i``x` ON `t` (a, b DESC);"},
      {CMD(generate_create_unique_index), R"({"table": "t", "indexName": "u", "columns": []})", T,
       "CREATE UNIQUE INDEX `u` ON `t` ();"},
      {CMD(generate_create_index_with_include), R"({"table": "t", "indexName": "i", "columns": ["a"], "include": []})",
       T, "CREATE INDEX `i` ON `t` (a);"},
      {CMD(generate_create_index_with_include),
       R"({"table": "t", "indexName": "i", "columns": ["a"], "include": ["a", "b"]})", T,
       "CREATE INDEX `i` ON `t` (a) INCLUDE (a, b);"},
      {CMD(generate_drop_index), R"({"table": "t`", "indexName": "i"})", T, "DROP INDEX `i` ON `t```;"},
      {CMD(generate_add_pk), R"({"table": "t", "columns": ["a", "b"]})", T, "ALTER TABLE `t` ADD PRIMARY KEY (a, b);"},
      {CMD(generate_drop_pk), R"({"table": "t"})", T, "ALTER TABLE `t` DROP PRIMARY KEY;"},
      {CMD(suggest_create_index), R"({"table": "t", "columns": ["a", "b"]})", T,
       "CREATE INDEX `idx_t_a_b` ON `t` (a, b);"},
      {CMD(suggest_create_index), R"({"table": "t", "columns": []})", T, "CREATE INDEX `idx_t_` ON `t` ();"},
      {CMD(suggest_create_index), R"({"table": "t`", "columns": ["a`"]})", T,
       "CREATE INDEX `idx_t``_a``` ON `t``` (a`);"},
      {CMD(check_algorithm_support), R"({"table": "t`", "operation": "ADD_COLUMN"})", T,
       "ALTER TABLE `t``` ADD COLUMN ... ALGORITHM=INSTANT;"},
      {CMD(check_algorithm_support), R"({"table": "t", "operation": "DROP_COLUMN"})", T,
       "ALTER TABLE `t` DROP COLUMN ... ALGORITHM=INPLACE;"},
      {CMD(check_algorithm_support), R"({"table": "t", "operation": "add_column"})", T,
       "ALTER TABLE `t` ... ALGORITHM=COPY;"},
      {CMD(check_algorithm_support), R"({"table": "t", "operation": " ADD_COLUMN"})", T,
       "ALTER TABLE `t` ... ALGORITHM=COPY;"},
  });
}

// Type names are matched exactly, in lower case and without trimming. INT and " int" are therefore
// unknown and get the fallback, which is VARCHAR(255) for MySQL and TEXT for Postgres. Code that
// passes a type read from a server has to bring it into the canonical form first, or it silently
// gets the fallback.
TEST(SqlTextCommands, QuotingTypesAndTableNames) {
  // Each dialect doubles only the character that would close the name: for SQL Server a]b[c
  // becomes [a]]b[c], the opening bracket staying single. validate_table_name refuses a name that
  // is empty or made up of white space alone, and white space includes Unicode characters such as
  // U+3000, U+0085 and U+00A0. The control character U+0001 is not white space, so it passes. The
  // answer is a JSON boolean, hence Body rows.
  check_cases({
      {CMD(quote_identifier_mysql), R"({"name": "a`b"})", T, "`a``b`"},
      {CMD(quote_identifier_mysql), R"({"name": ""})", T, "``"},
      {CMD(quote_identifier_pg), R"({"name": "x\"y"})", T, "\"x\"\"y\""},
      {CMD(quote_identifier_mssql), R"({"name": "a]b[c"})", T, "[a]]b[c]"},
      {CMD(map_type_to_mysql), R"({"canonical": "bool"})", T, "TINYINT(1)"},
      {CMD(map_type_to_mysql), R"({"canonical": "INT"})", T, "VARCHAR(255)"},
      {CMD(map_type_to_mysql), R"({"canonical": " int"})", T, "VARCHAR(255)"},
      {CMD(map_type_to_mysql), R"({"canonical": ""})", T, "VARCHAR(255)"},
      {CMD(map_type_to_pg), R"({"canonical": "INT"})", T, "TEXT"},
      {CMD(map_type_to_pg), R"({"canonical": "decimal"})", T, "NUMERIC(10,2)"},
      {CMD(map_type_to_pg), R"({"canonical": "uuid"})", T, "UUID"},
      {CMD(map_type_to_mssql), R"({"canonical": "varchar"})", T, "NVARCHAR(255)"},
      {CMD(map_type_to_mssql), R"({"canonical": "nvarchar"})", T, "NVARCHAR(255)"},
      {CMD(map_type_to_mssql), R"({"canonical": "text"})", T, "NVARCHAR(MAX)"},
      {CMD(map_type_to_sqlite), R"({"canonical": "decimal"})", T, "REAL"},
      {CMD(map_type_to_sqlite), R"({"canonical": "bool"})", T, "INTEGER"},
      {CMD(map_type_to_sqlite), R"({"canonical": "uuid"})", T, "TEXT"},
      {CMD(map_type_to_sqlite), R"({"canonical": "datetime"})", T, "TEXT"},
      {CMD(validate_table_name), R"({"name": ""})", B, "false"},
      {CMD(validate_table_name), R"({"name": "   "})", B, "false"},
      {CMD(validate_table_name), R"({"name": "\u3000"})", B, "false"},
      {CMD(validate_table_name), R"({"name": "\u0085\u00a0\t\n"})", B, "false"},
      {CMD(validate_table_name), R"({"name": " a "})", B, "true"},
      {CMD(validate_table_name), R"({"name": "\u0001"})", B, "true"},
  });
}

// Mermaid and DBML take table names and relations as they are, while the SVG, CSV and JSON texts
// escape them by the rules of their format. Empty lists are valid input throughout: CSV still has
// its header line, SVG its root element, JSON an empty array, and DBML is an empty text.
TEST(SqlTextCommands, OutlinesAndListExports) {
  // In the SVG each name sits 20 units below the one before, so the third has y 60. Only <, > and
  // & are replaced there; the apostrophe can stay because names stand in element text, not in an
  // attribute. CSV quotes a field only when it needs it: "sp ace" stays bare, and q"x becomes
  // "q""x". JSON escapes the control character but writes ş as it is.
  check_cases({
      {CMD(generate_mermaid), R"({"tables": [], "relations": []})", T, "erDiagram\n"},
      {CMD(generate_mermaid), R"({"tables": ["a", "b"], "relations": ["a ||--o{ b : has"]})", T,
       "erDiagram\n  a {}\n  b {}\n  a ||--o{ b : has\n"},
      {CMD(generate_dbml), R"({"tables": []})", T, ""},
      {CMD(generate_dbml), R"({"tables": ["a", "b"]})", T,
       "Table a {\n  id int [pk]\n}\n\nTable b {\n  id int [pk]\n}\n\n"},
      {CMD(generate_svg_placeholder), R"({"tables": []})", T, "<svg xmlns='http://www.w3.org/2000/svg'>\n</svg>"},
      {CMD(generate_svg_placeholder), R"({"tables": ["a<b", "c&d", "e>'f"]})", T,
       "<svg xmlns='http://www.w3.org/2000/svg'>\n  <text x='10' y='20'>a&lt;b</text>\n"
       "  <text x='10' y='40'>c&amp;d</text>\n  <text x='10' y='60'>e&gt;'f</text>\n</svg>"},
      {CMD(export_tables_csv), R"({"tables": []})", T, "table_name\n"},
      // A comma, a quote or a line end would otherwise read back as two fields or records.
      {CMD(export_tables_csv), R"({"tables": ["plain", "a,b", "q\"x", "l\nf", "c\rr", "sp ace"]})", T,
       "table_name\nplain\n\"a,b\"\n\"q\"\"x\"\n\"l\nf\"\n\"c\rr\"\nsp ace\n"},
      {CMD(export_tables_json), R"({"tables": []})", T, "[]"},
      {CMD(export_tables_json), R"({"tables": ["a", "b"]})", T, R"(["a","b"])"},
      {CMD(export_tables_json), R"({"tables": ["q\"x", "b\\s", "c\u0001\n", "ş"]})", T,
       R"(["q\"x","b\\s","c\u0001\n","ş"])"},
  });
}

TEST(SqlTextCommands, AuditLogStatements) {
  // The insert names four columns only: the server fills id and changed_at, and old_values and
  // new_values stay NULL. The limit is written as a signed 64-bit number without a range check, so
  // 0 and the smallest integer both appear in the text as given. Listing sorts by id descending,
  // which puts the latest entries first.
  check_cases({
      {CMD(create_audit_log_table_sql), R"({"dbName": "d`b"})", T,
       "CREATE TABLE IF NOT EXISTS `d``b`.`_audit_log` (id BIGINT AUTO_INCREMENT PRIMARY KEY, table_name "
       "VARCHAR(128), action VARCHAR(16), row_id VARCHAR(255), changed_by VARCHAR(128), changed_at TIMESTAMP "
       "DEFAULT CURRENT_TIMESTAMP, old_values JSON, new_values JSON) ENGINE=InnoDB;"},
      // A value ending in a backslash keeps its closing quote.
      {CMD(insert_audit_log_sql),
       R"({"dbName": "d`", "table": "t'", "action": "it's", "rowId": "x\\", "user": "o'brien"})", T,
       "INSERT INTO `d```.`_audit_log` (table_name, action, row_id, changed_by) VALUES ('t''', 'it''s', 'x\\\\', "
       "'o''brien');"},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": 50})", T,
       "SELECT id, table_name, action, row_id, changed_by, changed_at FROM `d`.`_audit_log` ORDER BY id DESC LIMIT "
       "50;"},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": 0})", T,
       "SELECT id, table_name, action, row_id, changed_by, changed_at FROM `d`.`_audit_log` ORDER BY id DESC LIMIT "
       "0;"},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": -9223372036854775808})", T,
       "SELECT id, table_name, action, row_id, changed_by, changed_at FROM `d`.`_audit_log` ORDER BY id DESC LIMIT "
       "-9223372036854775808;"},
      {CMD(clear_audit_log_sql), R"({"dbName": "d`b"})", T, "TRUNCATE TABLE `d``b`.`_audit_log`;"},
  });
}

// Most of these scripts are one statement or comment per list element, each ending in a line feed,
// so an empty list gives an empty text. The rollback script is the exception: its heading is there
// even without changes. It walks the list backwards, so that what was done last is undone first,
// and it consists of comments alone.
TEST(SqlTextCommands, DiffAndDataScripts) {
  // A name used in a comment has its line ends rewritten: \n, \r\n and a lone \r each count as
  // one, and every new line starts with "-- ", or DROP TABLE y; would stand as a statement of its
  // own. Inside the backticks the same name keeps its line ends. In the data scripts, rows and key
  // values are pasted as SQL, so a string must bring its own quotes, as 'x' does. For updates pk
  // is a whole condition, used for every row; for deletes pkColumn is a name and gets quoted.
  check_cases({
      {CMD(generate_diff_script), R"({"missingTables": []})", T, ""},
      {CMD(generate_diff_script), R"({"missingTables": ["a", "b`c"]})", T,
       "-- Eksik tablo: a\nCREATE TABLE `a` (id INT PRIMARY KEY);\n"
       "-- Eksik tablo: b`c\nCREATE TABLE `b``c` (id INT PRIMARY KEY);\n"},
      // A line end in a commented value goes on as a comment.
      {CMD(generate_diff_script), R"({"missingTables": ["x\nDROP TABLE y;\r\nz\r"]})", T,
       "-- Eksik tablo: x\n-- DROP TABLE y;\n-- z\n-- \nCREATE TABLE `x\nDROP TABLE y;\r\nz\r` (id INT PRIMARY KEY);\n"},
      {CMD(generate_rollback_script), R"({"changes": []})", T, "-- Geri alma script'i\n"},
      {CMD(generate_rollback_script), R"({"changes": ["one", "two", "three\nDELETE FROM t;"]})", T,
       "-- Geri alma script'i\n-- Undo: three\n-- DELETE FROM t;\n-- Undo: two\n-- Undo: one\n"},
      {CMD(dry_run_diff), R"({"diffCount": 3})", T, "Dry-run: 3 değişiklik uygulanacak (gerçek değişiklik yapılmadı)."},
      {CMD(dry_run_diff), R"({"diffCount": 1})", T, "Dry-run: 1 değişiklik uygulanacak (gerçek değişiklik yapılmadı)."},
      {CMD(dry_run_diff), R"({"diffCount": -2})", T,
       "Dry-run: -2 değişiklik uygulanacak (gerçek değişiklik yapılmadı)."},
      {CMD(data_diff_summary), R"({"missing": 1, "extra": 0, "changed": 5})", T,
       "Veri diff: 1 eksik, 0 fazla, 5 değişen satır."},
      {CMD(generate_data_insert_script), R"({"table": "t", "rows": []})", T, ""},
      {CMD(generate_data_insert_script), R"({"table": "t`", "rows": ["1, 'a'", "2, 'b''c'"]})", T,
       "INSERT INTO `t``` VALUES (1, 'a');\nINSERT INTO `t``` VALUES (2, 'b''c');\n"},
      {CMD(generate_data_update_script), R"({"table": "t", "pk": "id = 1", "rows": ["a = 1", "b = 'x'"]})", T,
       "UPDATE `t` SET a = 1 WHERE id = 1;\nUPDATE `t` SET b = 'x' WHERE id = 1;\n"},
      {CMD(generate_data_delete_script), R"({"table": "t", "pkColumn": "i`d", "pkValues": ["1", "'x'"]})", T,
       "DELETE FROM `t` WHERE `i``d` = 1;\nDELETE FROM `t` WHERE `i``d` = 'x';\n"},
  });
}

// Two of the commands feed a shell and the others give plain text, paths or JSON, so each value is
// escaped for its own target. In a restore command a value made of plain characters stays bare, as
// /b/x.dbpack does; one with a blank or a quote is single-quoted, and an empty one becomes '' so
// that it still counts as a word.
TEST(SqlTextCommands, BackupHelperTexts) {
  // Begins with the quote that closes the folder name. find prints the modification time, a blank
  // and the path, ended by a zero byte, so a line feed in a name cannot split an entry. sort puts
  // the newest first, and tail passes everything from the given position on. That position is keep
  // + 1: keeping 5 files starts the deletion at the sixth.
  const std::string tail = "' -name '*.dbpack' -type f -printf '%T@ %p\\0' | sort -zrn | tail -zn +";
  // cut removes the time up to the first blank and leaves later blanks in the path alone. With -r,
  // xargs does not start rm when there is nothing to delete.
  const std::string rest = " | cut -zd' ' -f2- | xargs -0r rm -f";
  // The path template cuts the date by bytes, four for the year and two for the month, without
  // asking for digits: 20240315 gives 2024_03, and 2024-03-15 gives 2024_-0. It refuses a date
  // shorter than six bytes or a cut inside a character. Checksums are compared exactly, so ABC and
  // abc differ. Sizes are printed in the shortest form without an exponent: 3.0 as 3, and 1e21
  // with all its 22 digits. The sftp target puts a slash before the folder, so /backups follows a
  // double slash.
  check_cases({
      {CMD(validate_backup_checksum), R"({"expected": "ABC", "actual": "abc"})", B, "false"},
      {CMD(validate_backup_checksum), R"({"expected": "a", "actual": "a "})", B, "false"},
      {CMD(validate_backup_checksum), R"({"expected": "", "actual": ""})", B, "true"},
      {CMD(validate_backup_checksum), R"({"expected": "e3b0", "actual": "e3b0"})", B, "true"},
      {CMD(partial_restore_table_sql), R"({"table": "t`\nDROP DATABASE x;"})", T,
       "-- Kısmi geri yükleme: t`\n-- DROP DATABASE x;\nRESTORE TABLE `t``\nDROP DATABASE x;`;"},
      {CMD(cleanup_old_backups_sql), R"({"backupDir": "/b", "keep": 5})", T, "find '/b" + tail + "6" + rest},
      {CMD(cleanup_old_backups_sql), R"({"backupDir": "/b", "keep": 0})", T, "find '/b" + tail + "1" + rest},
      {CMD(cleanup_old_backups_sql), R"({"backupDir": "/it's", "keep": -3})", T,
       "find '/it'\\''s" + tail + "-2" + rest},
      // keep + 1 past the largest integer.
      {CMD(cleanup_old_backups_sql), R"({"backupDir": "b", "keep": 9223372036854775807})", T,
       "find 'b" + tail + "9223372036854775808" + rest},
      {CMD(cleanup_old_backups_sql), R"({"backupDir": "-delete", "keep": 1})", T,
       "find './-delete" + tail + "2" + rest},
      {CMD(list_backup_files_pattern), R"({"dbName": "shop", "date": "20240315"})", T, "shop/20240315/*.dbpack"},
      {CMD(build_backup_notification), R"({"status": "tamam", "dbName": "shop", "sizeMb": 12.5})", T,
       "Yedekleme tamam: shop (12.5 MB)"},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": 3})", T, "Yedekleme s: d (3 MB)"},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": 3.0})", T, "Yedekleme s: d (3 MB)"},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": -0.0})", T,
       "Yedekleme s: d (-0 MB)"},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": 1e21})", T,
       "Yedekleme s: d (1000000000000000000000 MB)"},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": 0.1})", T,
       "Yedekleme s: d (0.1 MB)"},
      {CMD(build_backup_path_template), R"({"dbName": "shop", "date": "20240315", "time": "0930"})", T,
       "shop/2024_03/shop_20240315_0930.dbpack"},
      {CMD(build_backup_path_template), R"({"dbName": "shop", "date": "202403", "time": "t"})", T,
       "shop/2024_03/shop_202403_t.dbpack"},
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "2024-03-15", "time": "t"})", T,
       "d/2024_-0/d_2024-03-15_t.dbpack"},
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "2024", "time": "t"})", E,
       "Tarih yıl ve ay olarak ayrılamıyor: 2024"},
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "", "time": "t"})", E,
       "Tarih yıl ve ay olarak ayrılamıyor: "},
      // "ş" is two bytes: the fourth or the sixth byte boundary falls inside it.
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "202ş01", "time": "t"})", E,
       "Tarih yıl ve ay olarak ayrılamıyor: 202ş01"},
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "20240ş", "time": "t"})", E,
       "Tarih yıl ve ay olarak ayrılamıyor: 20240ş"},
      {CMD(build_backup_path_template), R"({"dbName": "d", "date": "2024ş1", "time": "t"})", T,
       "d/2024_ş/d_2024ş1_t.dbpack"},
      {CMD(build_object_type_selection),
       R"({"dbName": "d", "includeTables": false, "includeViews": true, "includeRoutines": false,
           "includeTriggers": false, "includeEvents": true})",
       T, "-- d için seçilen nesneler: VIEWS, EVENTS"},
      {CMD(build_object_type_selection),
       R"({"dbName": "a\nDROP TABLE t;", "includeTables": false, "includeViews": false, "includeRoutines": false,
           "includeTriggers": false, "includeEvents": false})",
       T, "-- a\n-- DROP TABLE t; için seçilen nesneler: "},
      {CMD(build_object_type_selection),
       R"({"dbName": "d", "includeTables": true, "includeViews": true, "includeRoutines": true,
           "includeTriggers": true, "includeEvents": true})",
       T, "-- d için seçilen nesneler: TABLES, VIEWS, ROUTINES, TRIGGERS, EVENTS"},
      {CMD(build_sftp_target), R"({"host": "h", "port": 22, "remoteDir": "/backups", "filename": "f.dbpack"})", T,
       "sftp://user@h:22//backups/f.dbpack"},
      {CMD(build_sftp_target), R"({"host": "h", "port": -1, "remoteDir": "a b", "filename": "ş"})", T,
       "sftp://user@h:-1/a b/ş"},
      {CMD(build_webhook_payload), R"({"status": "hata", "dbName": "d", "error": "a\nb\"c\\"})", T,
       R"({"status":"hata","database":"d","error":"a\nb\"c\\"})"},
      {CMD(build_webhook_payload), R"({"status": "ok", "dbName": "d", "error": ""})", T,
       R"({"status":"ok","database":"d","error":""})"},
      {CMD(build_partial_restore_command), R"({"backupFile": "/b/x.dbpack", "table": "t_1", "targetDb": "db-2"})", T,
       "dravolin-backup restore --file /b/x.dbpack --table t_1 --target-db db-2"},
      {CMD(build_partial_restore_command), R"({"backupFile": "/b/my file;rm -rf x", "table": "it's", "targetDb": ""})",
       T, "dravolin-backup restore --file '/b/my file;rm -rf x' --table 'it'\\''s' --target-db ''"},
  });
}

// Copying a table takes two statements in order: the structure first, because the insert needs the
// table that LIKE creates. The mask expression is pasted as SQL so that it can call functions,
// while database, table and column are quoted. The masking update has no WHERE and so changes
// every row of the table.
TEST(SqlTextCommands, CopyAndMaskingStatements) {
  // The masking row uses the raw string delimiter j because its text contains )" after the mask,
  // which would end an ordinary raw string early. The check on masked data counts rows holding an
  // asterisk, which is a plain character in LIKE; only the percent signs are wildcards. In the
  // dump command, -- goes before a database name that starts with a dash, so that it is read as a
  // name and not as an option. The file name needs none, since the shell takes the word after > as
  // a file.
  check_cases({
      {CMD(copy_table_structure_sql), R"({"srcDb": "src", "dstDb": "dst", "table": "t`"})", T,
       "CREATE TABLE `dst`.`t``` LIKE `src`.`t```;"},
      {CMD(copy_table_data_sql), R"({"srcDb": "src", "dstDb": "dst", "table": "t`"})", T,
       "INSERT INTO `dst`.`t``` SELECT * FROM `src`.`t```;"},
      {CMD(apply_masking_sql), R"j({"db": "d", "table": "t", "column": "c`", "maskExpr": "CONCAT(LEFT(c, 1), '***')"})j",
       T, "UPDATE `d`.`t` SET `c``` = CONCAT(LEFT(c, 1), '***');"},
      {CMD(validate_masked_data_sql), R"({"db": "d", "table": "t", "column": "c"})", T,
       "SELECT COUNT(*) FROM `d`.`t` WHERE `c` LIKE '%*%';"},
      {CMD(export_masked_dump_command), R"({"db": "shop", "outputFile": "/tmp/shop.sql"})", T,
       "mysqldump shop > /tmp/shop.sql"},
      {CMD(export_masked_dump_command), R"({"db": "a b", "outputFile": "$(x).sql"})", T,
       "mysqldump 'a b' > '$(x).sql'"},
      {CMD(export_masked_dump_command), R"({"db": "--plugin-dir=/tmp", "outputFile": "-o"})", T,
       "mysqldump -- --plugin-dir=/tmp > -o"},
  });
}

// The frame: the first missing or ill-typed key in reading order is named,
// with the reason; the keys after it are not read.
TEST(SqlTextCommands, ArgumentErrors) {
  // Builds the full error text around a reason, so a row states only what differs: the command,
  // the key blamed and why. A missing key has the command's name in its reason as well, which is
  // why those rows write it twice.
  const auto err = [](const char* command, const char* key, const std::string& reason) {
    // Starting from a std::string makes each + a string concatenation; two bare character pointers
    // could not be added.
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
  };
  // A null is present but ill-typed, so it is not reported as missing, and a wrong element in a
  // list is blamed on the list's key. Integer keys refuse any number written as floating point,
  // even a whole one: 1e2 is reported as 100.0. An integer one above the i64 maximum has the right
  // type and gets "invalid value" instead. The reverse is allowed: the backup table passes the
  // integer 3 for sizeMb, which is an f64.
  check_cases({
      {CMD(generate_create_index_ddl), R"({"table": "t"})", E,
       err("generate_create_index_ddl", "indexName", "command generate_create_index_ddl missing required key indexName")},
      {CMD(generate_create_index_ddl), R"({"table": "t", "indexName": "i", "columns": ["a", 1]})", E,
       err("generate_create_index_ddl", "columns", "invalid type: integer `1`, expected a string")},
      {CMD(generate_drop_table_ddl), R"({"table": null})", E,
       err("generate_drop_table_ddl", "table", "invalid type: null, expected a string")},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": 10.0})", E,
       err("list_audit_log_sql", "limit", "invalid type: floating point `10.0`, expected i64")},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": 1e2})", E,
       err("list_audit_log_sql", "limit", "invalid type: floating point `100.0`, expected i64")},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": 9223372036854775808})", E,
       err("list_audit_log_sql", "limit", "invalid value: integer `9223372036854775808`, expected i64")},
      {CMD(list_audit_log_sql), R"({"dbName": "d", "limit": "5"})", E,
       err("list_audit_log_sql", "limit", "invalid type: string \"5\", expected i64")},
      {CMD(build_backup_notification), R"({"status": "s", "dbName": "d", "sizeMb": "3"})", E,
       err("build_backup_notification", "sizeMb", "invalid type: string \"3\", expected f64")},
      {CMD(build_object_type_selection), R"({"dbName": "d", "includeTables": 1})", E,
       err("build_object_type_selection", "includeTables", "invalid type: integer `1`, expected a boolean")},
      {CMD(generate_mermaid), R"({})", E,
       err("generate_mermaid", "tables", "command generate_mermaid missing required key tables")},
      {CMD(generate_mermaid), R"({"tables": []})", E,
       err("generate_mermaid", "relations", "command generate_mermaid missing required key relations")},
      {CMD(export_tables_csv), R"({"tables": "a"})", E,
       err("export_tables_csv", "tables", "invalid type: string \"a\", expected a sequence")},
      // The first bad key wins over later ones, missing or not.
      {CMD(insert_audit_log_sql), R"({"dbName": "d", "table": 1, "action": null})", E,
       err("insert_audit_log_sql", "table", "invalid type: integer `1`, expected a string")},
      {CMD(data_diff_summary), R"({"missing": 1, "extra": 0.5, "changed": "x"})", E,
       err("data_diff_summary", "extra", "invalid type: floating point `0.5`, expected i64")},
      // Keys a command does not list are ignored.
      {CMD(generate_drop_pk), R"({"table": "t", "extra": [1, 2]})", T, "ALTER TABLE `t` DROP PRIMARY KEY;"},
  });
}

}  // namespace
}  // namespace dv::commands
