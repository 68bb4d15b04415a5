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
