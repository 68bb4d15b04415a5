#!/usr/bin/env bash
# "Dışa aktar…" to a CSV file as the page feeds one export job: export_file_start,
# export_file_rows of each part of 20,000 rows (the page's part), then
# export_file_finish, from the requests' bodies to the written file, against
# mariadb -B writing the same table of MariaDB to a file. For each of SIZES
# (default 100000 and 1000000 rows x 10): both wall times (medians of RUNS
# alternating runs), the ratio and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"
source "$root/bench/grid_export/table.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_grid_file
bin="$build/bench/grid_export/dv_bench_grid_file"
source "$root/bench/pair_runs.sh"

for rows in ${SIZES:-100000 1000000}; do
  echo "bench: a ${rows}-row table in MariaDB and the same rows as export_file_rows parts"
  grid_table "$rows"
  grid_rows "$work/start.json" "$work/parts" 20000
  OURS=("$bin" "$work/start.json" "$work/parts" "$work/ours.csv")
  THEIRS=(sh -c "\"\$@\" -B -e 'SELECT * FROM dv_bench_save.t' > '$work/theirs.csv'" sh "${sql[@]}")
  pair_runs "export_file_* of $rows rows" "mariadb -B > file" "mariadb -B"
  echo "records: ours $(wc -l < "$work/ours.csv"), theirs $(wc -l < "$work/theirs.csv")"
  rm -f "$work"/*.csv "$work/parts"
done
