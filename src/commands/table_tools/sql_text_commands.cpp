/*
 * Binds the text commands to their builders: each handler names a function and its argument keys
 * as template arguments and moves the request into bind, so no handler holds logic or state of its
 * own. Commands with a row in st::kTemplates go through bind_row, which first has keys_of_row
 * compare the keys with that row at compile time. The others call bind directly, and nothing here
 * checks their keys. Changing a row's keys therefore means changing the handler as well, or the
 * build stops.
 */
#include "commands/table_tools/sql_text_commands.h"

#include <cstddef>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "db/quoting/quoting.h"
#include "sql_text/audit_log.h"
#include "sql_text/backup_texts.h"
#include "sql_text/copy_masking.h"
#include "sql_text/data_scripts.h"
#include "sql_text/ddl_snippets.h"
#include "sql_text/dialect_names.h"
#include "sql_text/outlines.h"
#include "sql_text/templates.h"

namespace dv::commands {

namespace {

namespace st = dv::sql_text;

// Compares a binding's keys with row R of the template table by count, then by name at each
// position. The parameters are template arguments so that the result can feed a static_assert. At
// least one key is needed, since an array cannot take its length from an empty list.
template <std::size_t R, fixed_string... Keys>
constexpr bool keys_of_row() {
  constexpr std::string_view keys[] = {Keys.view()...};
  // The count is compared first so that the loop below never reads past the row's own keys. Three
  // bound keys against a row of two give false here, before any name is looked at.
  if (sizeof...(Keys) != st::kTemplates[R].key_count()) return false;
  // Position matters as well as spelling: "indexName", "table" against a row of "table",
  // "indexName" already fails at i = 0.
  for (std::size_t i = 0; i < sizeof...(Keys); ++i)
    if (keys[i] != st::kTemplates[R].keys[i].name) return false;
  return true;
}

// A command with a template row reads the row's keys, in the row's order.
template <std::size_t R, auto Fn, fixed_string... Keys>
void bind_row(dv::shell::InvokeRequest&& request) {
  // This compares the keys with the row only. Whether Fn belongs to row R is not checked, so the
  // two names in a handler must be kept in step by hand.
  static_assert(keys_of_row<R, Keys...>(), "the binding reads the row's keys in the row's order");
  bind<Fn, Keys...>(std::move(request));
}

// The quote_identifier_* commands each quote for one family.
template <dv::db::ServerFlavour Family>
std::string quote_identifier_for(const std::string& name) {
  // Family is a template parameter, so each instantiation is a function of the name alone and can
  // be bound with the single key "name".
  return dv::db::quote_identifier_by_family(Family, name);
}

}  // namespace

// The row is found by name at compile time, because template_index supplies a template argument.
// If the row gained a third key, the count test would compare 2 with 3 and this handler would no
// longer compile until the key was added here.
void handle_generate_create_table_ddl(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_create_table_ddl"), st::generate_create_table_ddl, "table", "columns">(std::move(request));
}
void handle_generate_create_table_full(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_create_table_full"), st::generate_create_table_full, "table", "columns", "pk">(std::move(request));
}
void handle_generate_alter_add_column_ddl(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_alter_add_column_ddl"), st::generate_alter_add_column_ddl, "table", "column", "dtype">(std::move(request));
}
void handle_generate_drop_table_ddl(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_drop_table_ddl"), st::generate_drop_table_ddl, "table">(std::move(request));
}
// Keys are compared as exact text, case included, so "reftable" in place of "refTable" would fail
// the check at the third position.
void handle_generate_add_fk_ddl(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_add_fk_ddl"), st::generate_add_fk_ddl, "table", "column", "refTable", "refColumn">(std::move(request));
}
void handle_generate_fk_constraint(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_fk_constraint"), st::generate_fk_constraint, "table", "column", "refTable", "refColumn", "onDelete", "onUpdate">(std::move(request));
}
void handle_generate_create_index_ddl(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_create_index_ddl"), st::generate_create_index_ddl, "table", "indexName", "columns">(std::move(request));
}
// The key list equals that of generate_create_index_ddl, so naming that row here with this
// function would still pass the check. When copying a handler, change both the template_index name
// and the function.
void handle_generate_create_unique_index(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_create_unique_index"), st::generate_create_unique_index, "table", "indexName", "columns">(std::move(request));
}
void handle_generate_create_index_with_include(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_create_index_with_include"), st::generate_create_index_with_include, "table", "indexName", "columns", "include">(std::move(request));
}
void handle_generate_drop_index(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_drop_index"), st::generate_drop_index, "table", "indexName">(std::move(request));
}
// Shares the keys "table", "columns" with generate_create_table_ddl and suggest_create_index, so
// the check cannot tell these three rows apart.
void handle_generate_add_pk(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_add_pk"), st::generate_add_pk, "table", "columns">(std::move(request));
}
void handle_generate_drop_pk(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_drop_pk"), st::generate_drop_pk, "table">(std::move(request));
}
void handle_suggest_create_index(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("suggest_create_index"), st::suggest_create_index, "table", "columns">(std::move(request));
}
// Uses bind without a row, so the names and order of the keys rest on the builder's parameters
// alone; a change to its signature has to be carried over here by hand.
void handle_check_algorithm_support(dv::shell::InvokeRequest&& request) {
  bind<st::check_algorithm_support, "table", "operation">(std::move(request));
}
// The family is fixed by the instantiation and never read from the request, so a client cannot ask
// this command for another family's quoting.
void handle_quote_identifier_mysql(dv::shell::InvokeRequest&& request) {
  bind<quote_identifier_for<dv::db::ServerFlavour::Mysql>, "name">(std::move(request));
}
void handle_quote_identifier_pg(dv::shell::InvokeRequest&& request) {
  bind<quote_identifier_for<dv::db::ServerFlavour::Postgresql>, "name">(std::move(request));
}
void handle_quote_identifier_mssql(dv::shell::InvokeRequest&& request) {
  bind<quote_identifier_for<dv::db::ServerFlavour::Mssql>, "name">(std::move(request));
}
// The four type mappings each name their own function, unlike the quoting commands, which share
// one template. Adding a target here means adding a function as well as a handler.
void handle_map_type_to_mysql(dv::shell::InvokeRequest&& request) {
  bind<st::map_type_to_mysql, "canonical">(std::move(request));
}
void handle_map_type_to_pg(dv::shell::InvokeRequest&& request) {
  bind<st::map_type_to_pg, "canonical">(std::move(request));
}
void handle_map_type_to_mssql(dv::shell::InvokeRequest&& request) {
  bind<st::map_type_to_mssql, "canonical">(std::move(request));
}
void handle_map_type_to_sqlite(dv::shell::InvokeRequest&& request) {
  bind<st::map_type_to_sqlite, "canonical">(std::move(request));
}
void handle_validate_table_name(dv::shell::InvokeRequest&& request) {
  bind<st::validate_table_name, "name">(std::move(request));
}
void handle_generate_mermaid(dv::shell::InvokeRequest&& request) {
  bind<st::generate_mermaid, "tables", "relations">(std::move(request));
}
void handle_generate_dbml(dv::shell::InvokeRequest&& request) { bind<st::generate_dbml, "tables">(std::move(request)); }
void handle_generate_svg_placeholder(dv::shell::InvokeRequest&& request) {
  bind<st::generate_svg_placeholder, "tables">(std::move(request));
}
void handle_export_tables_csv(dv::shell::InvokeRequest&& request) {
  bind<st::export_tables_csv, "tables">(std::move(request));
}
void handle_export_tables_json(dv::shell::InvokeRequest&& request) {
  bind<st::export_tables_json, "tables">(std::move(request));
}
void handle_create_audit_log_table_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("create_audit_log_table_sql"), st::create_audit_log_table_sql, "dbName">(std::move(request));
}
// With five keys in the row, an argument added to the audit insert has to take the same position
// in the row, in this list and in the builder's parameters.
void handle_insert_audit_log_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("insert_audit_log_sql"), st::insert_audit_log_sql, "dbName", "table", "action", "rowId", "user">(std::move(request));
}
void handle_list_audit_log_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("list_audit_log_sql"), st::list_audit_log_sql, "dbName", "limit">(std::move(request));
}
void handle_clear_audit_log_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("clear_audit_log_sql"), st::clear_audit_log_sql, "dbName">(std::move(request));
}
void handle_generate_diff_script(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_diff_script"), st::generate_diff_script, "missingTables">(std::move(request));
}
// The diff script above is checked against a row, but this one is not: renaming "changes" here
// would still compile, and requests using the old key would no longer match.
void handle_generate_rollback_script(dv::shell::InvokeRequest&& request) {
  bind<st::generate_rollback_script, "changes">(std::move(request));
}
void handle_dry_run_diff(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("dry_run_diff"), st::dry_run_diff, "diffCount">(std::move(request));
}
void handle_generate_data_insert_script(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_data_insert_script"), st::generate_data_insert_script, "table", "rows">(std::move(request));
}
void handle_generate_data_update_script(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_data_update_script"), st::generate_data_update_script, "table", "pk", "rows">(std::move(request));
}
void handle_generate_data_delete_script(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("generate_data_delete_script"), st::generate_data_delete_script, "table", "pkColumn", "pkValues">(std::move(request));
}
// Three counts are easily confused, and the row guards their order: binding "extra" before
// "missing" gives a mismatch at i = 0 and stops the build.
void handle_data_diff_summary(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("data_diff_summary"), st::data_diff_summary, "missing", "extra", "changed">(std::move(request));
}
void handle_validate_backup_checksum(dv::shell::InvokeRequest&& request) {
  bind<st::validate_backup_checksum, "expected", "actual">(std::move(request));
}
void handle_partial_restore_table_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("partial_restore_table_sql"), st::partial_restore_table_sql, "table">(std::move(request));
}
void handle_cleanup_old_backups_sql(dv::shell::InvokeRequest&& request) {
  bind<st::cleanup_old_backups_sql, "backupDir", "keep">(std::move(request));
}
void handle_list_backup_files_pattern(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("list_backup_files_pattern"), st::list_backup_files_pattern, "dbName", "date">(std::move(request));
}
void handle_build_backup_notification(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("build_backup_notification"), st::build_backup_notification, "status", "dbName", "sizeMb">(std::move(request));
}
void handle_build_backup_path_template(dv::shell::InvokeRequest&& request) {
  bind<st::build_backup_path_template, "dbName", "date", "time">(std::move(request));
}
// Six keys with no row behind them: swapping two of the include keys would trip no check here, so
// compare the list with the builder's parameters when editing it.
void handle_build_object_type_selection(dv::shell::InvokeRequest&& request) {
  bind<st::build_object_type_selection, "dbName", "includeTables", "includeViews", "includeRoutines", "includeTriggers", "includeEvents">(std::move(request));
}
void handle_build_sftp_target(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("build_sftp_target"), st::build_sftp_target, "host", "port", "remoteDir", "filename">(std::move(request));
}
void handle_build_webhook_payload(dv::shell::InvokeRequest&& request) {
  bind<st::build_webhook_payload, "status", "dbName", "error">(std::move(request));
}
void handle_build_partial_restore_command(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("build_partial_restore_command"), st::build_partial_restore_command, "backupFile", "table", "targetDb">(std::move(request));
}
// The row fixes "srcDb" ahead of "dstDb". Swapping them here fails the check at the first
// position, so the direction of the copy cannot be reversed by a slip in this list.
void handle_copy_table_structure_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("copy_table_structure_sql"), st::copy_table_structure_sql, "srcDb", "dstDb", "table">(std::move(request));
}
// Takes the same three keys as the structure copy, so the check would accept either row; the row
// name and the function must both say data.
void handle_copy_table_data_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("copy_table_data_sql"), st::copy_table_data_sql, "srcDb", "dstDb", "table">(std::move(request));
}
void handle_apply_masking_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("apply_masking_sql"), st::apply_masking_sql, "db", "table", "column", "maskExpr">(std::move(request));
}
void handle_validate_masked_data_sql(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("validate_masked_data_sql"), st::validate_masked_data_sql, "db", "table", "column">(std::move(request));
}
void handle_export_masked_dump_command(dv::shell::InvokeRequest&& request) {
  bind_row<st::template_index("export_masked_dump_command"), st::export_masked_dump_command, "db", "outputFile">(std::move(request));
}

}  // namespace dv::commands
