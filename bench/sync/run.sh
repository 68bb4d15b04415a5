#!/usr/bin/env bash
# sync_tables of 1,000,000 rows x 10 columns from MariaDB into PostgreSQL
# (the table dropped and created again, batches of BATCH rows, default 500),
# against `mariadb --batch ... | psql -c '\copy ... FROM STDIN'` into a table
# created the same way. Prints both wall times (medians of RUNS alternating
# runs), the ratio (ours / pipeline), both peak memories, and our batch times
# at rows 0 and 900,000.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d /tmp/dravolin-syncbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build sync dv_bench_sync
bin="$build/bench/sync/dv_bench_sync"
"$bin" --setup

# The peer: the same table made by psql, the rows as the mariadb client's
# tab-separated batch output (bytes as bytea's \x text) into \copy.
cat > "$work/peer.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD PGPASSWORD=$DV_POSTGRES_PASSWORD
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER" -d dv_bench_sync)
"${pg[@]}" -c "DROP TABLE IF EXISTS wide" -c "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT,
  ratio DOUBLE PRECISION, price DECIMAL(12,2), name VARCHAR(40), note TEXT, made TIMESTAMP(3), day DATE,
  flag BOOLEAN, tag BYTEA)"
mariadb --no-defaults --skip-ssl --batch -N -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" \
  -e "SELECT id, big, ratio, price, name, note, made, day, flag, CONCAT('\\\\x', HEX(tag)) FROM wide" dv_bench_dump |
  "${pg[@]}" -c "\\copy wide FROM STDIN WITH (NULL 'NULL')"
SH

source "$root/bench/pair_runs.sh"
OURS=("$bin" "${BATCH:-500}")
THEIRS=(bash "$work/peer.sh")
RUNS=${RUNS:-3} pair_runs "sync_tables MariaDB to PostgreSQL" "mariadb --batch | psql \\copy" "the pipeline"
"$bin" "${BATCH:-500}" 2>&1 | tail -1
