#!/bin/bash
# The SQL dump of 1,000,000 rows x 10 columns of MariaDB through DbManager,
# against mariadb-dump --extended-insert of the same table. Prints both wall
# times, their ratio (ours / mariadb-dump), both peak memories and sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_dump
bin="$build/bench/dump/dv_bench_dump"
"$bin" --setup
out=$work

peer=(mariadb-dump "${mariadb_conn[@]}" --extended-insert --result-file="$out/peer.sql" dv_bench_dump wide)

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$out/ours.sql")
THEIRS=("${peer[@]}")
RUNS=${RUNS:-3} pair_runs "dump_sql writer" "mariadb-dump --extended-insert" "mariadb-dump"
echo "sizes: ours $(stat -c %s "$out/ours.sql") bytes, mariadb-dump $(stat -c %s "$out/peer.sql") bytes"
