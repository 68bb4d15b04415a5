#!/usr/bin/env bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against isql-fb reading the same rows into /dev/null, both over the main
# test server's enciphered wire. TABLE: BENCH_ROWS (the default, of
# bench/firebird_wire/rows.sql) or mixed (bench/support/mixed_table.h).
# Prints both wall times (medians of RUNS alternating runs), our time taken
# in-process, their ratio (ours / isql-fb) and both peak memories; then the
# floor: the wire client alone fetching the rows, against isql-fb again.
# Needs the test servers: scripts/test-servers start firebird.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_FIREBIRD_PORT:?start the test servers first: scripts/test-servers start firebird}"

work=$(mktemp -d /tmp/dravolin-fbengine.XXXXXX)
db=$DV_FIREBIRD_DIR/main/data/engine-bench-$$.fdb
trap 'rm -rf "$work"; rm -f "$db"' EXIT
isql() {  # isql FILE [DATABASE]
  ISC_USER=SYSDBA ISC_PASSWORD=$DV_FIREBIRD_PASSWORD FIREBIRD=$DV_FIREBIRD_DIR/main \
    isql-fb -q -i "$1" ${2:+"127.0.0.1/$DV_FIREBIRD_PORT:$2"}
}

echo "bench: filling the table"
printf "CREATE DATABASE '127.0.0.1/%s:%s' DEFAULT CHARACTER SET UTF8;\n" "$DV_FIREBIRD_PORT" "$db" > "$work/create.sql"
isql "$work/create.sql" > /dev/null
isql "$root/bench/firebird_wire/rows.sql" "$db" > /dev/null

source "$root/bench/build_bench.sh"
bench_build dv_bench_firebird_run_query
bin="$build/bench/firebird/dv_bench_firebird_run_query"
DV_FB_BENCH_DB=$db "$bin" --setup
table=${TABLE:-BENCH_ROWS}
if [ "$table" = mixed ]; then
  printf "SELECT * FROM mixed ORDER BY id;\n" > "$work/rows.sql"
else
  printf "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS;\n" > "$work/rows.sql"
fi

source "$root/bench/pair_runs.sh"
THEIRS=(env ISC_USER=SYSDBA "ISC_PASSWORD=$DV_FIREBIRD_PASSWORD" "FIREBIRD=$DV_FIREBIRD_DIR/main"
        isql-fb -q -i "$work/rows.sql" "127.0.0.1/$DV_FIREBIRD_PORT:$db")
OURS=(env "DV_FB_BENCH_DB=$db" "$bin" "$table")
pair_runs "run_query into JSON" "isql-fb into /dev/null" "isql-fb"
OURS=(env "DV_FB_BENCH_DB=$db" "$bin" --floor "$table")
pair_runs "floor, the wire client fetching the rows" "isql-fb into /dev/null" "isql-fb"
