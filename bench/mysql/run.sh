#!/bin/bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against the mariadb client reading the same rows into /dev/null. TABLE:
# wide (default) or mixed (bench/support/mixed_table.h).
# Prints both wall times, our time taken in-process (the request alone), the
# ratios (ours / client) and both peak memories; then the floor: the same
# rows read by Connector/C alone and dropped, by the text protocol the client
# uses and by the prepared one run_query reads, against the client again.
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
THEIRS=("${client[@]}")
OURS=("$bin" "$table")
pair_runs "run_query into JSON" "mariadb --batch --quick" "client"
OURS=("$bin" --floor=text "$table")
pair_runs "floor, text protocol" "mariadb --batch --quick" "client"
OURS=("$bin" --floor=binary "$table")
pair_runs "floor, prepared" "mariadb --batch --quick" "client"
