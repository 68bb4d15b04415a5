#!/bin/bash
# The eight trigger recipes applied by apply_trigger_recipe to a 300-column
# MariaDB table against the mariadb client running the same statements, and
# the drift check of a 2,000-trigger script against sha256sum of the same
# bytes. Prints both wall times, their ratios and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

source "$root/bench/build_bench.sh"
bench_build dv_bench_trigger_recipes
bin="$build/bench/trigger_recipes/dv_bench_trigger_recipes"
"$bin" --setup "$work"

client=(mariadb --no-defaults -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT" -u "$DV_MARIADB_USER"
        "-p$DV_MARIADB_PASSWORD" --skip-ssl --batch -e "source $work/apply.sql")

source "$root/bench/pair_runs.sh"
OURS=("$bin" --apply)
THEIRS=("${client[@]}")
pair_runs "apply_trigger_recipe, 8 recipes" "mariadb client, same statements" "client"
OURS=("$bin" --drift "$work/drift.sql")
THEIRS=(sha256sum "$work/drift.sql")
pair_runs "trigger_recipe_drift, 2,000 triggers" "sha256sum of the script" "sha256sum"
