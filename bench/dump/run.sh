#!/bin/bash
# The dump_sql command over 1,000,000 rows x 10 columns of MariaDB (ROWS sets
# another count), against mariadb-dump --extended-insert of the same table.
# Prints both wall times, their ratio (ours / mariadb-dump), both peak
# memories and sizes (ours: the reply, the script as one JSON string); then
# the dump tool's road, the core writing the script to its file, against
# the same mariadb-dump.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_dump
bin="$build/bench/dump/dv_bench_dump"
"$bin" --setup "${ROWS:-1000000}"
out=$work

peer=(mariadb-dump "${mariadb_conn[@]}" --extended-insert --result-file="$out/peer.sql" dv_bench_dump wide)

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$out/ours.json")
THEIRS=("${peer[@]}")
RUNS=${RUNS:-5} pair_runs "dump_sql" "mariadb-dump --extended-insert" "mariadb-dump"
echo "sizes: ours $(stat -c %s "$out/ours.json") bytes, mariadb-dump $(stat -c %s "$out/peer.sql") bytes"
OURS=("$bin" --file "$out/ours.sql")
RUNS=${RUNS:-5} pair_runs "the dump tool's file" "mariadb-dump --extended-insert" "mariadb-dump"
echo "sizes: ours $(stat -c %s "$out/ours.sql") bytes, mariadb-dump $(stat -c %s "$out/peer.sql") bytes"
