#!/bin/bash
# Scripts replayed through a query tab (the session's connect and the tab's
# close included) against the server's client on the same file: a
# mariadb-dump of about 1 MB (one INSERT per row, ROWS rows) against
# mariadb <, sqlite3's .dump of LITE_ROWS rows (about 1.26 MB) against
# sqlite3 db <, and pgTAP's install script against psql -f. Prints the
# median wall times, peak memories and their ratio (ours / client).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_query_script
bin="$build/bench/query_script/dv_bench_query_script"

rows=${ROWS:-12000}
lite_rows=${LITE_ROWS:-14000}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
mariadb "${mariadb_conn[@]}" --default-character-set=utf8mb4 <<SQL
DROP DATABASE IF EXISTS dv_bench_qs_src; CREATE DATABASE dv_bench_qs_src CHARACTER SET utf8mb4;
DROP DATABASE IF EXISTS dv_bench_qs_ours; CREATE DATABASE dv_bench_qs_ours CHARACTER SET utf8mb4;
DROP DATABASE IF EXISTS dv_bench_qs_theirs; CREATE DATABASE dv_bench_qs_theirs CHARACTER SET utf8mb4;
USE dv_bench_qs_src;
CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(40), note TEXT, price DECIMAL(10,2));
INSERT INTO item SELECT seq, CONCAT('item-', seq), CONCAT('it''s a note; about row ', seq, ' çğış'), seq / 100
  FROM seq_1_to_${rows};
DELIMITER //
CREATE PROCEDURE item_count() BEGIN SELECT COUNT(*) FROM item; END //
DELIMITER ;
SQL
mariadb-dump "${mariadb_conn[@]}" --skip-extended-insert --routines dv_bench_qs_src > "$work/dump.sql"
echo "dump: $(stat -c %s "$work/dump.sql") bytes, $(grep -c '^INSERT' "$work/dump.sql") INSERTs"

source "$root/bench/pair_runs.sh"
OURS=("$bin" dv_bench_qs_ours "$work/dump.sql")
THEIRS=(sh -c "mariadb ${mariadb_conn[*]} dv_bench_qs_theirs < '$work/dump.sql'")
RUNS=${RUNS:-5} pair_runs "query_tab_run" "mariadb < dump" "mariadb"
mariadb "${mariadb_conn[@]}" -e "DROP DATABASE dv_bench_qs_src; DROP DATABASE dv_bench_qs_ours; DROP DATABASE dv_bench_qs_theirs"

# SQLite: the shell's own .dump (one transaction, one INSERT per row).
sqlite3 "$work/src.db" <<SQL
CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, note TEXT, price NUMERIC);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${lite_rows})
INSERT INTO item SELECT i, 'item-' || i, 'it''s a note; about row ' || i || ' çğış', i / 100.0 FROM n;
CREATE TRIGGER item_price BEFORE UPDATE ON item BEGIN SELECT RAISE(ABORT, 'no; never') WHERE NEW.price < 0; END;
SQL
sqlite3 "$work/src.db" .dump > "$work/lite.sql"
sqlite3 "$work/empty.db" "PRAGMA user_version = 0; VACUUM;"
echo "sqlite dump: $(stat -c %s "$work/lite.sql") bytes, $(grep -c '^INSERT' "$work/lite.sql") INSERTs"
OURS=(sh -c "rm -f '$work/ours.db' && cp '$work/empty.db' '$work/ours.db' && '$bin' 'sqlite:$work/ours.db' '$work/lite.sql'")
THEIRS=(sh -c "rm -f '$work/theirs.db' && cp '$work/empty.db' '$work/theirs.db' && sqlite3 '$work/theirs.db' < '$work/lite.sql'")
RUNS=${RUNS:-5} pair_runs "query_tab_run (SQLite)" "sqlite3 < dump" "sqlite3"
[ "$(sqlite3 "$work/ours.db" 'SELECT COUNT(*), SUM(price) FROM item')" = "$(sqlite3 "$work/theirs.db" 'SELECT COUNT(*), SUM(price) FROM item')" ] ||
  echo "sqlite: the two files differ"

# PostgreSQL: pgTAP's install script, where the server's package keeps it.
pgtap=$(pg_config --sharedir)/extension/pgtap.sql
[ -f "$pgtap" ] || { echo "pgTAP's install script is missing: $pgtap (the postgresql pgtap package)"; exit 1; }
echo "pgtap: $(stat -c %s "$pgtap") bytes"
export PGPASSWORD=$DV_POSTGRES_PASSWORD
psql_conn=(-X -q -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER")
# A fresh database for every run on each side, made before the runs: the
# timed command takes the next one (a counter file), nothing else.
runs=${RUNS:-5}
for side in ours theirs; do
  echo 0 > "$work/n_$side"
  for i in $(seq 0 "$runs"); do
    psql "${psql_conn[@]}" -d postgres -c "DROP DATABASE IF EXISTS dv_bench_qs_${side}_$i" \
      -c "CREATE DATABASE dv_bench_qs_${side}_$i" > /dev/null
  done
done
take() { echo "n=\$(cat '$work/n_$1'); echo \$((n + 1)) > '$work/n_$1'"; }
OURS=(sh -c "$(take ours); exec '$bin' postgres:dv_bench_qs_ours_\$n '$pgtap'")
THEIRS=(sh -c "$(take theirs); exec psql ${psql_conn[*]} -d dv_bench_qs_theirs_\$n -f '$pgtap' > /dev/null")
RUNS=${RUNS:-5} pair_runs "query_tab_run (pgTAP)" "psql -f pgtap.sql" "psql"
[ "$(psql "${psql_conn[@]}" -d dv_bench_qs_ours_0 -Atc "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE nspname = 'public'")" = \
  "$(psql "${psql_conn[@]}" -d dv_bench_qs_theirs_0 -Atc "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE nspname = 'public'")" ] ||
  echo "pgtap: the two databases differ"
for side in ours theirs; do
  for i in $(seq 0 "$runs"); do psql "${psql_conn[@]}" -d postgres -c "DROP DATABASE dv_bench_qs_${side}_$i" > /dev/null; done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
