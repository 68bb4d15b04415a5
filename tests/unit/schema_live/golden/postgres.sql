-- columns
SELECT n.nspname AS schema_name, c.relname AS table_name, a.attnum,
       a.attname AS column_name, format_type(a.atttypid, a.atttypmod) AS type_text,
       NOT a.attnotnull AS is_nullable, a.attidentity, a.attgenerated,
       pg_get_expr(ad.adbin, ad.adrelid) AS default_expr,
       col_description(c.oid, a.attnum) AS column_comment
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_attrdef ad ON ad.adrelid = c.oid AND ad.adnum = a.attnum
WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog','information_schema')
ORDER BY n.nspname, c.relname, a.attnum;

-- indexes
SELECT n.nspname AS schema_name, c.relname AS table_name, ic.relname AS index_name,
       i.indisprimary, i.indisunique, i.indisclustered, am.amname AS index_type,
       pg_get_expr(i.indpred, i.indrelid) AS filter_definition,
       a.attname AS column_name, k.ord,
       ((i.indoption[k.ord - 1] & 1) = 1) AS is_descending,
       (k.ord > i.indnkeyatts) AS is_include
FROM pg_index i
JOIN pg_class c ON c.oid = i.indrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_class ic ON ic.oid = i.indexrelid
JOIN pg_am am ON am.oid = ic.relam
JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true
LEFT JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum
WHERE n.nspname NOT IN ('pg_catalog','information_schema')
ORDER BY n.nspname, c.relname, ic.relname, k.ord;

-- foreign_keys
SELECT con.conname AS fk_name, cn.nspname AS child_schema, cc.relname AS child_table,
       pn.nspname AS parent_schema, pc.relname AS parent_table,
       ca.attname AS child_col, pa.attname AS parent_col, k.ord,
       con.confdeltype, con.confupdtype, con.condeferrable
FROM pg_constraint con
JOIN pg_class cc ON cc.oid = con.conrelid
JOIN pg_namespace cn ON cn.oid = cc.relnamespace
JOIN pg_class pc ON pc.oid = con.confrelid
JOIN pg_namespace pn ON pn.oid = pc.relnamespace
JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(child_attnum, parent_attnum, ord) ON true
JOIN pg_attribute ca ON ca.attrelid = con.conrelid AND ca.attnum = k.child_attnum
JOIN pg_attribute pa ON pa.attrelid = con.confrelid AND pa.attnum = k.parent_attnum
WHERE con.contype = 'f' AND cn.nspname NOT IN ('pg_catalog','information_schema')
ORDER BY con.conname, k.ord;

-- checks
SELECT n.nspname AS schema_name, c.relname AS table_name,
       con.conname AS check_name, pg_get_constraintdef(con.oid) AS check_definition
FROM pg_constraint con
JOIN pg_class c ON c.oid = con.conrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE con.contype = 'c' AND n.nspname NOT IN ('pg_catalog','information_schema')
ORDER BY n.nspname, c.relname, con.conname;

-- table_options (optional)
SELECT n.nspname AS schema_name, c.relname AS table_name,
       obj_description(c.oid, 'pg_class') AS table_comment
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog','information_schema')
ORDER BY n.nspname, c.relname;

