#!/usr/bin/env bash
# migrate_generate_ddl (target mariadb) and generate_diagram_ddl of TABLES
# tables of 20 columns (default 2,000) against MariaDB parsing the same
# CREATE TABLE texts (PREPARE each: parse only); migrate_verify_counts of
# PAIRS pairs (default 5,000) against mariadb counting that many tables;
# load_schema_model of LOAD_TABLES tables of 20 columns (default 1,000)
# against mariadb running the loader's four catalog queries, output
# discarded. Needs the test MariaDB (scripts/test-servers start mariadb).
# One run of each pair (RUNS=1 unless set).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
tables=${TABLES:-2000}
pairs=${PAIRS:-5000}
load_tables=${LOAD_TABLES:-1000}
export RUNS=${RUNS:-1}
work=$(mktemp -d /tmp/dravolin-migratebench.XXXXXX)
my=(mariadb --no-defaults --protocol=TCP -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
    --skip-ssl --default-character-set=utf8mb4)
export MYSQL_PWD=$DV_MARIADB_PASSWORD
cleanup() {
  "${my[@]}" -e "DROP DATABASE IF EXISTS dv_bench_mg_counts; DROP DATABASE IF EXISTS dv_bench_mg_load;" || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_migrate
bin="$build/bench/migrate/dv_bench_migrate"

echo "bench: writing $tables tables of 20 columns, $pairs count pairs, $load_tables tables to load"
python3 - "$work" "$tables" "$pairs" <<'PY'
import json, sys
work, tables, pairs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
kinds = [("INT", None, {"kind": "Int", "details": {"unsigned": False}}, "int"),
         ("VARCHAR", "120", {"kind": "VarChar", "details": {"length": 120}}, "varchar(120)"),
         ("DECIMAL", "12,2", {"kind": "Decimal", "details": {"precision": 12, "scale": 2}}, "decimal(12,2)"),
         ("DATETIME", None, {"kind": "DateTime", "details": {"precision": 0}}, "datetime"),
         ("TEXT", None, {"kind": "Text", "details": {"max_bytes": 65535}}, "text")]
ir, model, creates = [], [], []
for t in range(tables):
    name = f"tablo_{t:05d}_siparis"
    cols, mcols, sql = [], [], []
    for c in range(20):
        dtype, length, portable, text = kinds[c % 5]
        cname = "id" if c == 0 else f"kolon_{c:02d}"
        cols.append({"name": cname, "original_name": cname, "data_type": portable, "nullable": c != 0,
                     "default_value": None, "is_primary_key": c == 0, "is_auto_increment": c == 0,
                     "identity": None, "generated": None, "collation": None, "comment": None})
        mcols.append({"id": f"c{t}_{c}", "name": cname, "type": dtype, "length": length, "unsigned": False,
                      "nullable": c != 0, "default": None, "autoIncrement": c == 0, "charset": None,
                      "collation": None, "comment": None})
        sql.append(f"`{cname}` {text}" + (" NOT NULL AUTO_INCREMENT" if c == 0 else " NULL"))
    ir.append({"name": name, "schema_name": None, "columns": cols, "primary_key": ["id"],
               "indexes": [{"name": "ix_k1", "columns": [{"name": "kolon_01", "order_desc": False, "prefix_length": None}],
                            "is_unique": False, "is_primary": False, "filter_condition": None, "index_type": None}],
               "foreign_keys": [], "check_constraints": [], "comment": None, "collation": None, "estimated_rows": None})
    model.append({"id": f"t{t}", "name": name, "engine": "InnoDB", "charset": None, "collation": None, "comment": None,
                  "columns": mcols,
                  "indexes": [{"id": f"p{t}", "name": "PRIMARY", "kind": "PRIMARY", "columns": [{"columnId": f"c{t}_0"}]},
                              {"id": f"i{t}", "name": "ix_k1", "kind": "INDEX", "columns": [{"columnId": f"c{t}_1"}]}],
                  "foreignKeys": [], "position": {"x": 40, "y": 40}, "color": None})
    creates.append(f"CREATE TABLE `{name}` ({', '.join(sql)}, PRIMARY KEY (`id`), KEY `ix_k1` (`kolon_01`))")
options = {"target_engine": "mariadb", "lower_case_names": False, "preserve_original_names": False,
           "schema_prefix_strategy": "IgnoreSchema", "target_schema": None, "turkish_collation": False}
with open(f"{work}/schema.json", "w") as f:
    json.dump({"schema": {"name": "shop", "source_engine": "mysql", "tables": ir}, "options": options}, f)
with open(f"{work}/model.json", "w") as f:
    json.dump({"model": {"version": 1, "engine": "mysql", "database": "shop", "charset": "utf8mb4",
                         "collation": "utf8mb4_turkish_ci", "tables": model}}, f)
with open(f"{work}/parse.sql", "w") as f:
    # Without a default database the client stops at the first PREPARE.
    f.write("USE dv_bench_mg_counts;\n")
    for c in creates:
        f.write("PREPARE s FROM '" + c.replace("\\", "\\\\").replace("'", "''") + "';\n")
counts = [[f"sayim_{i:05d}", i % 7] for i in range(pairs)]
with open(f"{work}/counts.json", "w") as f:
    json.dump({"sourceCounts": counts, "targetCounts": [[n.upper(), c] for n, c in counts]}, f)
with open(f"{work}/counts_setup.sql", "w") as f:
    f.write("CREATE DATABASE dv_bench_mg_counts; USE dv_bench_mg_counts;\n")
    for n, c in counts:
        f.write(f"CREATE TABLE {n} (id INT PRIMARY KEY) ENGINE=Aria;\n")
with open(f"{work}/count.sql", "w") as f:
    for n, _ in counts:
        f.write(f"SELECT COUNT(*) FROM dv_bench_mg_counts.{n};\n")
PY
python3 - "$work" "$load_tables" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
with open(f"{work}/load_setup.sql", "w") as f:
    f.write("CREATE DATABASE dv_bench_mg_load; USE dv_bench_mg_load;\n")
    for t in range(n):
        cols = ", ".join(f"k{c:02d} " + ("INT" if c % 2 else "VARCHAR(60)") + " NULL" for c in range(1, 20))
        f.write(f"CREATE TABLE t{t:05d} (id INT AUTO_INCREMENT PRIMARY KEY, {cols}, KEY ix (k01)"
                + (f", CONSTRAINT fk{t} FOREIGN KEY (k01) REFERENCES t{t-1:05d} (id)" if t else "") + ") ENGINE=InnoDB;\n")
PY
"${my[@]}" -e "DROP DATABASE IF EXISTS dv_bench_mg_counts; DROP DATABASE IF EXISTS dv_bench_mg_load;"
echo "bench: creating $pairs tables to count and $load_tables tables to load"
"${my[@]}" < "$work/counts_setup.sql"
"${my[@]}" < "$work/load_setup.sql"
db="'dv_bench_mg_load'"
cat > "$work/catalog.sql" <<SQL
SELECT TABLE_NAME, ENGINE, TABLE_COLLATION, TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = $db AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME;
SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, CHARACTER_SET_NAME, COLLATION_NAME, COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = $db ORDER BY TABLE_NAME, ORDINAL_POSITION;
SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME, INDEX_TYPE FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = $db ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX;
SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE k.TABLE_SCHEMA = $db AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION;
SQL

source "$root/bench/pair_runs.sh"
# One untimed run of each side first: a side that fails would time its failure.
checked_pair_runs() {
  "${OURS[@]}" > /dev/null
  "${THEIRS[@]}" > /dev/null
  pair_runs "$@"
}
THEIRS=(sh -c '"$@" < "$0"' "$work/parse.sql" "${my[@]}")
OURS=("$bin" migrate_generate_ddl "$work/schema.json")
checked_pair_runs "migrate_generate_ddl, $tables x 20 (mariadb)" "mariadb PREPARE of the CREATE TABLE texts" "mariadb"
OURS=("$bin" generate_diagram_ddl "$work/model.json")
checked_pair_runs "generate_diagram_ddl, $tables x 20" "mariadb PREPARE of the CREATE TABLE texts" "mariadb"
OURS=("$bin" migrate_verify_counts "$work/counts.json")
THEIRS=(sh -c '"$@" < "$0"' "$work/count.sql" "${my[@]}" --batch -N)
checked_pair_runs "migrate_verify_counts, $pairs pairs" "mariadb counting $pairs tables" "mariadb"
OURS=("$bin" load_schema_model "$DV_MARIADB_HOST" "$DV_MARIADB_PORT" "$DV_MARIADB_USER" dv_bench_mg_load)
THEIRS=(sh -c '"$@" < "$0"' "$work/catalog.sql" "${my[@]}" --batch)
checked_pair_runs "load_schema_model, $load_tables x 20" "mariadb running the four catalog queries" "mariadb"
