// The fifty-three synchronous text commands: each reads its arguments by
// key in the order its work takes them and replies with the built text (or
// true or false); only build_backup_path_template refuses a value.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

// Like the other handlers here, takes the request by rvalue reference and moves it on into the
// binding, so the caller gives it up and should not read it after the call.
void handle_generate_create_table_ddl(dv::shell::InvokeRequest&& request);
void handle_generate_create_table_full(dv::shell::InvokeRequest&& request);
void handle_generate_alter_add_column_ddl(dv::shell::InvokeRequest&& request);
void handle_generate_drop_table_ddl(dv::shell::InvokeRequest&& request);
void handle_generate_add_fk_ddl(dv::shell::InvokeRequest&& request);
// Takes the four keys of handle_generate_add_fk_ddl in the same order, followed by "onDelete" and
// "onUpdate".
void handle_generate_fk_constraint(dv::shell::InvokeRequest&& request);
void handle_generate_create_index_ddl(dv::shell::InvokeRequest&& request);
void handle_generate_create_unique_index(dv::shell::InvokeRequest&& request);
// Adds "include" after the "table", "indexName" and "columns" of the two index commands above.
void handle_generate_create_index_with_include(dv::shell::InvokeRequest&& request);
void handle_generate_drop_index(dv::shell::InvokeRequest&& request);
void handle_generate_add_pk(dv::shell::InvokeRequest&& request);
void handle_generate_drop_pk(dv::shell::InvokeRequest&& request);
void handle_suggest_create_index(dv::shell::InvokeRequest&& request);
void handle_check_algorithm_support(dv::shell::InvokeRequest&& request);
// The three quoting commands all read the one key "name"; the caller chooses the family by the
// command it invokes, not by an argument.
void handle_quote_identifier_mysql(dv::shell::InvokeRequest&& request);
void handle_quote_identifier_pg(dv::shell::InvokeRequest&& request);
void handle_quote_identifier_mssql(dv::shell::InvokeRequest&& request);
// The four type mappings likewise read only "canonical", the target being part of the command's
// name.
void handle_map_type_to_mysql(dv::shell::InvokeRequest&& request);
void handle_map_type_to_pg(dv::shell::InvokeRequest&& request);
void handle_map_type_to_mssql(dv::shell::InvokeRequest&& request);
void handle_map_type_to_sqlite(dv::shell::InvokeRequest&& request);
void handle_validate_table_name(dv::shell::InvokeRequest&& request);
// Reads "relations" besides "tables"; the four commands after it read "tables" alone.
void handle_generate_mermaid(dv::shell::InvokeRequest&& request);
void handle_generate_dbml(dv::shell::InvokeRequest&& request);
void handle_generate_svg_placeholder(dv::shell::InvokeRequest&& request);
void handle_export_tables_csv(dv::shell::InvokeRequest&& request);
void handle_export_tables_json(dv::shell::InvokeRequest&& request);
// The four audit-log commands all read "dbName" first.
void handle_create_audit_log_table_sql(dv::shell::InvokeRequest&& request);
void handle_insert_audit_log_sql(dv::shell::InvokeRequest&& request);
void handle_list_audit_log_sql(dv::shell::InvokeRequest&& request);
void handle_clear_audit_log_sql(dv::shell::InvokeRequest&& request);
void handle_generate_diff_script(dv::shell::InvokeRequest&& request);
void handle_generate_rollback_script(dv::shell::InvokeRequest&& request);
void handle_dry_run_diff(dv::shell::InvokeRequest&& request);
void handle_generate_data_insert_script(dv::shell::InvokeRequest&& request);
// The key column is "pk" here but "pkColumn" in the delete script, which also reads "pkValues" in
// place of "rows".
void handle_generate_data_update_script(dv::shell::InvokeRequest&& request);
void handle_generate_data_delete_script(dv::shell::InvokeRequest&& request);
void handle_data_diff_summary(dv::shell::InvokeRequest&& request);
void handle_validate_backup_checksum(dv::shell::InvokeRequest&& request);
void handle_partial_restore_table_sql(dv::shell::InvokeRequest&& request);
void handle_cleanup_old_backups_sql(dv::shell::InvokeRequest&& request);
// Reads "dbName" and "date"; handle_build_backup_path_template needs "time" as a third key.
void handle_list_backup_files_pattern(dv::shell::InvokeRequest&& request);
void handle_build_backup_notification(dv::shell::InvokeRequest&& request);
void handle_build_backup_path_template(dv::shell::InvokeRequest&& request);
void handle_build_object_type_selection(dv::shell::InvokeRequest&& request);
void handle_build_sftp_target(dv::shell::InvokeRequest&& request);
void handle_build_webhook_payload(dv::shell::InvokeRequest&& request);
// Reads "backupFile", "table" and "targetDb", whereas handle_partial_restore_table_sql needs only
// "table".
void handle_build_partial_restore_command(dv::shell::InvokeRequest&& request);
void handle_copy_table_structure_sql(dv::shell::InvokeRequest&& request);
void handle_copy_table_data_sql(dv::shell::InvokeRequest&& request);
// This and the two masking commands below name the database "db", not "dbName" as the audit-log
// commands do.
void handle_apply_masking_sql(dv::shell::InvokeRequest&& request);
void handle_validate_masked_data_sql(dv::shell::InvokeRequest&& request);
void handle_export_masked_dump_command(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
