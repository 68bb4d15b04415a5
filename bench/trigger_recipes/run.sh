#!/bin/bash
# The eight trigger recipes applied by apply_trigger_recipe to a 300-column
# MariaDB table against the mariadb client running the same statements, and
# the drift check of a 2,000-trigger script against sha256sum of the same
# bytes. Prints both wall times, their ratios and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_trigger_recipes
bin="$build/bench/trigger_recipes/dv_bench_trigger_recipes"
"$bin" --setup "$work"

client=(mariadb "${mariadb_conn[@]}" --batch -e "source $work/apply.sql")

source "$root/bench/pair_runs.sh"
OURS=("$bin" --apply)
THEIRS=("${client[@]}")
pair_runs "apply_trigger_recipe, 8 recipes" "mariadb client, same statements" "client"
OURS=("$bin" --drift "$work/drift.sql")
THEIRS=(sha256sum "$work/drift.sql")
pair_runs "trigger_recipe_drift, 2,000 triggers" "sha256sum of the script" "sha256sum"
