#!/bin/bash
# SELECT * of a 10-column table of 100,000 and 1,000,000 rows (SIZES) on
# each engine (ENGINES: mariadb postgres firebird sqlite) through a query
# tab and through run_query, against the engine's own client writing the
# rows to /dev/null (mariadb -B, psql -A, isql-fb, sqlite3 -batch). The
# three run in turn RUNS times (default 5); prints each one's median wall
# time and peak memory and the medians of the paired ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"
source "$root/bench/build_bench.sh"
source "$root/bench/pair_runs.sh"
bench_build dv_bench_query_tab
bin="$build/bench/query_tab/dv_bench_query_tab"

engines=${ENGINES:-mariadb postgres firebird sqlite}
sizes=${SIZES:-100000 1000000}
runs=${RUNS:-5}
export PGPASSWORD=${DV_POSTGRES_PASSWORD:-}
psql_conn=(-h "${DV_POSTGRES_HOST:-}" -p "${DV_POSTGRES_PORT:-}" -U "${DV_POSTGRES_USER:-}" -X -q)
fb_db=${DV_FIREBIRD_DIR:-}/main/data/query-tab-bench-$$.fdb
trap 'rm -rf "$work"; rm -f "$fb_db"' EXIT INT TERM
isql() {  # isql DATABASE, the script on stdin
  ISC_USER=SYSDBA ISC_PASSWORD=${DV_FIREBIRD_PASSWORD:-} FIREBIRD=${DV_FIREBIRD_DIR:-}/main \
    isql-fb -q "127.0.0.1/${DV_FIREBIRD_PORT:-}:$1"
}

fill() {  # fill ENGINE: tables t100000 and t1000000 (the SIZES)
  local n
  case $1 in
    mariadb)
      mariadb "${mariadb_conn[@]}" -e "DROP DATABASE IF EXISTS dv_bench_qt; CREATE DATABASE dv_bench_qt CHARACTER SET utf8mb4"
      for n in $sizes; do
        mariadb "${mariadb_conn[@]}" dv_bench_qt -e "CREATE TABLE t$n (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE,
          price DECIMAL(12,2), name VARCHAR(40), note TEXT, made DATETIME(3), day DATE, flag TINYINT(1), tag VARBINARY(16));
          INSERT INTO t$n SELECT seq, seq * 7919, seq / 7.0, seq / 100, CONCAT('name-', seq),
          CONCAT('a note about row ', seq, ' çğış'), '2024-01-02 03:04:05.125' + INTERVAL seq SECOND,
          '2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_$n"
      done ;;
    postgres)
      psql "${psql_conn[@]}" -d postgres -c "DROP DATABASE IF EXISTS dv_bench_qt" -c "CREATE DATABASE dv_bench_qt"
      for n in $sizes; do
        psql "${psql_conn[@]}" -d dv_bench_qt -c "CREATE TABLE t$n (id INT PRIMARY KEY, big BIGINT,
          ratio DOUBLE PRECISION, price DECIMAL(12,2), name VARCHAR(40), note TEXT, made TIMESTAMP, day DATE,
          flag BOOLEAN, tag BYTEA)" -c "INSERT INTO t$n SELECT g, g::bigint * 7919, g / 7.0, g / 100.0, 'name-' || g,
          'a note about row ' || g || ' çğış', TIMESTAMP '2024-01-02 03:04:05.125' + g * INTERVAL '1 second',
          DATE '2024-01-02' + g % 1000, g % 2 = 1, decode(lpad(to_hex(g), 8, '0'), 'hex')
          FROM generate_series(1, $n) g"
      done ;;
    firebird)
      printf "CREATE DATABASE '127.0.0.1/%s:%s' DEFAULT CHARACTER SET UTF8;\n" "$DV_FIREBIRD_PORT" "$fb_db" |
        ISC_USER=SYSDBA ISC_PASSWORD=$DV_FIREBIRD_PASSWORD FIREBIRD=$DV_FIREBIRD_DIR/main isql-fb -q > /dev/null
      for n in $sizes; do
        isql "$fb_db" > /dev/null <<SQL
SET TERM ^;
CREATE TABLE T$n (ID INTEGER PRIMARY KEY, BIG BIGINT, RATIO DOUBLE PRECISION, PRICE NUMERIC(12,2),
  NAME VARCHAR(40), NOTE VARCHAR(60), MADE TIMESTAMP, DAY_ DATE, FLAG BOOLEAN, TAG VARCHAR(16))^
