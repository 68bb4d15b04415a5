#!/bin/bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against the mariadb client reading the same rows into /dev/null. TABLE:
# wide (default) or mixed.
# Prints both wall times, their ratio (ours / client) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_mysql_run_query
bin="$build/bench/mysql/dv_bench_mysql_run_query"
"$bin" --setup

table=${TABLE:-wide}
query="SELECT * FROM $table ORDER BY id"
client=(mariadb "${mariadb_conn[@]}" --batch --quick dv_bench -e "$query")

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$table")
THEIRS=("${client[@]}")
pair_runs "run_query into JSON" "mariadb --batch --quick" "client"
