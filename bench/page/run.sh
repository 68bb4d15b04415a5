#!/usr/bin/env bash
# The page's benchmark (bench.mjs) on a Release dravolin with the built page,
# against the mariadb client. Needs the test servers and tests/e2e's
# node_modules (scripts/setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${DV_BENCH_BUILD:-$root/build/page-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDV_SANITIZE=OFF -DDV_WERROR=ON \
  -DDV_BUILD_UI=ON > /dev/null
cmake --build "$build" --target dravolin > /dev/null
cd "$root/tests/e2e"
exec node "$root/bench/page/bench.mjs" "$build/src/bin/dravolin/dravolin"
