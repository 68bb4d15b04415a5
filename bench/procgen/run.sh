#!/bin/bash
# preview_crud_procedures_with_options of a 300-column table (every option
# set), ROUNDS times (default 200), and preview_cursor_procedure of a
# 200-variable request, CURSOR_ROUNDS times (default 2,000: each is cheap,
# and fewer would time the process start), each in one process, against the
# mariadb client having the server parse the same CREATE PROCEDURE texts
# (PREPARE, nothing created) as often; one run each (RUNS to change).
# Prints both wall times, their ratio and both peak memories. Needs
# scripts/test-servers start mariadb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

source "$root/bench/build_bench.sh"
bench_build dv_bench_procgen
bin="$build/bench/procgen/dv_bench_procgen"
declare -A rounds=([crud]=${ROUNDS:-200} [cursor]=${CURSOR_ROUNDS:-2000})
"$bin" --setup "$work" "${rounds[crud]}" "${rounds[cursor]}"

client=(mariadb --no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        "-p$DV_MARIADB_PASSWORD" --skip-ssl --batch)

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
for pair in crud:preview_crud_procedures_with_options cursor:preview_cursor_procedure; do
  n=${rounds[${pair%%:*}]}
  OURS=("$bin" "--${pair%%:*}" "$n")
  THEIRS=(sh -c 'exec "$@" < "$0"' "$work/${pair%%:*}.sql" "${client[@]}")
  pair_runs "${pair##*:} x $n" "mariadb PREPARE of its procedures x $n" "client"
done
