list_removed_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new')
list_removed_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new')
diff_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new')
diff_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new')
list_added_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old')
list_added_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop_new' AND table_name NOT IN (SELECT table_name FROM information_schema.tables WHERE table_schema='shop_old')
list_removed_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
list_removed_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
diff_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
diff_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
list_added_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old')
list_added_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new' AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_old')
list_changed_tables	MySQL	SELECT t1.table_name FROM information_schema.tables t1 JOIN information_schema.tables t2 ON t1.table_name=t2.table_name WHERE t1.table_schema='shop_old' AND t2.table_schema='shop_new' AND (t1.table_rows <> t2.table_rows)
list_changed_tables	MariaDB	SELECT t1.table_name FROM information_schema.tables t1 JOIN information_schema.tables t2 ON t1.table_name=t2.table_name WHERE t1.table_schema='shop_old' AND t2.table_schema='shop_new' AND (t1.table_rows <> t2.table_rows)
list_meaningful_diffs	MySQL	SELECT CONCAT(table_name, '.', column_name, ': ', column_default) FROM information_schema.columns WHERE table_schema='shop_old' AND column_default IS NOT NULL AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
list_meaningful_diffs	MariaDB	SELECT CONCAT(table_name, '.', column_name, ': ', column_default) FROM information_schema.columns WHERE table_schema='shop_old' AND column_default IS NOT NULL AND CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop_new')
diff_foreign_keys	MySQL	SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE table_schema='shop_old' AND referenced_table_name IS NOT NULL AND CONCAT(table_name, '.', constraint_name) NOT IN (SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE table_schema='shop_new' AND referenced_table_name IS NOT NULL)
diff_foreign_keys	MariaDB	SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE table_schema='shop_old' AND referenced_table_name IS NOT NULL AND CONCAT(table_name, '.', constraint_name) NOT IN (SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE table_schema='shop_new' AND referenced_table_name IS NOT NULL)
diff_indexes	MySQL	SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop_old' AND index_name NOT IN (SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop_new')
diff_indexes	MariaDB	SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop_old' AND index_name NOT IN (SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop_new')
compare_table_row_counts	MySQL	SELECT COUNT(*) FROM `shop_old`.`orders`
compare_table_row_counts	MySQL	SELECT COUNT(*) FROM `shop_new`.`orders`
compare_table_row_counts	MariaDB	SELECT COUNT(*) FROM `shop_old`.`orders`
compare_table_row_counts	MariaDB	SELECT COUNT(*) FROM `shop_new`.`orders`
list_redundant_indexes	MySQL	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name HAVING COUNT(DISTINCT column_name) = 1
list_redundant_indexes	MariaDB	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name HAVING COUNT(DISTINCT column_name) = 1
assess_data_loss_risk	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_rows > 100000
assess_data_loss_risk	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_rows > 100000
list_sequences_db	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='SEQUENCE'
list_sequences_db	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='SEQUENCE'
list_invisible_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND extra LIKE '%INVISIBLE%'
list_invisible_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND extra LIKE '%INVISIBLE%'
list_compressed_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND create_options LIKE '%COMPRESSED%'
list_compressed_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND create_options LIKE '%COMPRESSED%'
list_temp_table_queries	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%GROUP BY%' ORDER BY sum_created_tmp_tables DESC LIMIT 20
list_temp_table_queries	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%GROUP BY%' ORDER BY sum_created_tmp_tables DESC LIMIT 20
list_filesort_queries	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%ORDER BY%' ORDER BY sum_timer_wait DESC LIMIT 20
list_filesort_queries	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%ORDER BY%' ORDER BY sum_timer_wait DESC LIMIT 20
list_full_table_scans	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%SELECT%' ORDER BY sum_rows_examined DESC LIMIT 20
list_full_table_scans	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%SELECT%' ORDER BY sum_rows_examined DESC LIMIT 20
list_charsets	MySQL	SHOW CHARACTER SET
list_charsets	MariaDB	SHOW CHARACTER SET
list_collations	MySQL	SHOW COLLATION
list_collations	MariaDB	SHOW COLLATION
count_audit_log	MySQL	SELECT COUNT(*) FROM `shop`.`_audit_log`
count_audit_log	MariaDB	SELECT COUNT(*) FROM `shop`.`_audit_log`
list_routines_with_root_definer	MySQL	SELECT routine_name FROM information_schema.routines WHERE routine_schema='shop' AND definer LIKE 'root@%'
list_routines_with_root_definer	MariaDB	SELECT routine_name FROM information_schema.routines WHERE routine_schema='shop' AND definer LIKE 'root@%'
list_schemas_with_views	MySQL	SELECT DISTINCT table_schema FROM information_schema.views WHERE table_schema='shop'
list_schemas_with_views	MariaDB	SELECT DISTINCT table_schema FROM information_schema.views WHERE table_schema='shop'
list_schemas_with_events	MySQL	SELECT DISTINCT event_schema FROM information_schema.events WHERE event_schema='shop'
list_schemas_with_events	MariaDB	SELECT DISTINCT event_schema FROM information_schema.events WHERE event_schema='shop'
list_tables_with_triggers	MySQL	SELECT DISTINCT event_object_table FROM information_schema.triggers WHERE trigger_schema='shop'
list_tables_with_triggers	MariaDB	SELECT DISTINCT event_object_table FROM information_schema.triggers WHERE trigger_schema='shop'
list_partitioned_tables	MySQL	SELECT DISTINCT table_name FROM information_schema.partitions WHERE table_schema='shop' AND partition_name IS NOT NULL
list_partitioned_tables	MariaDB	SELECT DISTINCT table_name FROM information_schema.partitions WHERE table_schema='shop' AND partition_name IS NOT NULL
list_table_modules	MySQL	SELECT DISTINCT SUBSTRING_INDEX(table_name, '_', 1) FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
list_table_modules	MariaDB	SELECT DISTINCT SUBSTRING_INDEX(table_name, '_', 1) FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
list_tables_by_prefix	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_name LIKE 'ord%'
list_tables_by_prefix	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_name LIKE 'ord%'
list_spatial_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('geometry','point','linestring','polygon','multipoint','multilinestring','multipolygon','geometrycollection')
list_spatial_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('geometry','point','linestring','polygon','multipoint','multilinestring','multipolygon','geometrycollection')
list_json_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type='json'
list_json_columns	MariaDB	SELECT CONCAT(c.table_name, '.', c.column_name) FROM information_schema.columns c WHERE c.table_schema='shop' AND (c.data_type='json' OR (c.data_type='longtext' AND EXISTS (SELECT 1 FROM information_schema.check_constraints k WHERE k.constraint_schema=c.table_schema AND k.table_name=c.table_name AND k.check_clause=CONCAT('json_valid(`', REPLACE(c.column_name, '`', '``'), '`)'))))
list_text_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('text','mediumtext','longtext','tinytext')
list_text_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('text','mediumtext','longtext','tinytext')
list_blob_columns	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('blob','mediumblob','longblob','tinyblob')
list_blob_columns	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('blob','mediumblob','longblob','tinyblob')
introspect_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
introspect_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
introspect_columns	MySQL	SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_schema='shop' AND table_name='orders'
introspect_columns	MariaDB	SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_schema='shop' AND table_name='orders'
introspect_foreign_keys	MySQL	SELECT table_name, column_name, referenced_table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
introspect_foreign_keys	MariaDB	SELECT table_name, column_name, referenced_table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
introspect_indexes	MySQL	SELECT table_name, index_name FROM information_schema.statistics WHERE table_schema='shop'
introspect_indexes	MariaDB	SELECT table_name, index_name FROM information_schema.statistics WHERE table_schema='shop'
introspect_views	MySQL	SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='shop'
introspect_views	MariaDB	SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='shop'
list_pk_columns	MySQL	SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND constraint_name='PRIMARY'
list_pk_columns	MariaDB	SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND constraint_name='PRIMARY'
list_fk_columns	MySQL	SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND referenced_table_name IS NOT NULL
list_fk_columns	MariaDB	SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND referenced_table_name IS NOT NULL
list_dependent_tables	MySQL	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name='orders'
list_dependent_tables	MariaDB	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name='orders'
get_fk_target_table	MySQL	SELECT referenced_table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND column_name='customer_id' AND referenced_table_name IS NOT NULL
get_fk_target_table	MariaDB	SELECT referenced_table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name='orders' AND column_name='customer_id' AND referenced_table_name IS NOT NULL
get_table_preview	MySQL	SELECT * FROM `orders` LIMIT 50
get_table_preview	MariaDB	SELECT * FROM `orders` LIMIT 50
list_tables_without_pk	MySQL	SELECT table_name FROM information_schema.tables t WHERE t.table_schema = 'shop' AND t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.table_constraints c WHERE c.table_schema=t.table_schema AND c.table_name=t.table_name AND c.constraint_type='PRIMARY KEY')
list_tables_without_pk	MariaDB	SELECT table_name FROM information_schema.tables t WHERE t.table_schema = 'shop' AND t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.table_constraints c WHERE c.table_schema=t.table_schema AND c.table_name=t.table_name AND c.constraint_type='PRIMARY KEY')
list_tables_without_index	MySQL	SELECT t.table_name FROM information_schema.tables t WHERE t.table_schema='shop' AND t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.statistics s WHERE s.table_schema=t.table_schema AND s.table_name=t.table_name)
list_tables_without_index	MariaDB	SELECT t.table_name FROM information_schema.tables t WHERE t.table_schema='shop' AND t.table_type='BASE TABLE' AND NOT EXISTS (SELECT 1 FROM information_schema.statistics s WHERE s.table_schema=t.table_schema AND s.table_name=t.table_name)
list_tables_myisam	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND engine='MyISAM'
list_tables_myisam	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND engine='MyISAM'
list_tables_utf8mb3	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_collation LIKE 'utf8mb3%'
list_tables_utf8mb3	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_collation LIKE 'utf8mb3%'
list_collation_mismatches	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_collation LIKE 'utf8mb3%'
list_collation_mismatches	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_collation LIKE 'utf8mb3%'
list_large_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_rows > 1000000
list_large_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_rows > 1000000
list_empty_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' AND table_rows=0
list_empty_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' AND table_rows=0
list_tables_special_chars	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_name REGEXP '[^a-zA-Z0-9_]' )
list_tables_special_chars	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_name REGEXP '[^a-zA-Z0-9_]' )
list_tables_without_comments	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_comment IS NULL OR table_comment='')
list_tables_without_comments	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_comment IS NULL OR table_comment='')
check_fk_integrity	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
check_fk_integrity	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
list_sequences_health	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='SEQUENCE'
list_sequences_health	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND table_type='SEQUENCE'
list_system_versioned_tables	MySQL	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_type='SYSTEM VERSIONED')
list_system_versioned_tables	MariaDB	SELECT table_name FROM information_schema.tables WHERE table_schema='shop' AND (table_type='SYSTEM VERSIONED')
list_columns_without_comments	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND (column_comment IS NULL OR column_comment='')
list_columns_without_comments	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND (column_comment IS NULL OR column_comment='')
list_columns_without_defaults	MySQL	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND is_nullable='NO' AND column_default IS NULL AND extra NOT LIKE '%auto_increment%'
list_columns_without_defaults	MariaDB	SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND is_nullable='NO' AND column_default IS NULL AND extra NOT LIKE '%auto_increment%'
list_tables_with_timestamps	MySQL	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type='timestamp'
list_tables_with_timestamps	MariaDB	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type='timestamp'
list_tables_zero_date	MySQL	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('date','datetime','timestamp')
list_tables_zero_date	MariaDB	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('date','datetime','timestamp')
list_tables_with_blob	MySQL	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('blob','text','mediumblob','mediumtext','longblob','longtext')
list_tables_with_blob	MariaDB	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND data_type IN ('blob','text','mediumblob','mediumtext','longblob','longtext')
list_tables_with_auto_increment	MySQL	SELECT table_name FROM information_schema.columns WHERE table_schema='shop' AND extra LIKE '%auto_increment%'
list_tables_with_auto_increment	MariaDB	SELECT table_name FROM information_schema.columns WHERE table_schema='shop' AND extra LIKE '%auto_increment%'
list_tables_with_invisible_cols	MySQL	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND (extra LIKE '%INVISIBLE%')
list_tables_with_invisible_cols	MariaDB	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND (extra LIKE '%INVISIBLE%')
list_tables_with_generated_cols	MySQL	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND (generation_expression IS NOT NULL AND generation_expression <> '')
list_tables_with_generated_cols	MariaDB	SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema='shop' AND (generation_expression IS NOT NULL AND generation_expression <> '')
list_tables_with_multiple_fk	MySQL	SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL GROUP BY table_name HAVING COUNT(DISTINCT constraint_name) > 1
list_tables_with_multiple_fk	MariaDB	SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL GROUP BY table_name HAVING COUNT(DISTINCT constraint_name) > 1
list_tables_with_composite_fk	MySQL	SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL GROUP BY table_name, constraint_name HAVING COUNT(*) > 1
list_tables_with_composite_fk	MariaDB	SELECT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL GROUP BY table_name, constraint_name HAVING COUNT(*) > 1
list_tables_with_self_reference	MySQL	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name = referenced_table_name
list_tables_with_self_reference	MariaDB	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND table_name = referenced_table_name
list_tables_with_foreign_keys	MySQL	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_tables_with_foreign_keys	MariaDB	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_fk_without_index	MySQL	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_fk_without_index	MariaDB	SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_foreign_keys	MySQL	SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_foreign_keys	MariaDB	SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_tables_with_check_constraints	MySQL	SELECT DISTINCT table_name FROM information_schema.check_constraints WHERE constraint_schema='shop'
list_tables_with_check_constraints	MariaDB	SELECT DISTINCT table_name FROM information_schema.check_constraints WHERE constraint_schema='shop'
list_indexes	MySQL	SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop'
list_indexes	MariaDB	SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='shop'
list_index_usage	MySQL	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name
list_index_usage	MariaDB	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name
list_duplicate_indexes	MySQL	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name HAVING COUNT(*) > 1
list_duplicate_indexes	MariaDB	SELECT index_name FROM information_schema.statistics WHERE table_schema='shop' GROUP BY index_name HAVING COUNT(*) > 1
list_table_dependencies	MySQL	SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_table_dependencies	MariaDB	SELECT CONCAT(table_name, ' -> ', referenced_table_name) FROM information_schema.key_column_usage WHERE table_schema='shop' AND referenced_table_name IS NOT NULL
list_event_dependencies	MySQL	SELECT CONCAT(event_name, ' -> ', event_definition) FROM information_schema.events WHERE event_schema='shop'
list_event_dependencies	MariaDB	SELECT CONCAT(event_name, ' -> ', event_definition) FROM information_schema.events WHERE event_schema='shop'
list_routine_dependencies	MySQL	SELECT CONCAT(routine_name, ' -> ', routine_type) FROM information_schema.routines WHERE routine_schema='shop'
list_routine_dependencies	MariaDB	SELECT CONCAT(routine_name, ' -> ', routine_type) FROM information_schema.routines WHERE routine_schema='shop'
list_trigger_dependencies	MySQL	SELECT CONCAT(trigger_name, ' -> ', event_object_table) FROM information_schema.triggers WHERE trigger_schema='shop'
list_trigger_dependencies	MariaDB	SELECT CONCAT(trigger_name, ' -> ', event_object_table) FROM information_schema.triggers WHERE trigger_schema='shop'
list_view_dependencies	MySQL	SELECT CONCAT(table_name, ' -> ', view_definition) FROM information_schema.views WHERE table_schema='shop'
list_view_dependencies	MariaDB	SELECT CONCAT(table_name, ' -> ', view_definition) FROM information_schema.views WHERE table_schema='shop'
list_routine_definitions	MySQL	SELECT routine_name, routine_definition FROM information_schema.routines WHERE routine_schema='shop'
list_routine_definitions	MariaDB	SELECT routine_name, routine_definition FROM information_schema.routines WHERE routine_schema='shop'
list_view_definitions	MySQL	SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='shop'
list_view_definitions	MariaDB	SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='shop'
list_columns	MySQL	SELECT column_name FROM information_schema.columns WHERE table_schema='shop' AND table_name='orders'
list_columns	MariaDB	SELECT column_name FROM information_schema.columns WHERE table_schema='shop' AND table_name='orders'
list_routines_health	MySQL	SELECT routine_name FROM information_schema.routines WHERE routine_schema='shop'
list_routines_health	MariaDB	SELECT routine_name FROM information_schema.routines WHERE routine_schema='shop'
list_table_comments	MySQL	SELECT table_name, table_comment FROM information_schema.tables WHERE table_schema='shop' AND table_comment <> ''
list_table_comments	MariaDB	SELECT table_name, table_comment FROM information_schema.tables WHERE table_schema='shop' AND table_comment <> ''
list_metadata_locks	MySQL	SELECT object_name FROM performance_schema.metadata_locks WHERE lock_status='PENDING'
list_metadata_locks	MariaDB	SELECT object_name FROM performance_schema.metadata_locks WHERE lock_status='PENDING'
list_table_locks	MySQL	SHOW OPEN TABLES WHERE In_use > 0
list_table_locks	MariaDB	SHOW OPEN TABLES WHERE In_use > 0
list_active_transactions	MySQL	SELECT trx_id FROM information_schema.innodb_trx
list_active_transactions	MariaDB	SELECT trx_id FROM information_schema.innodb_trx
list_lock_waits	MySQL	SELECT requesting_trx_id FROM information_schema.innodb_lock_waits
list_lock_waits	MariaDB	SELECT requesting_trx_id FROM information_schema.innodb_lock_waits
list_blocking_sessions	MySQL	SELECT blocking_trx_id FROM information_schema.innodb_lock_waits
list_blocking_sessions	MariaDB	SELECT blocking_trx_id FROM information_schema.innodb_lock_waits
list_long_running_queries	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE avg_timer_wait > 1000000000 ORDER BY avg_timer_wait DESC LIMIT 20
list_long_running_queries	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE avg_timer_wait > 1000000000 ORDER BY avg_timer_wait DESC LIMIT 20
list_top_queries_by_rows	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY sum_rows_examined DESC LIMIT 20
list_top_queries_by_rows	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY sum_rows_examined DESC LIMIT 20
list_top_queries_by_time	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY sum_timer_wait DESC LIMIT 20
list_top_queries_by_time	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY sum_timer_wait DESC LIMIT 20
list_slow_queries	MySQL	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY avg_timer_wait DESC LIMIT 20
list_slow_queries	MariaDB	SELECT digest_text FROM performance_schema.events_statements_summary_by_digest ORDER BY avg_timer_wait DESC LIMIT 20
list_unused_indexes	MySQL	SELECT object_name FROM performance_schema.table_io_waits_summary_by_index_usage WHERE object_schema='shop' AND index_name IS NOT NULL AND count_star=0
list_unused_indexes	MariaDB	SELECT object_name FROM performance_schema.table_io_waits_summary_by_index_usage WHERE object_schema='shop' AND index_name IS NOT NULL AND count_star=0
get_engine_distribution	MySQL	SELECT engine, COUNT(*) FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' GROUP BY engine
get_engine_distribution	MariaDB	SELECT engine, COUNT(*) FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' GROUP BY engine
get_index_size_report	MySQL	SELECT index_name, SUM(stat_value * @@innodb_page_size) FROM mysql.innodb_index_stats WHERE database_name='shop' AND stat_name='size' GROUP BY index_name
get_index_size_report	MariaDB	SELECT index_name, SUM(stat_value * @@innodb_page_size) FROM mysql.innodb_index_stats WHERE database_name='shop' AND stat_name='size' GROUP BY index_name
get_table_row_estimates	MySQL	SELECT table_name, table_rows FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
get_table_row_estimates	MariaDB	SELECT table_name, table_rows FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE'
get_database_size_mb	MySQL	SELECT COALESCE(SUM(data_length + index_length), 0) / 1024 / 1024 FROM information_schema.tables WHERE table_schema='shop'
get_database_size_mb	MariaDB	SELECT COALESCE(SUM(data_length + index_length), 0) / 1024 / 1024 FROM information_schema.tables WHERE table_schema='shop'
list_table_fragmentation	MySQL	SELECT table_name, data_free FROM information_schema.tables WHERE table_schema='shop' AND data_free > 0
list_table_fragmentation	MariaDB	SELECT table_name, data_free FROM information_schema.tables WHERE table_schema='shop' AND data_free > 0
list_table_sizes	MySQL	SELECT table_name, (data_length + index_length) AS size_bytes FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' ORDER BY size_bytes DESC
list_table_sizes	MariaDB	SELECT table_name, (data_length + index_length) AS size_bytes FROM information_schema.tables WHERE table_schema='shop' AND table_type='BASE TABLE' ORDER BY size_bytes DESC
get_active_connection_count	MySQL	SELECT COUNT(*) FROM information_schema.processlist
get_active_connection_count	MariaDB	SELECT COUNT(*) FROM information_schema.processlist
get_innodb_status	MySQL	SHOW ENGINE INNODB STATUS
get_innodb_status	MariaDB	SHOW ENGINE INNODB STATUS
get_replication_status	MySQL	SHOW SLAVE STATUS
get_replication_status	MariaDB	SHOW SLAVE STATUS
explain_query_json	MySQL	EXPLAIN FORMAT=JSON SELECT * FROM orders WHERE note = 'it\'s';
explain_query_json	MariaDB	EXPLAIN FORMAT=JSON SELECT * FROM orders WHERE note = 'it\'s';
analyze_query_json	MySQL	ANALYZE FORMAT=JSON SELECT * FROM orders WHERE note = 'it\'s';
analyze_query_json	MariaDB	SET STATEMENT tx_read_only=1 FOR ANALYZE FORMAT=JSON SELECT * FROM orders WHERE note = 'it\'s';
