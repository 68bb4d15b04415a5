#!/usr/bin/env bash
# "Dışa aktar…" to a CSV file as the page's requests carry it: export_grid of
# a ROWS x 10 grid (default 100,000) then save_export_file of its text, from
# the requests' bodies to the written file, against mariadb -B writing the
# same table of MariaDB to a file. Prints both wall times (medians of RUNS
# alternating runs), the ratio and both peak memories. BASE=<a
# dv_bench_grid_export> pairs that build's road (the build before a change)
# against ours too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${ROWS:-100000}
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_grid_export
bin="$build/bench/grid_export/dv_bench_grid_export"

sql=(mariadb "${mariadb_conn[@]}")
echo "bench: a ${rows}-row table in MariaDB and the same rows as export_grid arguments"
"${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS dv_bench_save CHARACTER SET utf8mb4; USE dv_bench_save;
  DROP TABLE IF EXISTS t; CREATE TABLE t (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, name VARCHAR(40),
  city VARCHAR(40), note VARCHAR(60), made DATETIME, flag INT, score INT, empty INT);
  INSERT INTO t SELECT seq, seq * 7919, seq / 7, CONCAT('Ayşe ', seq), 'Kadıköy, İstanbul',
  CONCAT('not \"', seq, '\" ş'), '2026-12-15 10:00:00', seq % 2, IF(seq % 5 = 0, NULL, seq % 1000), NULL
  FROM seq_1_to_$rows"
"${sql[@]}" -B -N -e "SELECT * FROM dv_bench_save.t" | python3 -c '
import json, sys
cols = ["id", "big", "ratio", "name", "city", "note", "made", "flag", "score", "empty"]
ints = {0, 1, 7, 8, 9}
out = sys.stdout
out.write("{\"columns\":" + json.dumps([{"name": c, "data_type": None} for c in cols]) + ",\"rows\":[")
for n, line in enumerate(sys.stdin):
    cells = [None if v == "NULL" else int(v) if i in ints else v for i, v in enumerate(line.rstrip("\n").split("\t"))]
    out.write(("," if n else "") + json.dumps(cells, ensure_ascii=False))
out.write("],\"format\":\"csv\",\"options\":{},\"dbType\":\"mysql\"}")
' > "$work/args.json"

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$work/args.json" "$work/ours.csv")
THEIRS=(sh -c "\"\$@\" -B -e 'SELECT * FROM dv_bench_save.t' > '$work/theirs.csv'" sh "${sql[@]}")
pair_runs "export_grid + save_export_file" "mariadb -B > file" "mariadb -B"
echo "records: ours $(wc -l < "$work/ours.csv"), theirs $(wc -l < "$work/theirs.csv")"
if [ -n "${BASE:-}" ]; then
  THEIRS=("$BASE" "$work/args.json" "$work/base.csv")
  pair_runs "export_grid + save_export_file" "the same of BASE" "BASE"
fi
