#!/bin/bash
# dravolin-backup --strategy m1 --compression zstd of 4 tables of ROWS rows
# (1,000,000 by default) against mariadb-dump --single-transaction --quick |
# zstd -3, one run each (RUNS to change); its peak memory at ROWS and
# 4 x ROWS rows in one table; and the time from its start to its first
# finding, which follows its first query. Needs scripts/test-servers start
# mariadb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dravolin-backup
bin="$build/src/bin/dravolin-backup/dravolin-backup"
out=$work
rows=${ROWS:-1000000}
sql=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")
login=(-h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER")
source "$root/bench/support/mariadb_fill.sh"
fill dv_bench_cli "$rows" key 4

cat > "$out/sessions.json" <<JSON
[{"id": "s-bench", "name": "bench", "db_type": "mysql", "host": "$DV_MARIADB_HOST", "port": $DV_MARIADB_PORT,
  "user": "$DV_MARIADB_USER"}]
JSON
export MYSQL_PWD=$DV_MARIADB_PASSWORD
backup() {  # database target
  echo "$bin" --profile bench --strategy m1 --compression zstd --database "$1" --target-dir "$2" \
    --sessions-file "$out/sessions.json" --password-env MYSQL_PWD --keep-last 1
}

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
read -r -a OURS <<< "$(backup dv_bench_cli "$out/ours")"
THEIRS=(sh -c "exec mariadb-dump --single-transaction --quick ${login[*]} dv_bench_cli | zstd -3 -q > '$out/theirs.sql.zst'")
pair_runs "dravolin-backup m1 zstd" "mariadb-dump --single-transaction --quick | zstd -3" "mariadb-dump | zstd"
echo "sizes: ours $(find "$out/ours" -name '*.sql.zst' -exec stat -c %s {} +), theirs $(stat -c %s "$out/theirs.sql.zst")"
rm -rf "$out/ours" "$out/theirs.sql.zst"

# Start to the first finding line: the answer to its first query.
mkfifo "$out/err"
for _ in 1 2 3; do
  start=$(date +%s%N)
  $(backup dv_bench_cli "$out/first") > /dev/null 2> "$out/err" &
  exec 3< "$out/err"
  IFS= read -r first <&3
  took=$((($(date +%s%N) - start) / 1000000))
  cat <&3 > /dev/null
  exec 3<&-
  wait
  echo "start to first finding: $took ms ($first)"
  rm -rf "$out/first"
done

# Memory: one table of N and of 4 x N rows.
for n in "$rows" $((rows * 4)); do
  fill "dv_bench_cli_$n" "$n" key 1
  read -r -a OURS <<< "$(backup "dv_bench_cli_$n" "$out/mem")"
  single_run "dravolin-backup of $n rows"
  rm -rf "$out/mem"
  "${sql[@]}" -e "DROP DATABASE dv_bench_cli_$n"
done
