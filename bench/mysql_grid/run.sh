#!/bin/bash
# The data grid and the catalog through DbManager against the mariadb client
# doing the same work, each a whole process timed from outside, as ratios
# (ours / client, median of RUNS pairs run in turn):
#   one page of 1,000 rows at offset 0 and at offset 500,000 of a 1,000,000-row table;
#   10,000 updates in one apply_data_changes against the same statements piped into the client;
#   list_tables and get_table_def of every table of a 2,000-table database against
#   mariadb-dump --no-data into /dev/null.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_mysql_grid
bin="$build/bench/mysql_grid/dv_bench_mysql_grid"
[ -n "${SKIP_SETUP:-}" ] || "$bin" setup
"$bin" edits-sql "$work/edits.sql"

client=(mariadb "${mariadb_conn[@]}" --batch --quick)
dump=(mariadb-dump "${mariadb_conn[@]}" --no-data dv_bench_many)

seconds() {  # wall seconds of one run, output thrown away
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ratio() {  # name, then our command, "--", the client's command
  local name=$1; shift
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  local rs=()
  for _ in $(seq "${RUNS:-5}"); do
    local a b
    a=$(seconds "${ours[@]}")
    b=$(seconds "$@")
    rs+=("$(echo "$a / $b" | bc -l)")
  done
  printf '%s: ours / client %.2f\n' "$name" "$(printf '%s\n' "${rs[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}

page() { "${client[@]}" -e "SELECT * FROM dv_bench_grid.big LIMIT 1000 OFFSET $1"; }
edits_client() { "${client[@]}" < "$work/edits.sql"; }

ratio "page at offset 0" "$bin" page 0 -- page 0
ratio "page at offset 500000" "$bin" page 500000 -- page 500000
ratio "10,000 edits in one transaction" "$bin" edits -- edits_client
ratio "list_tables + get_table_def of 2,000 tables" "$bin" catalog -- "${dump[@]}"