COMMIT^
EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
  WHILE (I <= $n) DO BEGIN
    INSERT INTO T$n VALUES (:I, :I * 7919, :I / 7.0, :I / 100.0, 'name-' || :I, 'a note about row ' || :I || ' çğış',
      DATEADD(:I SECOND TO TIMESTAMP '2024-01-02 03:04:05.125'), DATEADD(MOD(:I, 1000) DAY TO DATE '2024-01-02'),
      MOD(:I, 2) = 1, LPAD(:I, 8, '0'));
    I = I + 1;
  END
END^
COMMIT^
SQL
      done ;;
    sqlite)
      rm -f "$work/qt.db"
      for n in $sizes; do
        sqlite3 "$work/qt.db" <<SQL
CREATE TABLE t$n (id INTEGER PRIMARY KEY, big INTEGER, ratio REAL, price NUMERIC, name TEXT, note TEXT,
  made TEXT, day TEXT, flag INTEGER, tag BLOB);
WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < $n)
INSERT INTO t$n SELECT g, g * 7919, g / 7.0, g / 100.0, 'name-' || g, 'a note about row ' || g || ' çğış',
  datetime('2024-01-02 03:04:05', '+' || g || ' seconds'), date('2024-01-02', '+' || (g % 1000) || ' days'),
  g % 2, CAST(printf('%08X', g) AS BLOB) FROM s;
SQL
      done ;;
  esac
}

client() {  # client ENGINE SQL: sets CLIENT, the engine's own client's command
  case $1 in
    mariadb) CLIENT=(mariadb "${mariadb_conn[@]}" -B dv_bench_qt -e "$2") ;;
    postgres) CLIENT=(psql "${psql_conn[@]}" -A -d dv_bench_qt -c "$2") ;;
    firebird)
      echo "$2;" > "$work/fb.sql"
      CLIENT=(env ISC_USER=SYSDBA "ISC_PASSWORD=$DV_FIREBIRD_PASSWORD" "FIREBIRD=$DV_FIREBIRD_DIR/main"
              isql-fb -q -i "$work/fb.sql" "127.0.0.1/$DV_FIREBIRD_PORT:$fb_db") ;;
    sqlite) CLIENT=(sqlite3 -batch "$work/qt.db" "$2") ;;
  esac
}

where() {  # the DATABASE argument of the bench program
  case $1 in
    mariadb|postgres) echo dv_bench_qt ;;
    firebird) echo "$fb_db" ;;
    sqlite) echo "$work/qt.db" ;;
  esac
}

ratio_median() {  # ratio_median A... -- B...: the median of A[i] / B[i]
  local a=() b=() i
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for i in "${!a[@]}"; do awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN {printf "%.4f\n", x / y}'; done | median
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for e in $engines; do
  echo "== $e: filling"
  fill "$e"
  for n in $sizes; do
    sql="SELECT * FROM t$n"
    db=$(where "$e")
    client "$e" "$sql"
    tw=() tp=() qw=() qp=() cw=() cp=()
    for _ in $(seq "$runs"); do
      read -r -a r <<< "$(measure "$bin" "$e" "$db" tab "$sql")"; tw+=("${r[0]}"); tp+=("${r[1]}")
      read -r -a r <<< "$(measure "$bin" "$e" "$db" run_query "$sql")"; qw+=("${r[0]}"); qp+=("${r[1]}")
      read -r -a r <<< "$(measure "${CLIENT[@]}")"; cw+=("${r[0]}"); cp+=("${r[1]}")
    done
    m() { printf '%s\n' "$@" | median; }
    echo "$e $n rows: tab $(m "${tw[@]}")s peak $(m "${tp[@]}") KiB; run_query $(m "${qw[@]}")s peak $(m "${qp[@]}") KiB;" \
         "client $(m "${cw[@]}")s peak $(m "${cp[@]}") KiB"
    echo "$e $n rows, paired ratios (medians): tab/client $(ratio_median "${tw[@]}" -- "${cw[@]}")," \
         "run_query/client $(ratio_median "${qw[@]}" -- "${cw[@]}"), tab/run_query $(ratio_median "${tw[@]}" -- "${qw[@]}")," \
         "peak tab/run_query $(ratio_median "${tp[@]}" -- "${qp[@]}")"
  done
  case $e in
    mariadb) mariadb "${mariadb_conn[@]}" -e "DROP DATABASE dv_bench_qt" ;;
    postgres) psql "${psql_conn[@]}" -d postgres -c "DROP DATABASE dv_bench_qt" ;;
  esac
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
