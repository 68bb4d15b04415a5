#!/usr/bin/env bash
# "Dışa aktar…" to a CSV file as the page's requests carry it: export_grid of
# a ROWS x 10 grid (default 100,000) then save_export_file of its text, from
# the requests' bodies to the written file, against mariadb -B writing the
# same table of MariaDB to a file. Prints both wall times (medians of RUNS
# alternating runs), the ratio and both peak memories. BASE=<a
# dv_bench_grid_export> pairs that build's road (the build before a change)
# against ours too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${ROWS:-100000}
source "$root/bench/support/prologue.sh"
source "$root/bench/grid_export/table.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_grid_export
bin="$build/bench/grid_export/dv_bench_grid_export"

echo "bench: a ${rows}-row table in MariaDB and the same rows as export_grid arguments"
grid_table "$rows"
grid_rows "$work/args.json"

source "$root/bench/pair_runs.sh"
OURS=("$bin" "$work/args.json" "$work/ours.csv")
THEIRS=(sh -c "\"\$@\" -B -e 'SELECT * FROM dv_bench_save.t' > '$work/theirs.csv'" sh "${sql[@]}")
pair_runs "export_grid + save_export_file" "mariadb -B > file" "mariadb -B"
echo "records: ours $(wc -l < "$work/ours.csv"), theirs $(wc -l < "$work/theirs.csv")"
if [ -n "${BASE:-}" ]; then
  THEIRS=("$BASE" "$work/args.json" "$work/base.csv")
  pair_runs "export_grid + save_export_file" "the same of BASE" "BASE"
fi
