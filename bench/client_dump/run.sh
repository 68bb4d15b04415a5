#!/bin/bash
# The client dump of 4 tables of ROWS rows (1,000,000 by default), one run
# each (RUNS to change), against the public tools on the same database:
# serial zstd and 4 parallel tables zstd against
# mariadb-dump --single-transaction --quick | zstd -3, 4 parallel tables gzip
# against mydumper -t 4 -c --trx-consistency-only (with the sizes), the peak
# memory of a serial dump at ROWS and 4 x ROWS rows a table, keyed or not,
# and a run killed in its fourth table resumed. Both sides use one transport
# (TRANSPORT, bench/support/transport.sh). Needs scripts/test-servers start
# mariadb, and mydumper (scripts/setup --test).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"
source "$root/bench/support/transport.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_client_dump
bin="$build/bench/client_dump/dv_bench_client_dump"
out=$work
rows=${ROWS:-1000000}
sql=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")
login=(-h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER")
echo "transport: $DV_BENCH_TRANSPORT"

source "$root/bench/support/mariadb_fill.sh"
fill dv_bench_client_dump "$rows" key 4

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
export MYSQL_PWD=$DV_MARIADB_PASSWORD
OURS=("$bin" dump dv_bench_client_dump "$out/ours" zstd 1)
THEIRS=(sh -c "exec mariadb-dump $client_tls --single-transaction --quick ${login[*]} dv_bench_client_dump | zstd -3 -q > '$out/theirs.sql.zst'")
pair_runs "client dump, zstd" "mariadb-dump --single-transaction --quick | zstd -3" "mariadb-dump | zstd"
echo "sizes: ours $(find "$out/ours" -name '*.sql.zst' -exec stat -c %s {} +), theirs $(stat -c %s "$out/theirs.sql.zst")"
OURS=("$bin" dump dv_bench_client_dump "$out/ours" zstd 4)
pair_runs "client dump, 4 tables at once, zstd" "mariadb-dump --single-transaction --quick | zstd -3" "mariadb-dump | zstd"
rm -rf "$out/ours" "$out/theirs.sql.zst"
OURS=("$bin" dump dv_bench_client_dump "$out/ours" gzip 4)
THEIRS=(sh -c "rm -rf '$out/mydumper' && exec mydumper $mydumper_tls -t 4 -c --trx-consistency-only ${login[*]} -p \"\$MYSQL_PWD\" \
  -B dv_bench_client_dump -o '$out/mydumper'")
pair_runs "client dump, 4 tables at once, gzip" "mydumper -t 4 -c --trx-consistency-only" "mydumper"
echo "sizes: ours $(find "$out/ours" -name '*.sql.gz' -exec stat -c %s {} +), mydumper $(du -cb "$out/mydumper"/*.gz | tail -1 | cut -f1)"
rm -rf "$out/ours" "$out/mydumper"

# Memory: one serial dump of a table of N and of 4 x N rows, keyed and not.
for kind in key nokey; do
  for n in "$rows" $((rows * 4)); do
    fill "dv_bench_client_dump_$kind$n" "$n" "$kind" 1
    OURS=("$bin" dump "dv_bench_client_dump_$kind$n" "$out/mem" zstd 1)
    single_run "client dump of $n rows ($kind)"
    rm -rf "$out/mem"
    "${sql[@]}" -e "DROP DATABASE dv_bench_client_dump_$kind$n"
  done
done

# A run killed in its fourth table, then resumed: only that table is read again.
"$bin" kill dv_bench_client_dump "$out/resume" zstd t4 2>/dev/null || true
OURS=("$bin" dump dv_bench_client_dump "$out/resume" zstd 1)
THEIRS=("$bin" dump dv_bench_client_dump "$out/whole" zstd 1)
pair_runs "resumed in the fourth table" "the whole dump" "whole dump" 2>&1
"$bin" kill dv_bench_client_dump "$out/resume2" zstd t4 2>/dev/null || true
"$bin" dump dv_bench_client_dump "$out/resume2" zstd 1
