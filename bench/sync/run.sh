#!/usr/bin/env bash
# sync_tables of the table wide (10 columns) from MariaDB into PostgreSQL
# and from PostgreSQL into MariaDB (the target table dropped and created
# again, batches of BATCH rows, default 500), at 100,000, 500,000 and
# 1,000,000 rows (ROW_COUNTS), against the servers' clients piped into each
# other into a table created the same way: `mariadb --batch | psql \copy`
# and `psql \copy TO STDOUT | mariadb LOAD DATA LOCAL INFILE`. Prints both wall
# times (medians of RUNS alternating runs), the ratio (ours / pipeline),
# both peak memories, and our batch times at rows 0 and 900,000. A second
# pair times the same clients loading the rows in our batches, each its own
# durable transaction: the source client's output split into BATCH-row files,
# each one `\copy` or `LOAD DATA LOCAL INFILE` in autocommit.
# DIRECTIONS picks maria-pg, pg-maria or both. At the default batch the
# job waits mostly on its one durable commit per batch (a disk flush each,
# one after another); BATCH=5000 times the same rows with a tenth of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d /tmp/dravolin-syncbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_sync
bin="$build/bench/sync/dv_bench_sync"

# The peers: the target table made by the target's client, the rows as the
# source client's tab-separated output (bytes as hex text) into the target's
# loader. Given a scratch folder and a batch size, the output is split into
# files of that many rows, each loaded in a transaction of its own.
cat > "$work/maria-pg.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD PGPASSWORD=$DV_POSTGRES_PASSWORD
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER" -d dv_bench_sync)
"${pg[@]}" -c "DROP TABLE IF EXISTS wide" -c "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT,
  ratio DOUBLE PRECISION, price DECIMAL(12,2), name VARCHAR(40), note TEXT, made TIMESTAMP(3), day DATE,
  flag BOOLEAN, tag BYTEA)"
rows() {
  mariadb --no-defaults --skip-ssl --batch -N -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" \
    -e "SELECT id, big, ratio, price, name, note, made, day, flag, CONCAT('\\\\x', HEX(tag)) FROM wide" dv_bench_dump
}
piped() { "${pg[@]}" -c "\\copy wide FROM STDIN WITH (NULL 'NULL')"; }
load() { echo "\\copy wide FROM '$1' WITH (NULL 'NULL')"; }
client() { "${pg[@]}"; }
. "$(dirname "$0")/load.sh"
SH
cat > "$work/pg-maria.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD PGPASSWORD=$DV_POSTGRES_PASSWORD
maria=(mariadb --no-defaults --skip-ssl --local-infile=1 -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT"
       -u "$DV_MARIADB_USER" dv_bench_sync)
"${maria[@]}" -e "DROP TABLE IF EXISTS wide; CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE,
  price DECIMAL(12,2), name VARCHAR(40), note TEXT, made DATETIME, day DATE, flag TINYINT(1), tag BLOB)"
rows() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER" \
    -d dv_bench_sync_src -c "\\copy (SELECT id, big, ratio, price, name, note, made, day, flag::int,
    encode(tag, 'hex') FROM wide) TO STDOUT"
}
load() {
  echo "LOAD DATA LOCAL INFILE '$1' INTO TABLE wide CHARACTER SET utf8mb4
    (id, big, ratio, price, name, note, made, day, flag, @tag) SET tag = UNHEX(@tag);"
}
piped() { "${maria[@]}" -e "$(load /dev/stdin)"; }
client() { "${maria[@]}"; }
. "$(dirname "$0")/load.sh"
SH
# Their common end: the rows piped into the loader, or split into batch
# files loaded one statement (and transaction) each.
cat > "$work/load.sh" <<'SH'
if [ $# -eq 0 ]; then
  rows | piped
else
  rows | split -l "$2" -a 6 - "$1/chunk."
  for f in "$1"/chunk.*; do load "$f"; done | client
  rm -f "$1"/chunk.*
fi
SH
mkdir "$work/chunks"

source "$root/bench/pair_runs.sh"
for rows in ${ROW_COUNTS:-100000 500000 1000000}; do
  "$bin" --setup "$rows"
  for direction in ${DIRECTIONS:-maria-pg pg-maria}; do
    echo "== $direction, $rows rows, batch size ${BATCH:-500}"
    OURS=("$bin" "$direction" "${BATCH:-500}")
    THEIRS=(bash "$work/$direction.sh")
    RUNS=${RUNS:-5} pair_runs "sync_tables $direction" "client pipe" "the pipeline"
    THEIRS=(bash "$work/$direction.sh" "$work/chunks" "${BATCH:-500}")
    RUNS=${RUNS:-5} pair_runs "sync_tables $direction" "clients in our batches" "the batched clients"
    "$bin" "$direction" "${BATCH:-500}" 2>&1 | tail -1
  done
done
