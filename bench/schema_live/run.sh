#!/usr/bin/env bash
# introspect_schema of a generated 500-table database (20 columns, 2 indexes,
# 1 foreign key and 1 check per table) through DbManager, against the
# schema-only dump of the same database into /dev/null: mariadb-dump
# --no-data, pg_dump --schema-only and sqlite3 FILE .schema. Prints medians
# of RUNS alternating runs and their ratios (ours / peer), and the number of
# statements the SQLite path sends. Needs the test servers.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_MARIADB_PORT:?start the test servers first}"
: "${DV_POSTGRES_PORT:?start the test servers first}"

work=$(mktemp -d /tmp/dravolin-introspect-bench.XXXXXX)
db=dv_bench_introspect_$$
export PGHOST=$DV_POSTGRES_HOST PGPORT=$DV_POSTGRES_PORT PGUSER=$DV_POSTGRES_USER
export PGPASSWORD=$DV_POSTGRES_PASSWORD PGSSLMODE=disable PGCONNECT_TIMEOUT=5
my=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")
cleanup() {
  "${my[@]}" -e "DROP DATABASE IF EXISTS $db" || true
  psql -q -d postgres -c "DROP DATABASE IF EXISTS $db" > /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One script per engine: table t{i} references t{i-1}.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for engine in ("mariadb", "postgres", "sqlite"):
    out = []
    for i in range(500):
        cols = ["id INTEGER PRIMARY KEY", "parent_id INTEGER"]
        cols += [f"c{k} {'INTEGER' if k % 2 else 'VARCHAR(40)'}" for k in range(18)]
        ref = f", FOREIGN KEY (parent_id) REFERENCES t{i - 1} (id)" if i else ""
        out.append(f"CREATE TABLE t{i} ({', '.join(cols)}, CHECK (c1 >= 0){ref});")
        out.append(f"CREATE INDEX ix_t{i}_a ON t{i} (c0, c1);")
        out.append(f"CREATE INDEX ix_t{i}_b ON t{i} (parent_id);")
    open(f"{work}/{engine}.sql", "w").write("\n".join(out) + "\n")
PY
echo "bench: filling the databases"
"${my[@]}" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
"${my[@]}" "$db" < "$work/mariadb.sql"
psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $db" > /dev/null
psql -q -v ON_ERROR_STOP=1 -d "$db" -f "$work/postgres.sql" > /dev/null
sqlite3 -batch -bail "$work/$db.sqlite" < "$work/sqlite.sql"

source "$root/bench/build_bench.sh"
bench_build dv_schema_live_bench
bin="$build/bench/schema_live/dv_schema_live_bench"

source "$root/bench/pair_runs.sh"
for engine in mariadb postgres sqlite; do
  echo "== $engine"
  target=$db
  [[ $engine == sqlite ]] && target="$work/$db.sqlite"
  "$bin" "$engine" "$target"
  OURS=("$bin" "$engine" "$target")
  case $engine in
    mariadb) THEIRS=(mariadb-dump -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
                     "-p$DV_MARIADB_PASSWORD" --no-data "$db"); peer=mariadb-dump ;;
    postgres) THEIRS=(pg_dump --schema-only -d "$db"); peer=pg_dump ;;
    sqlite) THEIRS=(sqlite3 "$target" .schema); peer=sqlite3 ;;
  esac
  pair_runs "introspect_schema" "$peer" "$peer"
done
