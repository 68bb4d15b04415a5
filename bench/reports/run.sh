#!/bin/bash
# Every report row through the dispatcher on a 2,000-table database against
# the mariadb client running the same texts in one call (mariadb -N -B -e),
# with mariadb-dump --no-data of the same database as a yardstick.
# Prints both wall times, their ratio (ours / client) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a

source "$root/bench/build_bench.sh"
bench_build dv_bench_reports
bin="$build/bench/reports/dv_bench_reports"
[ "${SETUP:-1}" = 0 ] || "$bin" --setup
sql=$("$bin" --sql)

login=(--no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD" --skip-ssl)
source "$root/bench/pair_runs.sh"
OURS=("$bin")
THEIRS=(mariadb "${login[@]}" -N -B -e "$sql")
pair_runs "every report through the dispatcher" "mariadb -N -B -e" "client"
OURS=(mariadb-dump "${login[@]}" --no-data dv_bench_rp)
THEIRS=(mariadb "${login[@]}" -N -B -e "$sql")
pair_runs "yardstick: mariadb-dump --no-data" "mariadb -N -B -e" "client"
