#!/usr/bin/env bash
# The studio's resident size after a day's work (day.mjs): idle at the start,
# after the battery of commands, while it sits idle, and the ratio. Needs the
# MariaDB and PostgreSQL test servers (scripts/test-servers start mariadb
# postgres) and tests/e2e's node_modules (scripts/setup --test). BIN=<a
# dravolin> measures that build instead of building one; BASE=<a dravolin>
# runs beside it in the same rounds (the build before a change).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${BIN:-}" ]; then
  source "$root/bench/build_bench.sh"
  bench_build dravolin
  BIN="$build/src/bin/dravolin/dravolin"
fi
exec node "$root/bench/memory/day.mjs" "$BIN" ${BASE:+"$BASE"}
