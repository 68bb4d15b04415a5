#!/usr/bin/env bash
# The page's benchmark (bench.mjs) on a Release dravolin with the built page,
# against the mariadb client. BASE=<a dravolin> times that build too, in the
# same runs (the build before a change). Needs the test servers and tests/e2e's
# node_modules (scripts/setup --test). Then query_script.mjs: a 1 MB dump
# pasted into a query tab and run as a script, against `mariadb < dump`; and
# webkit.mjs: the first paint in the studio's own WebKitGTK window on Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/build_bench.sh"
bench_build dravolin
cd "$root/tests/e2e"
node "$root/bench/page/bench.mjs" "$build/src/bin/dravolin/dravolin" ${BASE:+"$BASE"}
node "$root/bench/page/query_script.mjs" "$build/src/bin/dravolin/dravolin"
exec node "$root/bench/page/webkit.mjs" "$build/src/bin/dravolin/dravolin"
