#!/usr/bin/env bash
# Saving a large text from the page: one POST of save_export_file carrying
# the text (default 1,000,000 lines, about 167 MB, the size of a 1M-row SQL
# dump) to a running Release dravolin, from the request's first byte to the
# written file, against cp of the same text. Prints both wall times (medians
# of RUNS alternating runs), the ratio, and the studio's CPU seconds and peak
# memory over all the saves; then the same save against cp followed by a
# sync of the copy, which is as durable as the save. BIN=<a dravolin> times
# that build instead of building one; SENDER=hold has curl hold the whole
# body before it sends.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lines=${LINES_OF_TEXT:-1000000}
work=$(mktemp -d)
studio=
trap '[ -z "$studio" ] || kill "$studio" 2>/dev/null; rm -rf "$work"' EXIT INT TERM

if [ -z "${BIN:-}" ]; then
  source "$root/bench/build_bench.sh"
  bench_build dravolin
  BIN="$build/src/bin/dravolin/dravolin"
fi
bin=$BIN

echo "bench: a text of $lines lines and its save_export_file request"
python3 - "$lines" "$work/text.sql" "$work/body.json" "$work/ours.sql" <<'PY'
import json, sys
n, text_path, body_path, target = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
rows = []
for i in range(n):
    rows.append(f"INSERT INTO `t` VALUES ({i},'müşteri {i}','İstanbul \"merkez\"',{i * 7 % 1000}.25,"
                f"'2026-12-17 14:{i % 60:02d}:00','C:\\\\yedek\\\\{i}',NULL,'açıklama satırı {i % 97}');\n")
text = "".join(rows)
open(text_path, "w", encoding="utf-8").write(text)
open(body_path, "w", encoding="utf-8").write(json.dumps({"path": target, "contents": text}, ensure_ascii=False))
PY
echo "bench: text $(stat -c %s "$work/text.sql") bytes, request body $(stat -c %s "$work/body.json") bytes"

env -u DISPLAY -u WAYLAND_DISPLAY -u DRAVOLIN_PORT XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$bin" > "$work/studio.out" 2> "$work/studio.err" &
studio=$!
for _ in $(seq 200); do grep -q '^Dravolin: ' "$work/studio.out" 2>/dev/null && break; sleep 0.05; done
address=$(sed -n 's/^Dravolin: \(http:[^#]*\)#key=\(.*\)$/\1/p' "$work/studio.out")
key=$(sed -n 's/^Dravolin: .*#key=\(.*\)$/\1/p' "$work/studio.out" | python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))')
[ -n "$address" ] || { cat "$work/studio.err"; exit 1; }
cpu_of() { awk '{print ($14 + $15) / 100}' "/proc/$studio/stat"; }
cpu_before=$(cpu_of)

source "$root/bench/pair_runs.sh"
# As the page's fetch sends it: without curl's Expect: 100-continue, which
# waits a second for an interim answer before the body, and sent as it is
# read (-T), as the page sends a text it already holds; --data-binary would
# read the whole body into curl before sending its first byte (SENDER=hold
# times that).
if [ "${SENDER:-stream}" = hold ]; then body_arg=(--data-binary "@$work/body.json"); else body_arg=(-X POST -T "$work/body.json"); fi
OURS=(curl -sS --fail -o "$work/reply.json" -H "Expect:" -H "X-Invoke-Key: $key" -H "Content-Type: application/json"
      "${body_arg[@]}" "${address}invoke/save_export_file")
THEIRS=(cp "$work/text.sql" "$work/theirs.sql")
echo "load: $(uptime)"
pair_runs "save_export_file request" "cp" "cp"
cpu_after=$(cpu_of)
echo "studio: $(awk -v a="$cpu_before" -v b="$cpu_after" -v n="${RUNS:-5}" 'BEGIN {printf "%.2f", (b - a) / n}') CPU s a save (with the warm-up-free runs), peak $(awk '/VmHWM/ {print $2, $3}' "/proc/$studio/status")"
cmp "$work/text.sql" "$work/ours.sql" && echo "saved file: the same bytes as the text"
THEIRS=(sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/text.sql" "$work/theirs.sql")
pair_runs "save_export_file request" "cp + sync of the copy" "cp + sync"
echo "load: $(uptime)"
