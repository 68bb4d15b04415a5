#!/usr/bin/env bash
# generate_select of a 40-table, 300-column, 60-join model in every dialect,
# against sqlite3_prepare_v2 of the SQLite text over the same tables in
# :memory: and MariaDB's PREPARE of the MySQL text (mariadb client, same
# tables), each printed as a ratio ours / theirs. Needs the MariaDB test
# server (scripts/test-servers start mariadb).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/dravolin-qbbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

env_file="$root/build/test-servers.env"
[ -f "$env_file" ] || { echo "bench: no $env_file (scripts/test-servers start mariadb)"; exit 2; }
set -a; source "$env_file"; set +a

source "$root/bench/build_bench.sh"
bench_build query-builder dv_query_builder_bench
bin="$build/bench/query_builder/dv_query_builder_bench"
"$bin" --write "$work"
"$bin" --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

db="dv_qb_bench_$$"
client=(mariadb --no-defaults --protocol=TCP -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        --batch --skip-column-names)
export MYSQL_PWD="$DV_MARIADB_PASSWORD"
"${client[@]}" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
trap '"${client[@]}" -e "DROP DATABASE IF EXISTS $db" || true; rm -rf "$work"' EXIT
"${client[@]}" "$db" < "$work/tables.sql"

# The PREPARE time from the server's own clock, over many prepares in one
# session, so that neither the client's start nor the network counts.
prepares=200
python3 - "$work" "$prepares" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
text = open(f"{work}/select.sql").read()
literal = "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"
with open(f"{work}/prepare.sql", "w") as f:
    f.write(f"SET @q = {literal};\nPREPARE s FROM @q;\nSET @t0 = SYSDATE(6);\n")
    f.write("PREPARE s FROM @q;\n" * n)
    f.write(f"SELECT TIMESTAMPDIFF(MICROSECOND, @t0, SYSDATE(6)) / {n};\n")
PY
maria_us=$("${client[@]}" "$db" < "$work/prepare.sql")

python3 - "$work/bench.json" "$maria_us" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
maria = float(sys.argv[2])
lite = next(b for b in runs if b["name"] == "BM_SqlitePrepare")["real_time"]
print(f"sqlite3_prepare_v2 of the sqlite text: {lite:.1f} us; MariaDB PREPARE of the mysql text: {maria:.1f} us")
for b in runs:
    if not b["name"].startswith("BM_GenerateSelect/"):
        continue
    us = b["real_time"]
    print(f"generate_select {b['label']:8} ({b['bytes']:.0f} bytes): {us:.1f} us; "
          f"ratio to sqlite3_prepare_v2 {us / lite:.3f}, to MariaDB PREPARE {us / maria:.3f}")
PY
