#!/bin/sh
# Builds the benchmark optimised, writes the 500-table design's JSON and its
# CREATE TABLE script, times `jq -c .` on the JSON and the sqlite3 shell
# running the script, and prints the schema layer's times as ratios of them.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

. "$root/bench/build_bench.sh"
bench_build dv_schema_core_bench
bin="$build/bench/schema_core/dv_schema_core_bench"
"$bin" --write "$work"

# Best of five runs of each peer tool, in milliseconds.
best_ms() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
inp, cmd = sys.argv[1], sys.argv[2:]
best = None
for _ in range(5):
    with open(inp, "rb") as f:
        t = time.perf_counter()
        subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, check=True)
        ms = (time.perf_counter() - t) * 1000
    best = ms if best is None else min(best, ms)
print(f"{best:.1f}")
PY
}
jq_ms=$(best_ms "$work/schema.json" jq -c .)
sqlite_ms=$(best_ms "$work/create.sql" sqlite3 -batch -bail :memory:)
plan_ms=""
for n in 100 500 2000; do
  plan_ms="$plan_ms $(best_ms "$work/plan_$n.sql" sqlite3 -batch -bail :memory:)"
done

"$bin" --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null
python3 - "$work/bench.json" "$jq_ms" "$sqlite_ms" $plan_ms <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
jq, lite = float(sys.argv[2]), float(sys.argv[3])
plans = dict(zip([100, 500, 2000], map(float, sys.argv[4:7])))
rw, ct = runs["BM_ReadAndWriteSchemaJson"], runs["BM_CreateTableTexts"]
print(f"jq -c . on the {rw['json_bytes'] / 1e6:.1f} MB design: {jq:.1f} ms; "
      f"read_schema_json + schema_to_json: {rw['real_time']:.1f} ms, ratio {rw['real_time'] / jq:.2f}")
print(f"sqlite3 :memory: running the 500 CREATE TABLE statements: {lite:.1f} ms; "
      f"building them: {ct['real_time']:.1f} ms, ratio {ct['real_time'] / lite:.2f}")
for n, peer in plans.items():
    for i, dialect in enumerate(["mssql", "mysql"]):
        b = runs[f"BM_CheckAndPlan/{i}/{n}"]
        print(f"{n} tables, keys all cascading: check_schema_rules + build_ddl_plan for {dialect}: "
              f"{b['real_time']:.1f} ms ({b['findings']:.0f} findings, {b['statements']:.0f} statements); "
              f"sqlite3 :memory: running the SQLite plan: {peer:.1f} ms; ratio {b['real_time'] / peer:.2f}")
d, r = runs["BM_DiffSchemasToJson"], runs["BM_ReadTwoSchemaTexts"]
print(f"diff_schemas of two 500-table designs (50 changed, {d['steps']:.0f} steps) and the plan's JSON: "
      f"{d['real_time']:.1f} ms; read_schema_json of the two texts: {r['real_time']:.1f} ms; "
      f"ratio {d['real_time'] / r['real_time']:.2f}")
PY
