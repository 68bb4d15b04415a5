#!/bin/bash
# Builds the benchmarks optimised, makes the fixture file (fixture.sql and
# the table mixed of bench/support/mixed_table.h), and times run_query of
# TABLE (wide, the default, or mixed) into JSON text paired against the
# sqlite3 shell reading the same rows into /dev/null, then the floor (SQLite
# alone stepping the rows) against the shell. Then the in-process benchmarks
# of the table wide and of 10,000 grid edits, as ratios of the shell's best.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

. "$root/bench/build_bench.sh"
bench_build dv_sqlite_bench dv_bench_sqlite_run_query

db="$work/bench.db"
sqlite3 -batch "$db" < "$root/bench/sqlite/fixture.sql"
export DV_SQLITE_BENCH_DB=$db
bin="$build/bench/sqlite/dv_bench_sqlite_run_query"
"$bin" --setup

table=${TABLE:-wide}
source "$root/bench/pair_runs.sh"
THEIRS=(sqlite3 -batch "$db" "SELECT * FROM $table ORDER BY id")
OURS=("$bin" "$table")
pair_runs "run_query into JSON" "sqlite3 -batch into /dev/null" "sqlite3"
OURS=("$bin" --floor "$table")
pair_runs "floor, SQLite stepping the rows" "sqlite3 -batch into /dev/null" "sqlite3"

# Best of five runs of the shell, in milliseconds.
shell_ms=$(python3 - "$db" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", sys.argv[1], "SELECT * FROM wide"], stdout=subprocess.DEVNULL, check=True)
    ms = (time.perf_counter() - t) * 1000
    best = ms if best is None else min(best, ms)
print(f"{best:.1f}")
PY
)

bench() {
  DV_SQLITE_BENCH_DB="$db" "$build/bench/sqlite/dv_sqlite_bench" --benchmark_format=json \
    --benchmark_out="$work/$1.json" --benchmark_out_format=json >/dev/null
}
bench default
# The same with the allocator keeping freed memory: on a VM whose page faults
# are dear most of the gap to the shell is the first touch of the result's
# memory, which a long-running studio pays once.
GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295 bench kept

python3 - "$work" "$shell_ms" <<'PY'
import json, sys
shell = float(sys.argv[2])
print(f"sqlite3 -batch shell, SELECT * FROM wide to /dev/null: {shell:.1f} ms")
for mode in ("default", "kept"):
    runs = {b["name"].split("/")[0]: b for b in json.load(open(f"{sys.argv[1]}/{mode}.json"))["benchmarks"]}
    q, e = runs["BM_RunQueryToJson"], runs["BM_ApplyTenThousandEdits"]
    print(f"[{mode} allocator] run_query 200000 x 10 into JSON ({q['json_bytes'] / 1e6:.1f} MB): "
          f"{q['real_time']:.1f} ms, ratio to the shell {q['real_time'] / shell:.2f}; "
          f"apply_data_changes of 10000 updates: {e['real_time']:.1f} ms")
PY
