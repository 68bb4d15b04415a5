#!/usr/bin/env bash
# copy_table of the table wide (10 columns, ROWS rows, default 200,000)
# from MariaDB into another MariaDB database and into PostgreSQL, the target
# dropped and created again, batches of BATCH rows (default 500), against
# `mariadb-dump | mariadb` and `mariadb --batch | psql \copy`; then
# find_replace over TEXT_ROWS rows (default 100,000) of three text columns,
# a dry run and one writing a tenth of the rows, against
# `mariadb -e "UPDATE .. SET c = REPLACE(c, ..)"`. Both sides of a writing
# pair write the same rows: ours replaces kedi with köpk, theirs puts kedi
# back. Prints median wall times of RUNS alternating runs, the ratio
# (ours / theirs) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d /tmp/dravolin-ttbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_table_tools
bin="$build/bench/table_tools/dv_bench_table_tools"

cat > "$work/maria-maria.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD
c=(-h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER")
mariadb-dump --no-defaults --skip-ssl "${c[@]}" dv_bench_dump wide | mariadb --no-defaults --skip-ssl "${c[@]}" dv_bench_tt
SH
cat > "$work/maria-pg.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD PGPASSWORD=$DV_POSTGRES_PASSWORD
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER" -d dv_bench_tt)
"${pg[@]}" -c "DROP TABLE IF EXISTS wide" -c "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT,
  ratio DOUBLE PRECISION, price DECIMAL(12,2), name VARCHAR(40), note TEXT, made TIMESTAMP(3), day DATE,
  flag BOOLEAN, tag BYTEA)"
mariadb --no-defaults --skip-ssl --batch -N -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" \
  -e "SELECT id, big, ratio, price, name, note, made, day, flag, CONCAT('\\\\x', HEX(tag)) FROM wide" dv_bench_dump |
  "${pg[@]}" -c "\\copy wide FROM STDIN WITH (NULL 'NULL')"
SH
cat > "$work/replace.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD
mariadb --no-defaults --skip-ssl -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" dv_bench_tt \
  -e "UPDATE texts SET a = REPLACE(a, '$1', '$2'), b = REPLACE(b, '$1', '$2'), c = REPLACE(c, '$1', '$2')"
SH
cat > "$work/find.sh" <<'SH'
set -euo pipefail
export MYSQL_PWD=$DV_MARIADB_PASSWORD
mariadb --no-defaults --skip-ssl -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" dv_bench_tt \
  -e "SELECT id, a, b, c FROM texts WHERE a LIKE '%kedi%' OR b LIKE '%kedi%' OR c LIKE '%kedi%'" > /dev/null
SH

source "$root/bench/pair_runs.sh"
rows=${ROWS:-200000}
"$bin" --setup "$rows" "${TEXT_ROWS:-100000}"
for direction in ${DIRECTIONS:-maria-maria maria-pg}; do
  echo "== copy_table $direction, $rows rows, batch size ${BATCH:-500}"
  OURS=("$bin" copy "$direction" "${BATCH:-500}")
  THEIRS=(bash "$work/$direction.sh")
  RUNS=${RUNS:-5} pair_runs "copy_table $direction" "client pipe" "the pipeline"
done
echo "== find_replace dry run, ${TEXT_ROWS:-100000} rows"
OURS=("$bin" find dry kedi köpk)
THEIRS=(bash "$work/find.sh")
RUNS=${RUNS:-5} pair_runs "find_replace dry" "mariadb SELECT LIKE" "the SELECT"
echo "== find_replace writing a tenth, ${TEXT_ROWS:-100000} rows"
OURS=("$bin" find write kedi köpk)
THEIRS=(bash "$work/replace.sh" köpk kedi)
RUNS=${RUNS:-5} pair_runs "find_replace writing" "mariadb UPDATE REPLACE" "the UPDATE"
