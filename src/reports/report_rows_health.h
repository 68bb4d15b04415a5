// Health, column, key, dependency, lock, statistics, size, status and plan
// reports: rows of the one report table (report_table.h joins them).
#pragma once

#include "reports/report_row.h"

namespace dv::reports {

// Members are positional: command, keys, runs, shape, limit default, gate. A row that ends after
// its runs takes TextList, and a gated row must write out the shape and the 0 before its gate.
// Rows with a database key also name it after the SQL as the database to select. That matters in
// list_metadata_locks, whose text never places the key: row_errors counts it as used only through
// that selection. Handle-only rows give "" there. The third text in analyze_query_json is the one
// text_for returns on MariaDB; elsewhere it is empty and the first text serves both servers.
inline constexpr ReportRow kHealthReports[] = {
    // Table health.
    {"list_tables_without_pk", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables t WHERE t.table_schema = '{l:database}' AND "
        "t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.table_constraints c "
        "WHERE c.table_schema=t.table_schema AND c.table_name=t.table_name AND c.constraint_type='PRIMARY "
        "KEY')", "database"}}}},
    {"list_tables_without_index", {{keys::handle, keys::database}},
     {{{"SELECT t.table_name FROM information_schema.tables t WHERE t.table_schema='{l:database}' AND "
        "t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.statistics s WHERE "
        "s.table_schema=t.table_schema AND s.table_name=t.table_name)", "database"}}}},
    {"list_tables_myisam", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "engine='MyISAM'", "database"}}}},
    {"list_tables_utf8mb3", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_collation LIKE 'utf8mb3%'", "database"}}}},
    {"list_collation_mismatches", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_collation LIKE 'utf8mb3%'", "database"}}}},
    {"list_large_tables", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND table_rows > "
        "1000000", "database"}}}},
    {"list_empty_tables", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='BASE TABLE' AND table_rows=0", "database"}}}},
    {"list_tables_special_chars", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND (table_name "
        "REGEXP '[^a-zA-Z0-9_]' )", "database"}}}},
    {"list_tables_without_comments", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "(table_comment IS NULL OR table_comment='')", "database"}}}},
    {"check_fk_integrity", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='BASE TABLE'", "database"}}}},
    // A sequence's engine is the one it was made with; its type says what it is.
    {"list_sequences_health", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='SEQUENCE'", "database"}}}},
    {"list_system_versioned_tables", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "(table_type='SYSTEM VERSIONED')", "database"}}}},

    // Column properties.
    {"list_columns_without_comments", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND (column_comment IS NULL OR column_comment='')", "database"}}}},
    {"list_columns_without_defaults", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND is_nullable='NO' AND column_default IS NULL AND extra NOT LIKE "
        "'%auto_increment%'", "database"}}}},
    {"list_tables_with_timestamps", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "data_type='timestamp'", "database"}}}},
    {"list_tables_zero_date", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "data_type IN ('date','datetime','timestamp')", "database"}}}},
    {"list_tables_with_blob", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "data_type IN ('blob','text','mediumblob','mediumtext','longblob','longtext')", "database"}}}},
    {"list_tables_with_auto_increment", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND extra LIKE "
        "'%auto_increment%'", "database"}}}},
    {"list_tables_with_invisible_cols", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "(extra LIKE '%INVISIBLE%')", "database"}}}},
    {"list_tables_with_generated_cols", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "(generation_expression IS NOT NULL AND generation_expression <> '')", "database"}}}},

    // Keys and indexes.
    {"list_tables_with_multiple_fk", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "referenced_table_name IS NOT NULL GROUP BY table_name HAVING COUNT(DISTINCT constraint_name) > 1", "database"}}}},
    {"list_tables_with_composite_fk", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "referenced_table_name IS NOT NULL GROUP BY table_name, constraint_name HAVING COUNT(*) > 1", "database"}}}},
    {"list_tables_with_self_reference", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:database}' AND table_name = referenced_table_name", "database"}}}},
    {"list_tables_with_foreign_keys", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:database}' AND referenced_table_name IS NOT NULL", "database"}}}},
    {"list_fk_without_index", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:database}' AND referenced_table_name IS NOT NULL", "database"}}}},
    {"list_foreign_keys", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage "
        "WHERE table_schema='{l:database}' AND referenced_table_name IS NOT NULL", "database"}}}},
    {"list_tables_with_check_constraints", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.check_constraints WHERE "
        "constraint_schema='{l:database}'", "database"}}}},
    {"list_indexes", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='{l:database}'", "database"}}}},
    {"list_index_usage", {{keys::handle, keys::database}},
     {{{"SELECT index_name FROM information_schema.statistics WHERE table_schema='{l:database}' GROUP BY "
        "index_name", "database"}}}},
    {"list_duplicate_indexes", {{keys::handle, keys::database}},
     {{{"SELECT index_name FROM information_schema.statistics WHERE table_schema='{l:database}' GROUP BY "
        "index_name HAVING COUNT(*) > 1", "database"}}}},

    // Dependencies and definitions.
    {"list_table_dependencies", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage "
        "WHERE table_schema='{l:database}' AND referenced_table_name IS NOT NULL", "database"}}}},
    {"list_event_dependencies", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(event_name, ' -> ', event_definition) FROM information_schema.events WHERE "
        "event_schema='{l:database}'", "database"}}}},
    {"list_routine_dependencies", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(routine_name, ' -> ', routine_type) FROM information_schema.routines WHERE "
        "routine_schema='{l:database}'", "database"}}}},
    {"list_trigger_dependencies", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(trigger_name, ' -> ', event_object_table) FROM information_schema.triggers WHERE "
        "trigger_schema='{l:database}'", "database"}}}},
    {"list_view_dependencies", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, ' -> ', view_definition) FROM information_schema.views WHERE "
        "table_schema='{l:database}'", "database"}}}},
    {"list_routine_definitions", {{keys::handle, keys::database}},
     {{{"SELECT routine_name, routine_definition FROM information_schema.routines WHERE "
        "routine_schema='{l:database}'", "database"}}}, Shape::TextPairList},
    {"list_view_definitions", {{keys::handle, keys::database}},
     {{{"SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='{l:database}'", "database"}}}, Shape::TextPairList},
    {"list_columns", {{keys::handle, keys::database, keys::table}},
     {{{"SELECT column_name FROM information_schema.columns WHERE table_schema='{l:database}' AND "
        "table_name='{l:table}'", "database"}}}},
    {"list_routines_health", {{keys::handle, keys::database}},
     {{{"SELECT routine_name FROM information_schema.routines WHERE routine_schema='{l:database}'", "database"}}}},
    {"list_table_comments", {{keys::handle, keys::database}},
     {{{"SELECT table_name, table_comment FROM information_schema.tables WHERE table_schema='{l:database}' "
        "AND table_comment <> ''", "database"}}}, Shape::TextPairList},

    // Locks and transactions, server-wide. Transaction ids are BIGINT UNSIGNED: an Int cell, listed by its
    // digits.
    {"list_metadata_locks", {{keys::handle, keys::database}},
     {{{"SELECT object_name FROM performance_schema.metadata_locks WHERE lock_status='PENDING'", "database"}}}, Shape::TextList, 0, Gate::MetadataLocks},
    {"list_table_locks", {{keys::handle, keys::database}},
     {{{"SHOW OPEN TABLES WHERE In_use > 0", "database"}}}},
    {"list_active_transactions", {{keys::handle, keys::database}},
     {{{"SELECT trx_id FROM information_schema.innodb_trx", "database"}}}, Shape::DigitsOrTextList},
    {"list_lock_waits", {{keys::handle, keys::database}},
     {{{"SELECT requesting_trx_id FROM information_schema.innodb_lock_waits", "database"}}}, Shape::DigitsOrTextList},
    {"list_blocking_sessions", {{keys::handle, keys::database}},
     {{{"SELECT blocking_trx_id FROM information_schema.innodb_lock_waits", "database"}}}, Shape::DigitsOrTextList},

    // Statement statistics.
    {"list_long_running_queries", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE avg_timer_wait "
        "> 1000000000 ORDER BY avg_timer_wait DESC LIMIT 20", "database"}}}, Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_top_queries_by_rows", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY "
        "sum_rows_examined DESC LIMIT 20", "database"}}}, Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_top_queries_by_time", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY "
        "sum_timer_wait DESC LIMIT 20", "database"}}}, Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_slow_queries", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY "
        "avg_timer_wait DESC LIMIT 20", "database"}}}, Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_unused_indexes", {{keys::handle, keys::database}},
     {{{"SELECT object_name FROM performance_schema.table_io_waits_summary_by_index_usage WHERE "
        "object_schema='{l:database}' AND index_name IS NOT NULL AND count_star=0", "database"}}}, Shape::TextList, 0, Gate::PerformanceSchema},

    // Sizes and distributions. A SUM arrives as DECIMAL text: counts read digits too.
    {"get_engine_distribution", {{keys::handle, keys::database}},
     {{{"SELECT engine, COUNT(*) FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='BASE TABLE' GROUP BY engine", "database"}}}, Shape::GroupCountList},
    {"get_index_size_report", {{keys::handle, keys::database}},
     {{{"SELECT index_name, SUM(stat_value * @@innodb_page_size) FROM mysql.innodb_index_stats WHERE "
        "database_name='{l:database}' AND stat_name='size' GROUP BY index_name", "database"}}}, Shape::NameCountList},
    {"get_table_row_estimates", {{keys::handle, keys::database}},
     {{{"SELECT table_name, table_rows FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='BASE TABLE'", "database"}}}, Shape::NameCountList},
    {"get_database_size_mb", {{keys::handle, keys::database}},
     {{{"SELECT COALESCE(SUM(data_length + index_length), 0) / 1024 / 1024 FROM information_schema.tables "
        "WHERE table_schema='{l:database}'", "database"}}}, Shape::SingleNumber},
    {"list_table_fragmentation", {{keys::handle, keys::database}},
     {{{"SELECT table_name, data_free FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "data_free > 0", "database"}}}, Shape::NameCountList},
    {"list_table_sizes", {{keys::handle, keys::database}},
     {{{"SELECT table_name, (data_length + index_length) AS size_bytes FROM information_schema.tables WHERE "
        "table_schema='{l:database}' AND table_type='BASE TABLE' ORDER BY size_bytes DESC", "database"}}}, Shape::NameCountList},

    // Server status (no database) and plans of the user's statement.
    {"get_active_connection_count", {{keys::handle}},
     {{{"SELECT COUNT(*) FROM information_schema.processlist", ""}}}, Shape::SingleInteger},
    {"get_innodb_status", {{keys::handle}},
     {{{"SHOW ENGINE INNODB STATUS", ""}}}, Shape::StatusText},
    {"get_replication_status", {{keys::handle}},
     {{{"SHOW SLAVE STATUS", ""}}}, Shape::TextCellList},
    {"explain_query_json", {{keys::handle, keys::database, keys::sql}},
     {{{"EXPLAIN FORMAT=JSON {f:sql}", "database"}}}, Shape::FirstTextOrEmpty},
    // MariaDB's ANALYZE runs the statement: read-only, so a write is refused (1792).
    {"analyze_query_json", {{keys::handle, keys::database, keys::sql}},
     {{{"ANALYZE FORMAT=JSON {f:sql}", "database", "SET STATEMENT tx_read_only=1 FOR ANALYZE FORMAT=JSON {f:sql}"}}}, Shape::FirstTextOrEmpty},
};

}  // namespace dv::reports
