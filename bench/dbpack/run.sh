#!/bin/bash
# The full backup of a four-table database of about SIZE_MB megabytes (1000
# by default) against mariadb-dump --single-transaction --quick piped into
# zip -6 (and into zstd -3 beside it, and writing its plain text to a file:
# the floor of one connection, whose server thread sends all the rows; the
# pack reads its four tables on four connections at once),
# and the restore of that pack over the database against the mariadb client
# reading mariadb-dump's text, one run each (RUNS to change); then the
# pack's and the restore's peak memory with 1 and 4 million rows per table
# (ROW_MILLIONS to change), and the inspection's time, which the data's size
# should not change. Both sides use one transport (TRANSPORT,
# bench/support/transport.sh).
# Needs scripts/test-servers start mariadb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"
source "$root/bench/support/transport.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_dbpack
bin="$build/bench/dbpack/dv_bench_dbpack"
out=$work
sql=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")

# Four tables of ROWS rows each: about 250 bytes a row.
fill() {  # database rows
  "${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS $1; USE $1;
    CREATE TABLE IF NOT EXISTS orders (id INT PRIMARY KEY, customer VARCHAR(64), placed DATETIME, amount DECIMAL(12,2), note TEXT);
    CREATE TABLE IF NOT EXISTS items (id INT PRIMARY KEY, order_id INT, sku VARCHAR(32), qty INT, price DOUBLE, descr VARCHAR(200));
    CREATE TABLE IF NOT EXISTS people (id INT PRIMARY KEY, name VARCHAR(80), email VARCHAR(120), born DATE, flag TINYINT(1), bio TEXT);
    CREATE TABLE IF NOT EXISTS events (id BIGINT PRIMARY KEY, at TIMESTAMP NULL, kind ENUM('a','b','c'), payload BLOB, score FLOAT);
    INSERT IGNORE INTO orders SELECT seq, CONCAT('Müşteri ', seq), '2024-01-01' + INTERVAL seq SECOND, seq * 1.25, REPEAT('ğüşiöç ', 8 + seq % 20) FROM seq_1_to_$2;
    INSERT IGNORE INTO items SELECT seq, seq % 100000, CONCAT('SKU-', seq % 9973), seq % 7, seq / 3, REPEAT('ürün açıklaması ', 6 + seq % 8) FROM seq_1_to_$2;
    INSERT IGNORE INTO people SELECT seq, CONCAT('Ad Soyad ', seq), CONCAT('kisi', seq, '@example.com'), '1970-01-01' + INTERVAL seq % 20000 DAY, seq % 3, REPEAT('bir iki üç ', 10 + seq % 10) FROM seq_1_to_$2;
    INSERT IGNORE INTO events SELECT seq, '2024-01-01' + INTERVAL seq MINUTE, ELT(1 + seq % 3, 'a', 'b', 'c'), UNHEX(SHA2(seq, 256)), seq / 7 FROM seq_1_to_$2;"
}

rows=$(( ${SIZE_MB:-1000} * 1000 ))  # about 1 KB a row over the four tables
fill dv_bench_pack "$rows"
echo "database: $("${sql[@]}" -N -e "SELECT ROUND(SUM(DATA_LENGTH + INDEX_LENGTH) / 1e6) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'dv_bench_pack'") MB, $rows rows a table"

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
export MYSQL_PWD=$DV_MARIADB_PASSWORD
echo "transport: $DV_BENCH_TRANSPORT"
dump="mariadb-dump $client_tls --single-transaction --quick --routines --triggers --events -h $DV_MARIADB_HOST -P $DV_MARIADB_PORT -u $DV_MARIADB_USER dv_bench_pack"
OURS=("$bin" pack dv_bench_pack "$out/ours.dbpack")
THEIRS=(sh -c "$dump | zip -6 -q '$out/theirs.zip' -")
pair_runs "full backup" "mariadb-dump | zip -6" "mariadb-dump | zip -6"
echo "sizes: ours $(stat -c %s "$out/ours.dbpack"), zip -6 $(stat -c %s "$out/theirs.zip")"
rm -f "$out/theirs.zip"
THEIRS=(sh -c "$dump | zstd -3 -q > '$out/theirs.sql.zst'")
pair_runs "full backup" "mariadb-dump | zstd -3" "mariadb-dump | zstd -3"
THEIRS=(sh -c "$dump > '$out/theirs.sql'")
pair_runs "full backup" "mariadb-dump > file" "mariadb-dump > file"
rm -f "$out/theirs.sql"
$dump > "$out/dump.sql"
OURS=("$bin" restore "$out/ours.dbpack")
THEIRS=(sh -c "mariadb $client_tls -h $DV_MARIADB_HOST -P $DV_MARIADB_PORT -u $DV_MARIADB_USER dv_bench_pack < '$out/dump.sql'")
pair_runs "restore" "mariadb < dump.sql" "mariadb < dump.sql"
rm -f "$out"/*

for m in ${ROW_MILLIONS:-1 4}; do
  fill "dv_bench_pack_$m" $((m * 1000000))
  OURS=("$bin" pack "dv_bench_pack_$m" "$out/rss.dbpack")
  single_run "full backup, $m M rows a table"
  OURS=("$bin" restore "$out/rss.dbpack")
  single_run "restore, $m M rows a table"
  OURS=("$bin" inspect "$out/rss.dbpack")
  single_run "inspection, $m M rows a table"
  rm -f "$out/rss.dbpack"
done
