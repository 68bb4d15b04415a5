// The command table. Each line is one command: its name, its kind and its
// handler.
#include "app/dispatch/command_table.h"

#include <algorithm>
#include <array>

#include "commands/backup/backup_commands.h"
#include "commands/bak/bak_offline_commands.h"
#include "commands/connection/connection_commands.h"
#include "commands/data/data_commands.h"
#include "commands/dbpack/backup_restore_commands.h"
#include "commands/dump/dump_commands.h"
#include "commands/dump/dump_file_commands.h"
#include "commands/export/export_commands.h"
#include "commands/export/grid_file_commands.h"
#include "commands/import/import_commands.h"
#include "commands/masking/masking_commands.h"
#include "commands/migrate/diagram_commands.h"
#include "commands/migrate/migrate_commands.h"
#include "commands/procgen/crud_commands.h"
#include "commands/procgen/cursor_commands.h"
#include "commands/profiles/profile_commands.h"
#include "commands/provider/event_commands.h"
#include "commands/provider/routine_commands.h"
#include "commands/provider/server_status_commands.h"
#include "commands/provider/user_commands.h"
#include "commands/provider/view_commands.h"
#include "commands/query_builder/query_builder_commands.h"
#include "commands/query_tab/query_tab_commands.h"
#include "commands/schema_designer/apply_commands.h"
#include "commands/schema_designer/designer_commands.h"
#include "commands/schema_designer/introspection_commands.h"
#include "commands/schema_designer/migration_commands.h"
#include "commands/schema_designer/validation_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/shell/greet.h"
#include "commands/sync/sync_commands.h"
#include "commands/table_tools/database_commands.h"
#include "commands/table_tools/report_commands.h"
#include "commands/table_tools/sql_text_commands.h"
#include "commands/table_tools/table_tools_commands.h"
#include "commands/trigger_tools/preview_trigger_recipe.h"
#include "commands/trigger_tools/recipe_commands.h"
#include "commands/trigger_tools/trigger_explorer_commands.h"
#include "commands/trigger_tools/trigger_text_commands.h"
#include "reports/report_table.h"

