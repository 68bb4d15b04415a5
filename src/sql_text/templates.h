// The text commands whose reply is one template: the table of their rows.
// Commands that choose between texts or derive values (algorithms, type
// names, outlines, paths) are written out in their own files.
#pragma once

#include <cstddef>
#include <string_view>

#include "sql_text/template_row.h"

namespace dv::sql_text {

namespace rows {
// Short names that keep the table below readable. ArgKind::Flag has none: place_takes() accepts it
// for no placement, so row_errors() would count a fault for a key of that kind.
inline constexpr ArgKind T = ArgKind::Text;
// A list placeholder must carry a separator, as in {f:columns|, }, unless the row's EACH names the
// key. Then it stands for a single item and must carry none, as in {n:missingTables}; row_errors()
// counts either mismatch.
inline constexpr ArgKind L = ArgKind::TextList;
// Goes only with {i:key}. kind_of() compares types exactly, so the caller must pass a
// std::int64_t; a plain int does not compile.
inline constexpr ArgKind I = ArgKind::Integer;
// Goes only with {d:key} and takes exactly a double, so neither a float nor an integer is
// converted on the way.
inline constexpr ArgKind N = ArgKind::Number;
}  // namespace rows

// The order of the keys is the order of render_row()'s arguments, not that of the text:
// generate_create_index_ddl takes the table first but writes the index name first. Swapping two
// keys of one kind, such as srcDb and dstDb, still compiles and silently swaps the callers'
// values. The same key name can be placed differently: pk is a backticked name in
// generate_create_table_full but a ready fragment after WHERE in generate_data_update_script. For
// table t and columns a and b, suggest_create_index gives CREATE INDEX `idx_t_a_b` ON `t` (a, b);
// from one list placed twice. A fourth member is the row's EACH.
inline constexpr TemplateRow kTemplates[] = {
    // DDL snippets
    {"generate_create_table_ddl", {{{"table", rows::T}, {"columns", rows::L}}},
     "CREATE TABLE `{n:table}` (\n  {f:columns|,\n  }\n);"},
    {"generate_create_table_full", {{{"table", rows::T}, {"columns", rows::L}, {"pk", rows::T}}},
     "CREATE TABLE `{n:table}` (\n  {f:columns|,\n  },\n  PRIMARY KEY (`{n:pk}`)\n);"},
    {"generate_alter_add_column_ddl", {{{"table", rows::T}, {"column", rows::T}, {"dtype", rows::T}}},
     "ALTER TABLE `{n:table}` ADD COLUMN `{n:column}` {f:dtype};"},
    {"generate_drop_table_ddl", {{{"table", rows::T}}}, "DROP TABLE IF EXISTS `{n:table}`;"},
    {"generate_add_fk_ddl",
     {{{"table", rows::T}, {"column", rows::T}, {"refTable", rows::T}, {"refColumn", rows::T}}},
     "ALTER TABLE `{n:table}` ADD CONSTRAINT `fk_{n:table}_{n:column}` FOREIGN KEY (`{n:column}`) REFERENCES "
     "`{n:refTable}` (`{n:refColumn}`);"},
    {"generate_fk_constraint",
     {{{"table", rows::T},
       {"column", rows::T},
       {"refTable", rows::T},
       {"refColumn", rows::T},
       {"onDelete", rows::T},
       {"onUpdate", rows::T}}},
     "ALTER TABLE `{n:table}` ADD CONSTRAINT `fk_{n:table}_{n:column}` FOREIGN KEY (`{n:column}`) REFERENCES "
     "`{n:refTable}` (`{n:refColumn}`) ON DELETE {f:onDelete} ON UPDATE {f:onUpdate};"},
    {"generate_create_index_ddl", {{{"table", rows::T}, {"indexName", rows::T}, {"columns", rows::L}}},
     "CREATE INDEX `{n:indexName}` ON `{n:table}` ({f:columns|, });"},
    {"generate_create_unique_index", {{{"table", rows::T}, {"indexName", rows::T}, {"columns", rows::L}}},
     "CREATE UNIQUE INDEX `{n:indexName}` ON `{n:table}` ({f:columns|, });"},
    {"generate_create_index_with_include",
     {{{"table", rows::T}, {"indexName", rows::T}, {"columns", rows::L}, {"include", rows::L}}},
     "CREATE INDEX `{n:indexName}` ON `{n:table}` ({f:columns|, }) INCLUDE ({f:include|, });"},
    {"generate_drop_index", {{{"table", rows::T}, {"indexName", rows::T}}}, "DROP INDEX `{n:indexName}` ON `{n:table}`;"},
    {"generate_add_pk", {{{"table", rows::T}, {"columns", rows::L}}},
     "ALTER TABLE `{n:table}` ADD PRIMARY KEY ({f:columns|, });"},
    {"generate_drop_pk", {{{"table", rows::T}}}, "ALTER TABLE `{n:table}` DROP PRIMARY KEY;"},
    {"suggest_create_index", {{{"table", rows::T}, {"columns", rows::L}}},
     "CREATE INDEX `idx_{n:table}_{n:columns|_}` ON `{n:table}` ({f:columns|, });"},

    // Audit-log statements
    {"create_audit_log_table_sql", {{{"dbName", rows::T}}},
     "CREATE TABLE IF NOT EXISTS `{n:dbName}`.`_audit_log` (id BIGINT AUTO_INCREMENT PRIMARY KEY, table_name "
     "VARCHAR(128), action VARCHAR(16), row_id VARCHAR(255), changed_by VARCHAR(128), changed_at TIMESTAMP DEFAULT "
     "CURRENT_TIMESTAMP, old_values JSON, new_values JSON) ENGINE=InnoDB;"},
    {"insert_audit_log_sql",
     {{{"dbName", rows::T}, {"table", rows::T}, {"action", rows::T}, {"rowId", rows::T}, {"user", rows::T}}},
     "INSERT INTO `{n:dbName}`.`_audit_log` (table_name, action, row_id, changed_by) VALUES ({s:table}, {s:action}, "
     "{s:rowId}, {s:user});"},
    {"list_audit_log_sql", {{{"dbName", rows::T}, {"limit", rows::I}}},
     "SELECT id, table_name, action, row_id, changed_by, changed_at FROM `{n:dbName}`.`_audit_log` ORDER BY id DESC "
     "LIMIT {i:limit};"},
    {"clear_audit_log_sql", {{{"dbName", rows::T}}}, "TRUNCATE TABLE `{n:dbName}`.`_audit_log`;"},

    // Diff and data scripts
    {"generate_diff_script", {{{"missingTables", rows::L}}},
     "-- Eksik tablo: {c:missingTables}\nCREATE TABLE `{n:missingTables}` (id INT PRIMARY KEY);\n", "missingTables"},
    {"dry_run_diff", {{{"diffCount", rows::I}}},
     "Dry-run: {i:diffCount} değişiklik uygulanacak (gerçek değişiklik yapılmadı)."},
    {"generate_data_insert_script", {{{"table", rows::T}, {"rows", rows::L}}},
     "INSERT INTO `{n:table}` VALUES ({f:rows});\n", "rows"},
    {"generate_data_update_script", {{{"table", rows::T}, {"pk", rows::T}, {"rows", rows::L}}},
     "UPDATE `{n:table}` SET {f:rows} WHERE {f:pk};\n", "rows"},
    {"generate_data_delete_script", {{{"table", rows::T}, {"pkColumn", rows::T}, {"pkValues", rows::L}}},
     "DELETE FROM `{n:table}` WHERE `{n:pkColumn}` = {f:pkValues};\n", "pkValues"},
    {"data_diff_summary", {{{"missing", rows::I}, {"extra", rows::I}, {"changed", rows::I}}},
     "Veri diff: {i:missing} eksik, {i:extra} fazla, {i:changed} değişen satır."},

    // Backup helper texts
    {"partial_restore_table_sql", {{{"table", rows::T}}},
     "-- Kısmi geri yükleme: {c:table}\nRESTORE TABLE `{n:table}`;"},
    {"list_backup_files_pattern", {{{"dbName", rows::T}, {"date", rows::T}}}, "{f:dbName}/{f:date}/*.dbpack"},
    {"build_backup_notification", {{{"status", rows::T}, {"dbName", rows::T}, {"sizeMb", rows::N}}},
     "Yedekleme {f:status}: {f:dbName} ({d:sizeMb} MB)"},
    {"build_sftp_target",
     {{{"host", rows::T}, {"port", rows::I}, {"remoteDir", rows::T}, {"filename", rows::T}}},
     "sftp://user@{f:host}:{i:port}/{f:remoteDir}/{f:filename}"},
    {"build_partial_restore_command", {{{"backupFile", rows::T}, {"table", rows::T}, {"targetDb", rows::T}}},
     "dravolin-backup restore --file {w:backupFile} --table {w:table} --target-db {w:targetDb}"},

    // Copy and masking statements
    {"copy_table_structure_sql", {{{"srcDb", rows::T}, {"dstDb", rows::T}, {"table", rows::T}}},
     "CREATE TABLE `{n:dstDb}`.`{n:table}` LIKE `{n:srcDb}`.`{n:table}`;"},
    {"copy_table_data_sql", {{{"srcDb", rows::T}, {"dstDb", rows::T}, {"table", rows::T}}},
     "INSERT INTO `{n:dstDb}`.`{n:table}` SELECT * FROM `{n:srcDb}`.`{n:table}`;"},
    {"apply_masking_sql", {{{"db", rows::T}, {"table", rows::T}, {"column", rows::T}, {"maskExpr", rows::T}}},
     "UPDATE `{n:db}`.`{n:table}` SET `{n:column}` = {f:maskExpr};"},
    {"validate_masked_data_sql", {{{"db", rows::T}, {"table", rows::T}, {"column", rows::T}}},
     "SELECT COUNT(*) FROM `{n:db}`.`{n:table}` WHERE `{n:column}` LIKE '%*%';"},
    {"export_masked_dump_command", {{{"db", rows::T}, {"outputFile", rows::T}}},
     "mysqldump {w:db} > {w:outputFile}"},
};

// Counted from the array, so a new row is found and checked without a second edit.
inline constexpr std::size_t kTemplateCount = std::size(kTemplates);

// The row of COMMAND; a name without a row does not compile.
consteval std::size_t template_index(std::string_view command) {
  // The first match is the only one, since rows_sound() refuses repeated commands. The index is a
  // row's position and shifts when rows are added above it: generate_create_table_full is 1 now
  // and would be 2 after an insertion at the top. Callers should therefore name the command and
  // not write the number.
  for (std::size_t i = 0; i < kTemplateCount; ++i)
    if (kTemplates[i].command == command) return i;
  // Never thrown at run time: the function is consteval, and reaching a throw there makes the call
  // no constant expression, which stops the build.
  throw "no template row of this name";
}

namespace detail {

// Joins the checks a row can pass by itself with the one that needs the whole table, so that a
// single assertion covers both.
constexpr bool rows_sound() {
  for (std::size_t i = 0; i < kTemplateCount; ++i) {
    if (row_errors(kTemplates[i]) != 0) return false;
    // Starting at i + 1 compares each pair once and no row with itself. A repeated command would
    // leave its second row out of template_index()'s reach.
    for (std::size_t j = i + 1; j < kTemplateCount; ++j)
      if (kTemplates[i].command == kTemplates[j].command) return false;
  }
  return true;
}

}  // namespace detail

// Placed after the table so that a bad row stops the build of each source that includes this
// header. Writing {n:tabel} in generate_drop_table_ddl would count two faults, an unknown key and
// the unused key table. The arguments of a call are not covered here; render_row() checks their
// number and kinds itself.
static_assert(detail::rows_sound(), "every placeholder names a key of its row in a fitting kind, every key is used");

}  // namespace dv::sql_text
