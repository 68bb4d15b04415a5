#!/bin/bash
# The backup engine against the public tools, one run each (RUNS to change):
# the gzip and zstd writers against gzip -6 and zstd -3 on the same dump text
# (SIZE bytes, 1 GiB by default), sha256_file against sha256sum, the writer's
# peak memory on 1 and 4 GiB of generated text, and the SSH dump of one
# database against ssh ... 'mariadb-dump ... | gzip' > file on loopback.
# Needs scripts/test-servers start mariadb ssh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_backup
bin="$build/bench/backup/dv_bench_backup"
out=$work
size=${SIZE:-1073741824}
"$bin" text "$size" > "$out/dump.sql"

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
OURS=("$bin" write gzip "$out/dump.sql" "$out/ours.sql.gz")
THEIRS=(sh -c "exec gzip -6 -c '$out/dump.sql' > '$out/theirs.sql.gz'")
pair_runs "gzip writer" "gzip -6" "gzip -6"
echo "sizes: ours $(stat -c %s "$out/ours.sql.gz"), gzip -6 $(stat -c %s "$out/theirs.sql.gz")"
OURS=("$bin" write zstd "$out/dump.sql" "$out/ours.sql.zst")
THEIRS=(zstd -3 -q -f -o "$out/theirs.sql.zst" "$out/dump.sql")
pair_runs "zstd writer" "zstd -3" "zstd -3"
echo "sizes: ours $(stat -c %s "$out/ours.sql.zst"), zstd -3 $(stat -c %s "$out/theirs.sql.zst")"
rm -f "$out"/*.gz "$out"/*.zst
OURS=("$bin" sha256 "$out/dump.sql")
THEIRS=(sha256sum "$out/dump.sql")
pair_runs "sha256_file" "sha256sum" "sha256sum"
rm -f "$out/dump.sql"
for gib in 1 4; do
  OURS=("$bin" stream gzip $((gib << 30)) "$out/stream.sql.gz")
  single_run "gzip writer on $gib GiB"
  rm -f "$out/stream.sql.gz"
done

# One database of ROWS rows (1,000,000 by default) for the SSH dump.
rows=${ROWS:-1000000}
sql=(mariadb -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER" "-p$DV_MARIADB_PASSWORD")
"${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS dv_bench_m2; USE dv_bench_m2;
  CREATE TABLE IF NOT EXISTS t (id INT PRIMARY KEY, name VARCHAR(64), note TEXT, amount DECIMAL(12,2));
  INSERT IGNORE INTO t SELECT seq, CONCAT('Müşteri ', seq), REPEAT('ğüşiöç', seq % 40), seq * 1.25
  FROM seq_1_to_$rows"
known=$(mktemp -d)
mkdir -p "$known/.ssh"
cp "$DV_SSH_KNOWN_HOSTS" "$known/.ssh/known_hosts"
install -m 600 "$DV_SSH_KEY" "$known/key"  # ssh refuses a key others can read
OURS=(env HOME="$known" "$bin" m2 dv_bench_m2 "$out/m2")
THEIRS=(sh -c "exec ssh -q -o UserKnownHostsFile='$DV_SSH_KNOWN_HOSTS' -o BatchMode=yes -i '$known/key' \
  -p '$DV_SSH_PORT' '$DV_SSH_USER@$DV_SSH_HOST' \
  'MYSQL_PWD=$DV_MARIADB_PASSWORD mariadb-dump --single-transaction --routines --triggers --events \
  --default-character-set=utf8mb4 -h $DV_MARIADB_HOST -P $DV_MARIADB_PORT -u $DV_MARIADB_USER dv_bench_m2 | gzip' \
  > '$out/theirs-m2.sql.gz'")
pair_runs "SSH dump" "ssh ... 'mariadb-dump | gzip'" "ssh pipeline"
rm -rf "$known"
