#!/usr/bin/env bash
# A session's whole life (connect, first row, disconnect) by each route to
# MariaDB and PostgreSQL, as a ratio to the direct route: CYCLES (default
# 50) turns of every route, optimised, in one process.
# Needs the test servers: scripts/test-servers start mariadb postgres ssh dante tinyproxy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_MARIADB_PORT:?start the test servers first: scripts/test-servers start mariadb}"
: "${DV_POSTGRES_PORT:?start the test servers first: scripts/test-servers start postgres}"
: "${DV_SSH_PORT:?start the test servers first: scripts/test-servers start ssh}"
: "${DV_DANTE_AUTH_PORT:?start the test servers first: scripts/test-servers start dante}"
: "${DV_TINYPROXY_PORT:?start the test servers first: scripts/test-servers start tinyproxy}"
source "$root/bench/build_bench.sh"
bench_build dv_bench_tunnel_cycle
"$build/bench/tunnels/dv_bench_tunnel_cycle" "${CYCLES:-50}"
