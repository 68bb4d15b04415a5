#!/usr/bin/env bash
# About 100 MB of one query result (100 rows of 1 MiB) through a PostgreSQL
# session into the run_query reply's JSON text, plain over loopback, by each
# route, each paired in one run (medians of RUNS alternating runs):
#   direct:  ours against psql -At reading the same result into /dev/null;
#   SSH:     our tunnel against an ssh -L forward carrying the same client,
#            and against the same client direct;
#   SOCKS5 (dante, user and password) and HTTP CONNECT (tinyproxy, Basic):
#            the same client over the proxy against it direct.
# Against direct the throughput ratio is the inverse of the time ratio.
# Needs the test servers: scripts/test-servers start postgres ssh dante tinyproxy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$root/build/test-servers.env"; set +a
: "${DV_POSTGRES_PORT:?start the test servers first: scripts/test-servers start postgres}"
: "${DV_SSH_PORT:?start the test servers first: scripts/test-servers start ssh}"
: "${DV_DANTE_AUTH_PORT:?start the test servers first: scripts/test-servers start dante}"
: "${DV_TINYPROXY_PORT:?start the test servers first: scripts/test-servers start tinyproxy}"

work=$(mktemp -d /tmp/dravolin-tunnels.XXXXXX)
forward_pid=
trap '[ -n "$forward_pid" ] && kill "$forward_pid" 2> /dev/null; rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_tunnel_transfer
bin="$build/bench/tunnels/dv_bench_tunnel_transfer"
for route in direct ssh socks5 http; do
  "$bin" "$route" > "$work/check.txt" || { cat "$work/check.txt"; echo "bench: $route failed" >&2; exit 1; }
done

# OpenSSH's own forward on a free loopback port, with the same key (a copy
# only we may read, as ssh wants) and known-hosts file, and none of the
# user's or system's settings.
install -m 600 "$DV_SSH_KEY" "$work/key"
forward_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh -F /dev/null -N -o BatchMode=yes -o ExitOnForwardFailure=yes -o IdentitiesOnly=yes \
  -o UserKnownHostsFile="$DV_SSH_KNOWN_HOSTS" -o StrictHostKeyChecking=yes -i "$work/key" \
  -p "$DV_SSH_PORT" -L "127.0.0.1:$forward_port:$DV_POSTGRES_HOST:$DV_POSTGRES_PORT" \
  "$DV_SSH_USER@$DV_SSH_HOST" &
forward_pid=$!
for try in $(seq 50); do
  "$bin" direct "$forward_port" > /dev/null 2>&1 && break
  [ "$try" = 50 ] && { echo "bench: the ssh -L forward did not come up" >&2; exit 1; }
  sleep 0.1
done

source "$root/bench/pair_runs.sh"
query="SELECT repeat('x', 1048576) FROM generate_series(1, 100)"
OURS=("$bin" direct)
THEIRS=(env PGPASSWORD="$DV_POSTGRES_PASSWORD" PGSSLMODE=disable psql -At -h "$DV_POSTGRES_HOST"
        -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER" -d "$DV_POSTGRES_DATABASE" -c "$query")
pair_runs "direct, run_query into JSON" "direct, psql -At into /dev/null" "psql"
OURS=("$bin" ssh)
THEIRS=("$bin" direct "$forward_port")
pair_runs "our SSH tunnel" "ssh -L forward, same client" "ssh -L"
THEIRS=("$bin" direct)
pair_runs "our SSH tunnel" "direct, same client" "direct"
OURS=("$bin" socks5)
pair_runs "SOCKS5 through dante" "direct, same client" "direct"
OURS=("$bin" http)
pair_runs "HTTP CONNECT through tinyproxy" "direct, same client" "direct"
