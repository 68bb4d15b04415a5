#!/bin/bash
# The server panels' commands through the dispatcher against the mariadb
# client running the same statements, ROUNDS (default 20) times each in one
# process: list_variables (SHOW VARIABLES and SHOW GLOBAL VARIABLES),
# get_command_counters (the Com_ and Uptime rows) and get_processlist with
# SLEEPERS (default 300) sleeping clients connected.
# Prints each pair's wall times, their ratio (ours / client) and peaks.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a

source "$root/bench/build_bench.sh"
bench_build dv_bench_server_admin
bin="$build/bench/server_admin/dv_bench_server_admin"
rounds=${ROUNDS:-20}
sleepers=${SLEEPERS:-300}

client=(mariadb --no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        "-p$DV_MARIADB_PASSWORD" --skip-ssl --batch --quick)
repeat() { for _ in $(seq "$rounds"); do echo "$1"; done; }

# The sleeping clients, ended by their pids when the script ends.
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
"${client[@]}" -e "SET GLOBAL max_connections = GREATEST(@@max_connections, $((sleepers + 100)))"
for _ in $(seq "$sleepers"); do
  "${client[@]}" -e "SELECT SLEEP(3600)" > /dev/null 2>&1 &
  pids+=($!)
done
until [ "$("${client[@]}" -N -e "SELECT count(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(3600)'")" -ge "$sleepers" ]; do
  sleep 0.2
done

source "$root/bench/pair_runs.sh"
statements() { repeat "$1" > "$2"; }
tmp=$(mktemp -d)
trap 'cleanup; rm -rf "$tmp"' EXIT
statements "SHOW VARIABLES; SHOW GLOBAL VARIABLES;" "$tmp/variables.sql"
statements "SHOW /*!50002 GLOBAL */ STATUS LIKE 'Com\\_%'; SHOW /*!50002 GLOBAL */ STATUS LIKE 'Uptime';" "$tmp/counters.sql"
statements "SELECT ID, USER, HOST, DB, COMMAND, TIME, STATE, LEFT(INFO, 51200) AS Info FROM information_schema.PROCESSLIST;" \
  "$tmp/processes.sql"
for pair in list_variables:variables get_command_counters:counters get_processlist:processes; do
  OURS=("$bin" "${pair%%:*}" "$rounds")
  THEIRS=(sh -c 'exec "$@" < "$0"' "$tmp/${pair##*:}.sql" "${client[@]}")
  pair_runs "${pair%%:*} x $rounds" "mariadb --batch x $rounds" "client"
done
