#!/usr/bin/env bash
# The studio's resident size after rounds of large replies on the worker
# pool (memory_bench.cpp): idle before, peak, and idle after each round.
# Needs the MariaDB test server (scripts/test-servers start mariadb).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a

source "$root/bench/build_bench.sh"
bench_build dv_bench_memory dv_bench_mysql_run_query
"$build/bench/mysql/dv_bench_mysql_run_query" --setup
exec "$build/bench/memory/dv_bench_memory" "$@"
