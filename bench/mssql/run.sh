#!/usr/bin/env bash
# run_query of 200,000 rows x 10 columns from the scripted TDS peer through
# DbManager into JSON text, against FreeTDS's tsql reading the same rows
# from the same peer into /dev/null (bsqldb does not read date columns).
# Prints both wall times (medians of RUNS alternating runs), their ratio
# (ours / tsql) and both peak memories. Needs tsql (freetds-bin, scripts/setup --test);
# no test server.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/dravolin-mssqlbench.XXXXXX)
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_mssql_run_query dv_bench_mssql_rows_peer

# The peer serves until its standard input (a FIFO held open here) closes.
mkfifo "$work/peer.in"
"$build/bench/mssql/dv_bench_mssql_rows_peer" < "$work/peer.in" > "$work/peer.out" &
peer_pid=$!
exec 3> "$work/peer.in"
for _ in $(seq 100); do [ -s "$work/peer.out" ] && break; sleep 0.1; done
port=$(head -n1 "$work/peer.out")
[ -n "$port" ] || { echo "bench: the peer did not start" >&2; exit 1; }

# tsql finds the peer by a section of its own configuration file.
printf "[bench_peer]\n\thost = 127.0.0.1\n\tport = %s\n\ttds version = 7.4\n\tencryption = off\n" "$port" \
  > "$work/freetds.conf"
printf "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM bench_rows\ngo\n" > "$work/rows.sql"

source "$root/bench/pair_runs.sh"
OURS=(env DV_MSSQL_BENCH_HOST=127.0.0.1 "DV_MSSQL_BENCH_PORT=$port" DV_MSSQL_BENCH_USER=sa
      DV_MSSQL_BENCH_PASSWORD=bench "$build/bench/mssql/dv_bench_mssql_run_query")
THEIRS=(env "FREETDSCONF=$work/freetds.conf" bash -c 'tsql -S bench_peer -U sa -P bench < "$1"' tsql "$work/rows.sql")
pair_runs "run_query into JSON" "tsql into /dev/null" "tsql"
