#!/bin/bash
# The trigger explorer over 2,000 MariaDB triggers against the mariadb client
# running the same texts: create_trigger and drop_trigger of each, and
# list_trigger_details of them all; and analyze_trigger_chain of their texts
# against grep -ciE of the same patterns. Prints both wall times, their
# ratios and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/support/prologue.sh"

source "$root/bench/build_bench.sh"
bench_build dv_bench_trigger_tools
bin="$build/bench/trigger_tools/dv_bench_trigger_tools"
"$bin" --setup "$work"

client=(mariadb "${mariadb_conn[@]}" --batch dv_bench_triggers)

source "$root/bench/pair_runs.sh"
OURS=("$bin" --cycle)
THEIRS=("${client[@]}" -e "source $work/cycle.sql")
# Each trigger change costs the server tens of milliseconds: one pair by default.
RUNS=${CYCLE_RUNS:-1} pair_runs "create_trigger + drop_trigger, 2,000 triggers" "mariadb client, same statements" "client"

"$bin" --create
OURS=("$bin" --list)
THEIRS=("${client[@]}" -e "source $work/list.sql")
pair_runs "list_trigger_details, 2,000 triggers" "mariadb client, same SELECT" "client"

OURS=("$bin" --chain "$work/texts.txt")
THEIRS=(grep -ciE "from |insert into |update |delete from " "$work/texts.txt")
pair_runs "analyze_trigger_chain, 2,000 texts" "grep -ciE, same patterns" "grep"
