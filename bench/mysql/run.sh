#!/bin/bash
# run_query of 200,000 rows x 10 columns through DbManager into JSON text,
# against the mariadb client reading the same rows into /dev/null.
# Prints both wall times, their ratio (ours / client) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${DV_BENCH_BUILD:-$root/build/mariadb-bench}
set -a; . "$root/build/test-servers.env"; set +a

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDV_SANITIZE=OFF -DDV_WERROR=ON \
  -DDV_BUILD_UI=OFF > /dev/null
cmake --build "$build" --target dv_bench_mysql_run_query > /dev/null
bin="$build/bench/mysql/dv_bench_mysql_run_query"
"$bin" --setup

query="SELECT * FROM wide ORDER BY id"
client=(mariadb --no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        "-p$DV_MARIADB_PASSWORD" --skip-ssl --batch --quick dv_bench -e "$query")

measure() {  # prints "<wall seconds> <peak KiB>"
  local out
  out=$( { /usr/bin/time -v "$@" > /dev/null; } 2>&1 )
  local wall peak
  wall=$(echo "$out" | awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}')
  peak=$(echo "$out" | awk -F': ' '/Maximum resident set size/ {print $2}')
  echo "$wall $peak"
}

runs=${RUNS:-5}
ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(measure "$bin")")
  theirs+=("$(measure "${client[@]}")")
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ow=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | median)
op=$(printf '%s\n' "${ours[@]}" | awk '{print $2}' | median)
tw=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | median)
tp=$(printf '%s\n' "${theirs[@]}" | awk '{print $2}' | median)
echo "run_query into JSON: ${ow}s, peak ${op} KiB"
echo "mariadb --batch --quick: ${tw}s, peak ${tp} KiB"
awk -v a="$ow" -v b="$tw" 'BEGIN {printf "ratio (ours / client): %.2f\n", a / b}'
