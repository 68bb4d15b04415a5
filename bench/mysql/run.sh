#!/bin/bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against the mariadb client reading the same rows into /dev/null. TABLE:
# wide (default) or mixed.
# Prints both wall times, their ratio (ours / client) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a

source "$root/bench/build_bench.sh"
bench_build dv_bench_mysql_run_query
bin="$build/bench/mysql/dv_bench_mysql_run_query"
"$bin" --setup

table=${TABLE:-wide}
query="SELECT * FROM $table ORDER BY id"
client=(mariadb --no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        "-p$DV_MARIADB_PASSWORD" --skip-ssl --batch --quick dv_bench -e "$query")

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$table")
THEIRS=("${client[@]}")
pair_runs "run_query into JSON" "mariadb --batch --quick" "client"
