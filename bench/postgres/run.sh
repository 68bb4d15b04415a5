#!/usr/bin/env bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against psql -At reading the same rows into /dev/null, both plain over
# loopback. TABLE: wide (default) or mixed (bench/support/mixed_table.h).
# Prints both wall times (medians of RUNS alternating runs), our time taken
# in-process, their ratio (ours / psql) and both peak memories; then the
# floor: libpq alone reading the rows and dropping them, whole as psql
# does and a row at a time as run_query does, against psql again.
# Needs the test servers: scripts/test-servers start postgres.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_POSTGRES_PORT:?start the test servers first: scripts/test-servers start postgres}"

work=$(mktemp -d /tmp/dravolin-pgbench.XXXXXX)
db=dv_bench_$$
export PGHOST=$DV_POSTGRES_HOST PGPORT=$DV_POSTGRES_PORT PGUSER=$DV_POSTGRES_USER
export PGPASSWORD=$DV_POSTGRES_PASSWORD PGSSLMODE=disable PGCONNECT_TIMEOUT=5
trap 'psql -q -d postgres -c "DROP DATABASE IF EXISTS $db" > /dev/null; rm -rf "$work"' EXIT

echo "bench: filling the table"
psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $db ENCODING 'UTF8' TEMPLATE template0" > /dev/null
psql -q -v ON_ERROR_STOP=1 -d "$db" > /dev/null <<'SQL'
CREATE TABLE wide (id integer PRIMARY KEY, big bigint, ratio double precision, price numeric(12,2),
  name varchar(40), note text, made timestamptz, day date, flag boolean, tag bytea);
INSERT INTO wide SELECT i, i * 7919::bigint, i / 7.0, i / 100.0, 'name-' || i, 'a note about row ' || i || ' çğış',
  timestamptz '2024-01-02 03:04:05.125+00' + i * interval '1 second', date '2024-01-02' + i % 1000, i % 2 = 0,
  decode(lpad(to_hex(i), 8, '0'), 'hex')
FROM generate_series(1, 200000) AS i;
VACUUM ANALYZE wide;
SQL

source "$root/bench/build_bench.sh"
bench_build dv_bench_postgres_run_query
bin="$build/bench/postgres/dv_bench_postgres_run_query"
DV_PG_BENCH_DB=$db "$bin" --setup
table=${TABLE:-wide}
query="SELECT id, big, ratio, price, name, note, made, day, flag, tag FROM wide"
[ "$table" = wide ] || query="SELECT * FROM mixed ORDER BY id"

source "$root/bench/pair_runs.sh"
THEIRS=(psql -At -d "$db" -c "$query")
OURS=(env "DV_PG_BENCH_DB=$db" "$bin" "$table")
pair_runs "run_query into JSON" "psql -At into /dev/null" "psql"
OURS=(env "DV_PG_BENCH_DB=$db" "$bin" --floor=whole "$table")
pair_runs "floor, libpq whole result" "psql -At into /dev/null" "psql"
OURS=(env "DV_PG_BENCH_DB=$db" "$bin" --floor=single "$table")
pair_runs "floor, libpq a row at a time" "psql -At into /dev/null" "psql"