namespace dv::app {
namespace {

using dv::commands::handle_greet;
using dv::commands::handle_preview_trigger_recipe;

// The kind alone settles the thread only for a command that dispatch.cpp does not list in
// kOffLoop. get_settings, for example, is sync here, yet its call goes to a worker on the lane of
// its store.
constexpr CommandKind sync = CommandKind::sync;
// An async row is normally spawned as a task of its own. export_file_finish is async and also in
// kOffLoop, so it goes through its job's lane instead and runs after the row parts queued before
// it.
constexpr CommandKind async = CommandKind::async;

// A report's line, on the one report handler: a name with no report row
// does not compile.
consteval CommandEntry report(std::string_view name) {
  // A result of kReportCount stands for "no such row". A constant evaluation may not throw, and
  // consteval makes every call of this function one, so reaching the throw stops the build at the
  // offending line. Nothing is thrown at run time.
  if (dv::reports::report_index(name) == dv::reports::kReportCount) throw "a report line without a report row";
  // The report lines share one handler, and a handler is given the request but not its table
  // entry, so the request itself has to tell it which report is wanted. The kind is fixed here
  // too: a report that had to be synchronous would need a written-out row.
  return {name, async, dv::commands::handle_report};
}

// The order of the rows is for the reader only, since lookups go through the sorted copy below. A
// new row changes kCount, and a sync row changes count_sync() as well, so the assertions further
// down must be updated with it. dispatch.cpp finds its kOffLoop commands by the same text:
// renaming such a row here alone still compiles, but the command then runs where its kind says,
// without its lane.
constexpr CommandEntry kCommands[] = {
    // Application shell and command surface
    {"greet", sync, handle_greet},
    {"get_settings", sync, dv::commands::handle_get_settings},
    {"set_settings", sync, dv::commands::handle_set_settings},
    {"list_sessions", sync, dv::commands::handle_list_sessions},
    {"save_session", sync, dv::commands::handle_save_session},
    {"delete_session", sync, dv::commands::handle_delete_session},

    // Connection management and tunnels
    {"connect", async, dv::commands::handle_connect},
    {"disconnect", async, dv::commands::handle_disconnect},
    {"is_alive", async, dv::commands::handle_is_alive},
    {"ping", async, dv::commands::handle_ping},
    {"reconnect", async, dv::commands::handle_reconnect},
    {"run_query", async, dv::commands::handle_run_query},
    {"execute", async, dv::commands::handle_execute},
    {"query_tab_run", async, dv::commands::handle_query_tab_run},
    {"query_tab_stop", async, dv::commands::handle_query_tab_stop},
    {"query_tab_close", async, dv::commands::handle_query_tab_close},
    {"query_tab_state", async, dv::commands::handle_query_tab_state},
    {"list_databases", async, dv::commands::handle_list_databases},
    {"list_tables", async, dv::commands::handle_list_tables},
    {"list_routines", async, dv::commands::handle_list_routines},
    {"list_triggers", async, dv::commands::handle_list_triggers},
    {"list_diagrams", async, dv::commands::handle_list_diagrams},
    {"list_users", async, dv::commands::handle_list_users},
    {"get_routine_def", async, dv::commands::handle_get_routine_def},
    {"call_procedure", async, dv::commands::handle_call_procedure},
    {"get_table_def", async, dv::commands::handle_get_table_def},
    {"get_table_data", async, dv::commands::handle_get_table_data},
    {"count_table_rows", async, dv::commands::handle_count_table_rows},
    {"apply_data_changes", async, dv::commands::handle_apply_data_changes},
    {"apply_table_ddl", async, dv::commands::handle_apply_table_ddl},

    // Data exchange
    {"export_grid", sync, dv::commands::handle_export_grid},
    {"save_export_file", sync, dv::commands::handle_save_export_file},
    {"export_file_start", sync, dv::commands::handle_export_file_start},
    {"export_file_rows", sync, dv::commands::handle_export_file_rows},
    {"export_file_finish", async, dv::commands::handle_export_file_finish},
    {"export_file_cancel", sync, dv::commands::handle_export_file_cancel},
    {"export_query_refusal", sync, dv::commands::handle_export_query_refusal},
    {"dump_file_start", async, dv::commands::handle_dump_file_start},
    {"dump_file_run", async, dv::commands::handle_dump_file_run},
    {"dump_file_cancel", sync, dv::commands::handle_dump_file_cancel},
    {"read_text_file", sync, dv::commands::handle_read_text_file},
    {"preview_csv", sync, dv::commands::handle_preview_csv},
    {"mask_tckn_cmd", sync, dv::commands::handle_mask_tckn},
    {"mask_phone_cmd", sync, dv::commands::handle_mask_phone},
    {"mask_email_cmd", sync, dv::commands::handle_mask_email},
    {"mask_iban_cmd", sync, dv::commands::handle_mask_iban},
    {"mask_name_cmd", sync, dv::commands::handle_mask_name},
    {"consistent_fake_cmd", sync, dv::commands::handle_consistent_fake},
    {"generate_mask_update_sql", sync, dv::commands::handle_generate_mask_update_sql},
    {"generate_fake_tckn", sync, dv::commands::handle_generate_fake_tckn},
    {"generate_fake_phone", sync, dv::commands::handle_generate_fake_phone},
    {"generate_fake_email", sync, dv::commands::handle_generate_fake_email},
    {"generate_fake_iban", sync, dv::commands::handle_generate_fake_iban},
    {"dump_sql", async, dv::commands::handle_dump_sql},
    {"import_csv", async, dv::commands::handle_import_csv},
    {"sync_tables", async, dv::commands::handle_sync_tables},

    // Schema introspection, migration plans and schema designer
    {"preview_schema_ddl", sync, dv::commands::handle_preview_schema_ddl},
    {"preflight_schema", sync, dv::commands::handle_preflight_schema},
    {"validate_schema_json", sync, dv::commands::handle_validate_schema_json},
    {"validate_schema_diagnostics", sync, dv::commands::handle_validate_schema_diagnostics},
    {"generate_ddl_plan", sync, dv::commands::handle_generate_ddl_plan},
    {"preview_relation", sync, dv::commands::handle_preview_relation},
    {"preview_relation_ddl", sync, dv::commands::handle_preview_relation_ddl},
    {"diff_schemas_offline", sync, dv::commands::handle_diff_schemas_offline},
    {"introspection_queries", sync, dv::commands::handle_introspection_queries},
    {"classify_ddl_error", sync, dv::commands::handle_classify_ddl_error},
    {"introspect_schema", async, dv::commands::handle_introspect_schema},
    {"preflight_ddl_plan", async, dv::commands::handle_preflight_ddl_plan},
    {"apply_ddl_plan", async, dv::commands::handle_apply_ddl_plan},
    {"apply_schema", async, dv::commands::handle_apply_schema},
    {"diff_schema_with_live", async, dv::commands::handle_diff_schema_with_live},
    {"apply_migration_plan", async, dv::commands::handle_apply_migration_plan},

    // ER diagrams and cross-engine migration
    {"generate_diagram_ddl", sync, dv::commands::handle_generate_diagram_ddl},
    {"diagram_to_schema_model", sync, dv::commands::handle_diagram_to_schema_model},
    {"save_diagram_layout", sync, dv::commands::handle_save_diagram_layout},
    {"load_diagram_layout", sync, dv::commands::handle_load_diagram_layout},
    {"migrate_generate_ddl", sync, dv::commands::handle_migrate_generate_ddl},
    {"migrate_from_diagram", sync, dv::commands::handle_migrate_from_diagram},
    {"migrate_verify_counts", sync, dv::commands::handle_migrate_verify_counts},
    {"migrate_convert_routine", sync, dv::commands::handle_migrate_convert_routine},
    {"migrate_generate_report", sync, dv::commands::handle_migrate_generate_report},
    {"load_schema_model", async, dv::commands::handle_load_schema_model},
    {"apply_diagram_model", async, dv::commands::handle_apply_diagram_model},

    // Local backup engine
    {"analyze_local_backup", async, dv::commands::handle_analyze_local_backup},
    {"start_local_backup", async, dv::commands::handle_start_local_backup},

    // SQL Server backup strategies and offline .bak reader
    {"bak_offline_inspect", async, dv::commands::handle_bak_offline_inspect},
    {"bak_offline_preview_table", async, dv::commands::handle_bak_offline_preview_table},
    {"bak_offline_migrate_to_mariadb", async, dv::commands::handle_bak_offline_migrate_to_mariadb},

    // Pack archive
    {"inspect_pack", sync, dv::commands::handle_inspect_pack},
    {"cancel_job", sync, dv::commands::handle_cancel_job},
    {"get_server_info", async, dv::commands::handle_get_server_info},
    {"get_database_details", async, dv::commands::handle_get_database_details},
    {"start_full_backup", async, dv::commands::handle_start_full_backup},
    {"analyze_preflight", async, dv::commands::handle_analyze_preflight},
    {"start_restore", async, dv::commands::handle_start_restore},
    {"inspect_bak_file", async, dv::commands::handle_inspect_bak_file},

    // Query builder and procedure generators
    {"qb_generate_select", sync, dv::commands::handle_qb_generate_select},
    {"qb_generate_view_ddl", sync, dv::commands::handle_qb_generate_view_ddl},
    {"qb_generate_procedure_ddl", sync, dv::commands::handle_qb_generate_procedure_ddl},
    {"qb_bind_literals", sync, dv::commands::handle_qb_bind_literals},
    {"qb_catalog_sql", sync, dv::commands::handle_qb_catalog_sql},
    {"crud_procedure_drift", sync, dv::commands::handle_crud_procedure_drift},
    {"preview_crud_procedures", async, dv::commands::handle_preview_crud_procedures},
    {"preview_crud_procedures_with_options", async, dv::commands::handle_preview_crud_procedures_with_options},
    {"check_crud_schema_drift", async, dv::commands::handle_check_crud_schema_drift},
    {"preview_cursor_procedure", async, dv::commands::handle_preview_cursor_procedure},

    // Trigger recipes and trigger tools
    {"list_trigger_recipes", sync, dv::commands::handle_list_trigger_recipes},
    {"preview_trigger_recipe", sync, handle_preview_trigger_recipe},
    {"mssql_trigger_template", sync, dv::commands::handle_mssql_trigger_template},
    {"analyze_trigger_sql", sync, dv::commands::handle_analyze_trigger_sql},
    {"analyze_trigger_chain", sync, dv::commands::handle_analyze_trigger_chain},
    {"trigger_recipe_drift", sync, dv::commands::handle_trigger_recipe_drift},
    {"preview_trigger_ddl", async, dv::commands::handle_preview_trigger_ddl},
    {"create_trigger", async, dv::commands::handle_create_trigger},
    {"drop_trigger", async, dv::commands::handle_drop_trigger},
    {"list_trigger_details", async, dv::commands::handle_list_trigger_details},
    {"apply_trigger_recipe", async, dv::commands::handle_apply_trigger_recipe},
    {"check_cross_validation_indexes", async, dv::commands::handle_check_cross_validation_indexes},

    // Server objects and administration
    {"preview_routine_ddl", async, dv::commands::handle_preview_routine_ddl},
    {"create_routine", async, dv::commands::handle_create_routine},
    {"drop_routine", async, dv::commands::handle_drop_routine},
    {"preview_event_ddl", async, dv::commands::handle_preview_event_ddl},
    {"create_event", async, dv::commands::handle_create_event},
    {"drop_event", async, dv::commands::handle_drop_event},
    {"preview_view_ddl", async, dv::commands::handle_preview_view_ddl},
    {"create_view", async, dv::commands::handle_create_view},
    {"drop_view", async, dv::commands::handle_drop_view},
    {"preview_user_ddl", async, dv::commands::handle_preview_user_ddl},
    {"save_user", async, dv::commands::handle_save_user},
    {"drop_user", async, dv::commands::handle_drop_user},
    {"list_user_grants", async, dv::commands::handle_list_user_grants},
    {"list_roles", async, dv::commands::handle_list_roles},
    {"save_role", async, dv::commands::handle_save_role},
    {"drop_role", async, dv::commands::handle_drop_role},
    {"list_variables", async, dv::commands::handle_list_variables},
    {"get_server_status", async, dv::commands::handle_get_server_status},
    {"get_processlist", async, dv::commands::handle_get_processlist},
    {"get_command_counters", async, dv::commands::handle_get_command_counters},
    {"kill_process", async, dv::commands::handle_kill_process},
    {"list_events", async, dv::commands::handle_list_events},
    {"is_performance_schema_enabled", async, dv::commands::handle_is_performance_schema_enabled},
    {"list_views", async, dv::commands::handle_list_views},

    // Table operations and SQL text helpers
    {"generate_create_table_ddl", sync, dv::commands::handle_generate_create_table_ddl},
    {"generate_alter_add_column_ddl", sync, dv::commands::handle_generate_alter_add_column_ddl},
    {"generate_drop_table_ddl", sync, dv::commands::handle_generate_drop_table_ddl},
    {"generate_add_fk_ddl", sync, dv::commands::handle_generate_add_fk_ddl},
    {"generate_create_index_ddl", sync, dv::commands::handle_generate_create_index_ddl},
    {"generate_mermaid", sync, dv::commands::handle_generate_mermaid},
    {"generate_dbml", sync, dv::commands::handle_generate_dbml},
    {"generate_svg_placeholder", sync, dv::commands::handle_generate_svg_placeholder},
    {"export_tables_csv", sync, dv::commands::handle_export_tables_csv},
    {"export_tables_json", sync, dv::commands::handle_export_tables_json},
    {"create_audit_log_table_sql", sync, dv::commands::handle_create_audit_log_table_sql},
    {"insert_audit_log_sql", sync, dv::commands::handle_insert_audit_log_sql},
    {"list_audit_log_sql", sync, dv::commands::handle_list_audit_log_sql},
    {"clear_audit_log_sql", sync, dv::commands::handle_clear_audit_log_sql},
    {"generate_diff_script", sync, dv::commands::handle_generate_diff_script},
    {"check_algorithm_support", sync, dv::commands::handle_check_algorithm_support},
    {"generate_rollback_script", sync, dv::commands::handle_generate_rollback_script},
    {"dry_run_diff", sync, dv::commands::handle_dry_run_diff},
    {"generate_data_insert_script", sync, dv::commands::handle_generate_data_insert_script},
    {"generate_data_update_script", sync, dv::commands::handle_generate_data_update_script},
    {"generate_data_delete_script", sync, dv::commands::handle_generate_data_delete_script},
    {"data_diff_summary", sync, dv::commands::handle_data_diff_summary},
    {"suggest_create_index", sync, dv::commands::handle_suggest_create_index},
    {"validate_backup_checksum", sync, dv::commands::handle_validate_backup_checksum},
    {"partial_restore_table_sql", sync, dv::commands::handle_partial_restore_table_sql},
    {"cleanup_old_backups_sql", sync, dv::commands::handle_cleanup_old_backups_sql},
    {"list_backup_files_pattern", sync, dv::commands::handle_list_backup_files_pattern},
    {"build_backup_notification", sync, dv::commands::handle_build_backup_notification},
    {"build_backup_path_template", sync, dv::commands::handle_build_backup_path_template},
    {"build_object_type_selection", sync, dv::commands::handle_build_object_type_selection},
    {"build_sftp_target", sync, dv::commands::handle_build_sftp_target},
    {"build_webhook_payload", sync, dv::commands::handle_build_webhook_payload},
    {"build_partial_restore_command", sync, dv::commands::handle_build_partial_restore_command},
    {"copy_table_structure_sql", sync, dv::commands::handle_copy_table_structure_sql},
    {"copy_table_data_sql", sync, dv::commands::handle_copy_table_data_sql},
    {"apply_masking_sql", sync, dv::commands::handle_apply_masking_sql},
    {"validate_masked_data_sql", sync, dv::commands::handle_validate_masked_data_sql},
    {"export_masked_dump_command", sync, dv::commands::handle_export_masked_dump_command},
    {"validate_table_name", sync, dv::commands::handle_validate_table_name},
    {"quote_identifier_mysql", sync, dv::commands::handle_quote_identifier_mysql},
    {"quote_identifier_pg", sync, dv::commands::handle_quote_identifier_pg},
    {"quote_identifier_mssql", sync, dv::commands::handle_quote_identifier_mssql},
    {"generate_create_table_full", sync, dv::commands::handle_generate_create_table_full},
    {"map_type_to_mysql", sync, dv::commands::handle_map_type_to_mysql},
    {"map_type_to_pg", sync, dv::commands::handle_map_type_to_pg},
    {"map_type_to_mssql", sync, dv::commands::handle_map_type_to_mssql},
    {"map_type_to_sqlite", sync, dv::commands::handle_map_type_to_sqlite},
    {"generate_fk_constraint", sync, dv::commands::handle_generate_fk_constraint},
    {"generate_create_index_with_include", sync, dv::commands::handle_generate_create_index_with_include},
    {"generate_create_unique_index", sync, dv::commands::handle_generate_create_unique_index},
    {"generate_drop_index", sync, dv::commands::handle_generate_drop_index},
    {"generate_add_pk", sync, dv::commands::handle_generate_add_pk},
    {"generate_drop_pk", sync, dv::commands::handle_generate_drop_pk},
    {"run_maintenance", async, dv::commands::handle_run_maintenance},
    {"find_replace", async, dv::commands::handle_find_replace},
    {"bulk_alter_tables", async, dv::commands::handle_bulk_alter_tables},
    {"create_database", async, dv::commands::handle_create_database},
    {"drop_database", async, dv::commands::handle_drop_database},
    {"copy_table", async, dv::commands::handle_copy_table},

    // Database comparison and inspection reports
    report("list_table_modules"),
    report("get_fk_target_table"),
    report("list_dependent_tables"),
    report("get_table_preview"),
    report("list_fk_columns"),
    report("list_pk_columns"),
    report("introspect_tables"),
    report("introspect_columns"),
    report("introspect_foreign_keys"),
    report("introspect_indexes"),
    report("introspect_views"),
    report("list_long_running_queries"),
    report("list_blob_columns"),
    report("list_text_columns"),
    report("list_json_columns"),
    report("list_spatial_columns"),
    report("list_partitioned_tables"),
    report("list_tables_with_triggers"),
    report("list_schemas_with_events"),
    report("list_schemas_with_views"),
    report("list_routines_with_root_definer"),
    report("count_audit_log"),
    report("diff_tables"),
    report("diff_columns"),
    report("diff_indexes"),
    report("diff_foreign_keys"),
    report("list_collations"),
    report("list_charsets"),
    report("list_compressed_tables"),
    report("list_invisible_columns"),
    report("list_sequences_db"),
    report("list_meaningful_diffs"),
    report("assess_data_loss_risk"),
    report("compare_table_row_counts"),
    report("list_added_tables"),
    report("list_removed_tables"),
    report("list_changed_tables"),
    report("list_added_columns"),
    report("list_removed_columns"),
    report("list_full_table_scans"),
    report("list_filesort_queries"),
    report("list_temp_table_queries"),
    report("list_redundant_indexes"),

    // Health, dependency and performance reports
    report("list_tables_without_pk"),
    report("list_tables_utf8mb3"),
    report("list_tables_myisam"),
    report("list_unused_indexes"),
    report("list_fk_without_index"),
    report("list_table_sizes"),
    report("explain_query_json"),
    report("analyze_query_json"),
    report("list_large_tables"),
    report("list_tables_with_blob"),
    report("list_tables_special_chars"),
    report("list_tables_zero_date"),
    report("list_tables_without_index"),
    report("list_slow_queries"),
    report("list_index_usage"),
    report("get_replication_status"),
    report("get_innodb_status"),
    report("list_table_fragmentation"),
    {"generate_update_statements", async, dv::commands::handle_generate_update_statements},
    report("list_tables_with_generated_cols"),
    report("list_tables_with_invisible_cols"),
    report("list_system_versioned_tables"),
    report("list_sequences_health"),
    report("list_tables_with_check_constraints"),
    report("list_tables_with_foreign_keys"),
    report("list_tables_with_auto_increment"),
    report("list_columns_without_defaults"),
    report("list_tables_with_timestamps"),
    report("list_duplicate_indexes"),
    report("check_fk_integrity"),
    report("list_collation_mismatches"),
    report("list_table_comments"),
    report("list_routines_health"),
    report("get_database_size_mb"),
    report("get_active_connection_count"),
    report("get_table_row_estimates"),
    report("get_index_size_report"),
    report("get_engine_distribution"),
    report("list_foreign_keys"),
    report("list_indexes"),
    report("list_columns"),
    report("list_view_definitions"),
    report("list_routine_definitions"),
    report("list_view_dependencies"),
    report("list_trigger_dependencies"),
    report("list_routine_dependencies"),
    report("list_event_dependencies"),
    report("list_table_dependencies"),
    report("list_blocking_sessions"),
    report("list_lock_waits"),
    report("list_active_transactions"),
    report("list_table_locks"),
    report("list_metadata_locks"),
    report("list_top_queries_by_time"),
    report("list_top_queries_by_rows"),
    report("list_empty_tables"),
    report("list_tables_without_comments"),
    report("list_columns_without_comments"),
    report("list_tables_with_self_reference"),
    report("list_tables_with_composite_fk"),
    report("list_tables_with_multiple_fk"),
    report("list_tables_by_prefix"),
};

// Taken from the rows themselves, so the sorted copy and the loops below follow the table without
// a second number to maintain. The literal in the assertion below is a check on this value, not
// its source.
constexpr std::size_t kCount = std::size(kCommands);

// Puts names of equal length next to each other, which is what lets find_command scan one slice
// instead of the whole table. Of two different names exactly one comes first, so this is the
// strict order std::sort requires, and the result does not depend on how the rows above are
// arranged.
constexpr bool by_length_then_name(const CommandEntry& a, const CommandEntry& b) {
  // Length decides before spelling: "ping" with 4 bytes comes before "greet" with 5, although g
  // precedes p in the alphabet. first_of_each_length relies on the lengths never decreasing.
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  // Reached only for equal lengths, and compares byte by byte: "connect" comes before "execute".
  // In ASCII the underscore lies after the digits and before the lower-case letters.
  return a.name < b.name;
}

// Evaluated during compilation, because its result initialises a constexpr array. Nothing is
// sorted at start-up, and the table is already complete if another static initialiser looks a
// command up.
constexpr std::array<CommandEntry, kCount> sorted_table() {
  // The empty entries, with null handlers, are placeholders. The array has exactly kCount slots,
  // so the copy overwrites each of them and no null handler reaches the table.
  std::array<CommandEntry, kCount> out{};
  std::copy(std::begin(kCommands), std::end(kCommands), out.begin());
  // std::sort may reorder equal elements, but two entries compare equal only when their names are
  // the same, and names_unique() stops the build in that case.
  std::sort(out.begin(), out.end(), by_length_then_name);
  return out;
}

// This is the copy that command_table() and find_command() hand out. It is constant and lives as
// long as the program, so pointers into it stay valid and worker threads can read it without a
// lock.
constexpr std::array<CommandEntry, kCount> kByLength = sorted_table();

// kFirst[n] .. kFirst[n + 1] are the entries whose names have n bytes.
constexpr std::array<std::uint16_t, kLongestCommandName + 2> first_of_each_length() {
  // There is a slot for each length from 0 to kLongestCommandName and one more as the end mark of
  // the longest names. With a longest name of 36 bytes that makes 38 slots, numbered 0 to 37.
  std::array<std::uint16_t, kLongestCommandName + 2> first{};
  // Not reset between lengths: the entries are sorted by length, so the first name of n + 1 bytes
  // cannot lie before the first name of n bytes. One pass over the table fills every slot.
  std::size_t i = 0;
  // Runs one past the longest length. At 37 no name is long enough, so the inner loop moves i to
  // kCount, and that slot closes the range of the 36-byte names.
  for (std::size_t n = 0; n <= kLongestCommandName + 1; ++n) {
    while (i < kCount && kByLength[i].name.size() < n) ++i;
    // Stores the position of the first name with at least n bytes. When no name has exactly n
    // bytes, this slot and the next hold the same position, which makes an empty range. The cast
    // loses nothing while kCount fits in 16 bits, and 306 does.
    first[n] = static_cast<std::uint16_t>(i);
  }
  // The first values from the current rows: slots 0 to 4 hold 0, as "ping" is the shortest name.
  // Slot 5 holds 1 for "greet", and slots 6 and 7 both hold 2, since no name has 6 bytes. Slot 8
  // holds 4, after "connect" and "execute".
  return first;
}

// Depends on kByLength being sorted already. It is built from that array during compilation, so
// the two cannot drift apart when rows are added or removed.
constexpr auto kFirst = first_of_each_length();

// Checks what the lookup takes for granted about the names. It is used in a static_assert, so a
// row that breaks a rule fails the build instead of becoming a command that cannot be called.
constexpr bool names_well_formed() {
  for (const CommandEntry& e : kByLength) {
    // find_command turns away other lengths before it looks at the table, so a name outside these
    // limits would be listed but never found. A longer command name therefore needs
    // kLongestCommandName raised, which also enlarges kFirst. An empty name fails here as well.
    if (e.name.size() < kShortestCommandName || e.name.size() > kLongestCommandName) return false;
    for (char c : e.name) {
      // Lower-case ASCII letters, digits and underscores only. As lookups are case-sensitive, this
      // means that a request with a capital letter in its name matches no command. Bytes outside
      // ASCII fail all three tests, whether char is signed or not.
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return false;
    }
  }
  return true;
}

// Comparing neighbours is enough because the table is sorted: two equal names have the same length
// and the same bytes, so nothing can stand between them. On the unsorted rows this test would miss
// duplicates that are apart.
constexpr bool names_unique() {
  // Starts at 1 because each step looks back at the entry before it. A table of one entry would
  // pass without a comparison.
  for (std::size_t i = 1; i < kCount; ++i) {
    // With a duplicate, find_command would return whichever entry came first after sorting, and
    // the other handler would never run.
    if (kByLength[i - 1].name == kByLength[i].name) return false;
  }
  return true;
}

// Counts the rows by their declared kind, which is not the number of commands that run on the
// calling thread: the sync rows that dispatch.cpp also lists in kOffLoop are included, although
// they run on workers.
constexpr std::size_t count_sync() {
  std::size_t n = 0;
  // Reads the rows as written; the sorted copy holds the same entries and would give the same
  // total.
  for (const CommandEntry& e : kCommands) n += e.kind == sync ? 1 : 0;
  return n;
}

// A row lost or added by accident, in a merge for instance, stops the build here. A deliberate
// change to the table has to change this number too.
static_assert(kCount == 306);
// Guards the split between the kinds, which leaves 194 async rows. Turning one sync row into an
// async one keeps kCount at 306 but makes this 111, so a changed kind does not pass unnoticed.
static_assert(count_sync() == 112);
// find_command depends on this: the length limits keep every entry within the slots of kFirst.
static_assert(names_well_formed());
// Makes a name lead to one handler only, and makes the sorted order the same for any order of the
// rows.
static_assert(names_unique());

}  // namespace

// The span refers to the static array, so callers may keep it. Its entries come in lookup order,
// "ping" and then "greet" at the front, not in the groups of the rows above.
std::span<const CommandEntry> command_table() { return kByLength; }

// Picks the slice of names with the right length from kFirst and compares only those. The pointer
// it returns leads into kByLength, so the caller does not own it and it does not expire. NAME need
// only live for the call.
const CommandEntry* find_command(std::string_view name) noexcept {
  // Counts bytes, as the table does, so no conversion is needed to use it as an index into kFirst.
  const std::size_t n = name.size();
  // Must come before the indexing: the name is the caller's and can have any length, while kFirst
  // ends at slot 37. The upper limit allows n = 36 at most, so n + 1 below is still a valid slot.
  // An empty name also leaves here.
  if (n < kShortestCommandName || n > kLongestCommandName) return nullptr;
  // For "connect" n is 7, so the loop covers positions 2 and 3. For a name of 6 bytes both bounds
  // are 2 and the body does not run.
  for (std::size_t i = kFirst[n]; i < kFirst[n + 1]; ++i) {
    // The lengths already agree, so this comes down to comparing the bytes. The first match is the
    // only one, since names are unique.
    if (kByLength[i].name == name) return &kByLength[i];
  }
  // Reached when the length is in range but no name matches, as with "Ping". dispatch_command
  // turns this null into false, leaving the request with its caller, and runs_on_loop answers
  // false for it too.
  return nullptr;
}

}  // namespace dv::app
