#!/bin/bash
# 500 views, 500 procedures and 500 events previewed (preview_view_ddl,
# preview_routine_ddl, preview_event_ddl) and created (create_view,
# create_routine, create_event) through the commands, in a database made
# again first, against the mariadb client running the same statements; one
# run each (RUNS to change). Prints both wall times, their ratio and both
# peak memories. Needs scripts/test-servers start mariadb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_object_ddl
bin="$build/bench/object_ddl/dv_bench_object_ddl"
"$bin" --setup "$work/objects.sql"

client=(mariadb "${mariadb_conn[@]}" --batch)

source "$root/bench/pair_runs.sh"
export RUNS=${RUNS:-1}
OURS=("$bin" --run)
THEIRS=(sh -c 'exec "$@" < "$0"' "$work/objects.sql" "${client[@]}")
pair_runs "1,500 objects previewed and created" "mariadb client, same statements" "client"
