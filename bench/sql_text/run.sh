#!/usr/bin/env bash
# export_tables_csv and export_tables_json of 200,000 names (NAMES) through
# their adapters, against sqlite3 -csv and mariadb --batch printing the names
# from a table; generate_data_insert_script of 100,000 rows (ROWS) against
# sqlite3's .mode insert over the same rows. Needs the test MariaDB
# (scripts/test-servers start mariadb). Prints both wall times (medians of
# RUNS alternating runs), the ratio (ours / peer) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
names=${NAMES:-200000}
rows=${ROWS:-100000}
work=$(mktemp -d /tmp/dravolin-sqltextbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_sql_text
bin="$build/bench/sql_text/dv_bench_sql_text"

echo "bench: writing $names names and $rows rows"
python3 - "$work" "$names" "$rows" <<'PY'
import json, sqlite3, sys
work, names, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tables = [f"tablo_{i:06d}_müşteri_siparişleri" for i in range(names)]
with open(f"{work}/tables.json", "w", encoding="utf-8") as f:
    json.dump({"tables": tables}, f, ensure_ascii=False)
with open(f"{work}/names.tsv", "w", encoding="utf-8") as f:
    f.write("\n".join(tables) + "\n")
values = [(i, f"Ayşe {i} Yılmaz", f"Kadıköy {i % 1000}", i * 1.25) for i in range(rows)]
with open(f"{work}/rows.json", "w", encoding="utf-8") as f:
    json.dump({"table": "orders",
               "rows": [f"{i}, '{a}', '{b}', {c!r}" for i, a, b, c in values]}, f, ensure_ascii=False)
db = sqlite3.connect(f"{work}/t.db")
db.execute("CREATE TABLE names (name TEXT)")
db.executemany("INSERT INTO names VALUES (?)", [(t,) for t in tables])
db.execute("CREATE TABLE orders (id INTEGER, a TEXT, b TEXT, c REAL)")
db.executemany("INSERT INTO orders VALUES (?, ?, ?, ?)", values)
db.commit()
PY

my=(mariadb --no-defaults --protocol=TCP -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
    --skip-ssl --default-character-set=utf8mb4)
export MYSQL_PWD=$DV_MARIADB_PASSWORD
"${my[@]}" -e "DROP DATABASE IF EXISTS dv_bench_sql_text; CREATE DATABASE dv_bench_sql_text CHARACTER SET utf8mb4;
  CREATE TABLE dv_bench_sql_text.names (name VARCHAR(64));
  LOAD DATA LOCAL INFILE '$work/names.tsv' INTO TABLE dv_bench_sql_text.names;" --local-infile=1

source "$root/bench/pair_runs.sh"
OURS=("$bin" export_tables_csv "$work/tables.json")
THEIRS=(sqlite3 -csv -header "$work/t.db" "SELECT name AS table_name FROM names")
pair_runs "export_tables_csv, $names names" "sqlite3 -csv" "sqlite3"
OURS=("$bin" export_tables_json "$work/tables.json")
THEIRS=("${my[@]}" --batch -e "SELECT name FROM dv_bench_sql_text.names")
pair_runs "export_tables_json, $names names" "mariadb --batch" "mariadb"
OURS=("$bin" export_tables_csv "$work/tables.json")
pair_runs "export_tables_csv, $names names" "mariadb --batch" "mariadb"
OURS=("$bin" insert_script "$work/rows.json")
THEIRS=(sqlite3 "$work/t.db" -cmd ".mode insert orders" "SELECT * FROM orders")
pair_runs "generate_data_insert_script, $rows rows" "sqlite3 .mode insert" "sqlite3"
"${my[@]}" -e "DROP DATABASE dv_bench_sql_text;"
