#!/bin/bash
# bak_offline_inspect and a 1,000-row preview of a synthetic backup of about
# SIZE_MB MiB (1024 by default) against cat file > /dev/null and sha256sum of
# the same cached file; then the peak memory of both at 256 MiB and at the
# full size. The files go to BAK_DIR (default build/bench-bak), removed after.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/build_bench.sh"
bench_build dv_bench_bak
bin="$build/bench/bak/dv_bench_bak"
dir=${BAK_DIR:-$root/build/bench-bak}
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
size=${SIZE_MB:-1024}
big="$dir/big.bak"
small="$dir/small.bak"
"$bin" write "$big" "$size"
"$bin" write "$small" 256
cat "$big" "$small" > /dev/null
echo "file: $(stat -c %s "$big") bytes; $("$bin" inspect "$big")"

source "$root/bench/pair_runs.sh"
OURS=("$bin" inspect "$big")
THEIRS=(sh -c "cat '$big' > /dev/null")
pair_runs "bak_offline_inspect" "cat > /dev/null" "cat"
THEIRS=(sha256sum "$big")
pair_runs "bak_offline_inspect" "sha256sum" "sha256sum"
OURS=("$bin" preview "$big" olaylar 1000)
THEIRS=(sh -c "cat '$big' > /dev/null")
pair_runs "preview of 1,000 rows" "cat > /dev/null" "cat"

for f in "$small" "$big"; do
  OURS=("$bin" inspect "$f")
  single_run "inspect, $(($(stat -c %s "$f") / 1048576)) MiB"
done
