#!/usr/bin/env bash
# apply_ddl_plan's path (plan read, preflight, apply, report) over a 500-table
# plan (tables, indexes, foreign keys) into an empty MariaDB, PostgreSQL and
# SQLite database, against the server's own client running the same
# statements into another empty one: mariadb, psql -1 -f (the plan is one
# transaction there too) and sqlite3 (wrapped in BEGIN/COMMIT likewise).
# Then the preflight of 1,000 creates against a SQLite file of 5,000 tables,
# against sqlite3 running the preflight's two catalog queries. Prints medians
# of RUNS alternating runs and the ratios (ours / peer). Needs the test servers.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_MARIADB_PORT:?start the test servers first}"
: "${DV_POSTGRES_PORT:?start the test servers first}"
runs=${RUNS:-5}
tables=${TABLES:-500}
engines=${ENGINES:-mariadb postgres sqlite}

work=$(mktemp -d /tmp/dravolin-apply-bench.XXXXXX)
db=dv_bench_apply_$$
export PGHOST=$DV_POSTGRES_HOST PGPORT=$DV_POSTGRES_PORT PGUSER=$DV_POSTGRES_USER
export PGPASSWORD=$DV_POSTGRES_PASSWORD PGSSLMODE=disable PGCONNECT_TIMEOUT=5
my=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")
names() { for side in o t; do for i in $(seq "$runs"); do echo "${db}_${side}$i"; done; done; }
cleanup() {
  for n in $(names); do
    "${my[@]}" -e "DROP DATABASE IF EXISTS $n" 2> /dev/null || true
    psql -q -d postgres -c "DROP DATABASE IF EXISTS $n" > /dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/build_bench.sh"
bench_build dv_schema_apply_bench
bin="$build/bench/schema_apply/dv_schema_apply_bench"

echo "bench: $tables-table plans and $runs empty databases per side"
for d in mariadb postgres sqlite; do "$bin" plan "$d" "$tables" "$work/$d.json" "$work/$d.sql"; done
{ echo "BEGIN;"; cat "$work/sqlite.sql"; echo "COMMIT;"; } > "$work/sqlite-tx.sql"
for n in $(names); do
  "${my[@]}" -e "CREATE DATABASE $n CHARACTER SET utf8mb4"
  psql -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $n" > /dev/null
done

# Each run takes the next empty database of its side.
cat > "$work/next.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
side=\$1 engine=\$2; shift 2
n=\$(( \$(cat "$work/\$side.\$engine.n" 2> /dev/null || echo 0) + 1 ))
echo "\$n" > "$work/\$side.\$engine.n"
name=${db}_\$side\$n
case \$side.\$engine in
  o.sqlite) exec "$bin" apply sqlite "$work/\$name.sqlite" "$work/sqlite.json" ;;
  o.*) exec "$bin" apply "\$engine" "\$name" "$work/\$engine.json" ;;
  t.mariadb) exec ${my[*]} --batch "\$name" < "$work/mariadb.sql" ;;
  t.postgres) exec psql -q -1 -v ON_ERROR_STOP=1 -d "\$name" -f "$work/postgres.sql" ;;
  t.sqlite) exec sqlite3 -batch -bail "$work/\$name.sqlite" < "$work/sqlite-tx.sql" ;;
esac
SH
chmod +x "$work/next.sh"

source "$root/bench/pair_runs.sh"
for engine in $engines; do
  echo "== apply_ddl_plan, $engine"
  OURS=("$work/next.sh" o "$engine")
  case $engine in
    mariadb) THEIRS=("$work/next.sh" t mariadb); peer=mariadb ;;
    postgres) THEIRS=("$work/next.sh" t postgres); peer="psql -f" ;;
    sqlite) THEIRS=("$work/next.sh" t sqlite); peer=sqlite3 ;;
  esac
  RUNS=$runs pair_runs "apply_ddl_plan" "$peer" "$peer"
  # Both sides left the same tables.
  last=${db}_o$runs peer_last=${db}_t$runs
  case $engine in
    mariadb) q() { "${my[@]}" -N -e "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$1'"; } ;;
    postgres) q() { psql -qtA -d "$1" -c "SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"; } ;;
    sqlite) q() { sqlite3 "$work/$1.sqlite" "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"; } ;;
  esac
  echo "tables: ours $(q "$last"), $peer $(q "$peer_last")"
done

echo "== preflight of 1000 creates against 5000 tables (SQLite)"
python3 -c "print('\n'.join(f'CREATE TABLE t{i} (id INTEGER);' for i in range(5000)))" > "$work/5000.sql"
sqlite3 -batch "$work/5000.sqlite" < "$work/5000.sql"
"$bin" preflight "$work/5000.sqlite" 1000
OURS=("$bin" preflight "$work/5000.sqlite" 1000)
THEIRS=(sqlite3 "$work/5000.sqlite" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';"
        "SELECT 1 AS can_create_table;")
RUNS=$runs pair_runs "preflight_apply" "sqlite3 (the two queries)" sqlite3
