#!/usr/bin/env bash
# export_grid's CSV of a ROWS x 10 grid (default 200,000), from its JSON
# arguments to the reply text, against sqlite3 -csv -header writing the same
# table of a file. Prints both wall times (medians of RUNS alternating runs),
# the ratio (ours / sqlite3) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${ROWS:-200000}
work=$(mktemp -d /tmp/dravolin-gridbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_grid_export
bin="$build/bench/grid_export/dv_bench_grid_export"

echo "bench: writing ${rows} rows as export_grid arguments and as a SQLite table"
python3 - "$work" "$rows" <<'PY'
import json, sqlite3, sys
work, n = sys.argv[1], int(sys.argv[2])
cols = ["id", "big", "ratio", "name", "city", "note", "made", "flag", "score", "empty"]
def row(i):
    return [i, i * 7919, i / 7.0, f"Ayşe {i}", "Kadıköy, İstanbul", f'not "{i}" ş\nsatır', "2026-12-15 10:00:00",
            i % 2, None if i % 5 == 0 else i % 1000, None]
db = sqlite3.connect(f"{work}/grid.db")
db.execute("CREATE TABLE t (" + ", ".join(cols) + ")")
db.executemany("INSERT INTO t VALUES (" + ", ".join("?" * len(cols)) + ")", (row(i) for i in range(n)))
db.commit()
with open(f"{work}/args.json", "w", encoding="utf-8") as f:
    f.write('{"columns":' + json.dumps([{"name": c, "data_type": None} for c in cols]) + ',"rows":[')
    for i in range(n):
        if i:
            f.write(",")
        f.write(json.dumps(row(i), ensure_ascii=False))
    f.write('],"format":"csv","options":{},"dbType":"sqlite"}')
PY

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$work/args.json")
THEIRS=(sqlite3 -csv -header "$work/grid.db" "SELECT * FROM t")
pair_runs "export_grid CSV, arguments to reply" "sqlite3 -csv -header" "sqlite3"
