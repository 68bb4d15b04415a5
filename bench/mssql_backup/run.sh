#!/bin/bash
# The native backup's SFTP download of a SIZE_MB file (1024 by default)
# against OpenSSH's sftp fetching it over loopback, and its share copy
# against cp and against cp with the flush the copy makes, one run each
# (RUNS to change); both sides' files compared whole; then the download's peak
# memory at a quarter of the size, which the file's size should not change.
# Needs scripts/test-servers start ssh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_mssql_backup
bin="$build/bench/mssql_backup/dv_bench_mssql_backup"
out=$work
chmod 755 "$out"
mkdir -m 777 "$out/server" "$out/home" "$out/home/.ssh"
echo "[127.0.0.1]:$DV_SSH_PORT $(cut -d' ' -f1,2 "$DV_SSH_HOST_KEY_PUB")" > "$out/home/.ssh/known_hosts"
export HOME=$out/home
# OpenSSH's client takes no private key that others may read.
install -m 600 "$DV_SSH_KEY" "$out/key"
size=${SIZE_MB:-1024}
head -c "$((size << 20))" /dev/urandom > "$out/server/db.bak"
head -c "$((size << 18))" /dev/urandom > "$out/server/quarter.bak"
chmod 644 "$out/server/"*.bak

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
fresh() { rm -f "$out/local.part" "$out/theirs"; }
OURS=(bash -c "rm -f $out/local.part; exec $bin sftp $out/server/db.bak $out/local.part")
THEIRS=(bash -c "rm -f $out/theirs; echo 'get $out/server/db.bak $out/theirs' | exec sftp -q -b - -i $out/key \
  -P $DV_SSH_PORT -o UserKnownHostsFile=$out/home/.ssh/known_hosts $DV_SSH_USER@127.0.0.1")
# A peer that failed would be timed as a fast one.
both_fetched() {
  cmp -s "$out/server/db.bak" "$out/local.part" && cmp -s "$out/server/db.bak" "$out/theirs" ||
    { echo "bench: a side did not copy the whole file" >&2; exit 1; }
}
pair_runs "S2 SFTP download of ${size} MiB" "sftp get" "sftp"
both_fetched
OURS=(bash -c "rm -f $out/local.part; exec $bin share $out/server/db.bak $out/local.part")
THEIRS=(bash -c "rm -f $out/theirs; exec cp $out/server/db.bak $out/theirs")
pair_runs "S2 share copy of ${size} MiB" "cp" "cp"
both_fetched
# The copy flushes its file to disk before the digest; cp leaves that to the system.
THEIRS=(bash -c "rm -f $out/theirs; cp $out/server/db.bak $out/theirs && exec sync $out/theirs")
pair_runs "S2 share copy of ${size} MiB" "cp, then sync of the file" "cp + sync"
both_fetched
OURS=(bash -c "rm -f $out/local.part; exec $bin sftp $out/server/quarter.bak $out/local.part")
single_run "S2 SFTP download of $((size / 4)) MiB"
fresh
