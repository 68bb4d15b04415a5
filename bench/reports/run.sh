#!/bin/bash
# Every report row through the dispatcher on a 2,000-table database against
# the mariadb client running the same texts in one call (mariadb -N -B -e),
# with mariadb-dump --no-data of the same database as a yardstick; then
# generate_update_statements over 200,000 rows against the client selecting
# the same columns (output dropped).
# Prints both wall times, their ratio (ours / client) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a

source "$root/bench/build_bench.sh"
bench_build dv_bench_reports
bin="$build/bench/reports/dv_bench_reports"
[ "${SETUP:-1}" = 0 ] || "$bin" --setup
sql_file=$(mktemp)
trap 'rm -f "$sql_file"' EXIT
"$bin" --sql > "$sql_file"

login=(--no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD" --skip-ssl)
source "$root/bench/pair_runs.sh"
OURS=("$bin")
# From standard input with --force: with -e the client would stop at the
# first failing text, where ours goes on to the next row.
THEIRS=(bash -c 'exec mariadb "$@" --force -N -B < "$0"' "$sql_file" "${login[@]}")
pair_runs "every report through the dispatcher" "mariadb --force -N -B" "client"
OURS=(mariadb-dump "${login[@]}" --no-data dv_bench_rp)
pair_runs "yardstick: mariadb-dump --no-data" "mariadb --force -N -B" "client"
OURS=("$bin" --updates)
THEIRS=(mariadb "${login[@]}" -N -B -e "SELECT id, a, b, c, d, e, f, g, h FROM dv_bench_rp_upd.t")
pair_runs "generate_update_statements, 200,000 rows" "mariadb -N -B -e SELECT" "client"
