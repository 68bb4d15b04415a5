#!/usr/bin/env bash
# Fetch benchmark of the wire client against isql-fb, as time ratios in one run.
# Needs the test servers (scripts/test-servers start firebird); starts one more
# private Firebird without wire encryption for the plain cases and stops it at
# the end. Usage: bench/firebird_wire/run.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
set -a; . "$top/build/test-servers.env"; set +a
: "${DV_FIREBIRD_PORT:?start the test servers first: scripts/test-servers start firebird}"

work=$(mktemp -d /tmp/dravolin-fbbench.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -f "$work/plain.pid" ] && dv_stop_pidfile "$work/plain.pid"
  # The main server's bench database is this run's own: a rerun starts empty.
  [ -n "${crypt_db:-}" ] && rm -f "$crypt_db"
  rm -rf "$work"
}
trap cleanup EXIT
source "$top/scripts/servers/common.sh"
source "$top/scripts/servers/firebird.sh"

# The plain server: same recipe, WireCrypt = Disabled.
export DV_ROOT=$work
plain_port=$(dv_free_port)
_firebird_instance plain "$plain_port" "$DV_FIREBIRD_PASSWORD" "Srp256, Srp" Disabled plain.pid
disown -a  # stopped by pid file; no job notice from this shell
plain_db=$work/firebird/plain/data/bench.fdb
crypt_db=$DV_FIREBIRD_DIR/main/data/bench-$$.fdb
# The client conf of the server's own folder: plain for the plain server,
# WireCrypt enabled for the main one.
conf_dir() { if [ "$1" = "$plain_port" ]; then echo "$work/firebird/plain"; else echo "$DV_FIREBIRD_DIR/main"; fi; }
isql() {  # isql PORT DB FILE
  ISC_USER=SYSDBA ISC_PASSWORD=$DV_FIREBIRD_PASSWORD FIREBIRD=$(conf_dir "$1") \
    isql-fb -q -i "$3" "127.0.0.1/$1:$2"
}

echo "bench: filling the tables"
# The rows (bench/firebird_wire/rows.sql, shared with the engine's bench), then the blob.
# rows.sql leaves ^ as the terminator.
{ cat "$top/bench/firebird_wire/rows.sql"; cat <<'X'; } > "$work/fill.sql"
CREATE TABLE BENCH_BLOB (T BLOB SUB_TYPE TEXT)^
COMMIT^
EXECUTE BLOCK AS DECLARE T BLOB SUB_TYPE TEXT; BEGIN
  -- Doubling, not appending: every step leaves a temporary blob behind in
  -- the database, so appending 32,000 bytes at a time fills gigabytes.
  T = LPAD('', 32000, 'abcdefghij');
  WHILE (OCTET_LENGTH(T) < 10485760) DO T = T || T;
  INSERT INTO BENCH_BLOB VALUES (LEFT(:T, 10485760));
END^
COMMIT^
X
for target in "$plain_port $plain_db" "$DV_FIREBIRD_PORT $crypt_db"; do
  set -- $target
  printf "CREATE DATABASE '127.0.0.1/%s:%s' DEFAULT CHARACTER SET UTF8;\n" "$1" "$2" > "$work/create.sql"
  ISC_USER=SYSDBA ISC_PASSWORD=$DV_FIREBIRD_PASSWORD FIREBIRD=$(conf_dir "$1") isql-fb -q -i "$work/create.sql" > /dev/null 2>&1 || true
  isql "$1" "$2" "$work/fill.sql" > /dev/null 2>&1 || true
done

root=$top
source "$top/bench/build_bench.sh"
bench_build dv_firebird_wire_bench

echo "bench: running"
DV_FB_BENCH_HOST=127.0.0.1 DV_FB_BENCH_USER=SYSDBA DV_FB_BENCH_PASSWORD=$DV_FIREBIRD_PASSWORD \
DV_FB_BENCH_CRYPT_PORT=$DV_FIREBIRD_PORT DV_FB_BENCH_CRYPT_DB=$crypt_db \
DV_FB_BENCH_PLAIN_PORT=$plain_port DV_FB_BENCH_PLAIN_DB=$plain_db \
  "$build/bench/firebird_wire/dv_firebird_wire_bench" --benchmark_format=json > "$work/bench.json"

# isql-fb: best of three runs, output to /dev/null.
printf "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS;\n" > "$work/rows.sql"
printf "SET BLOBDISPLAY ALL;\nSELECT T FROM BENCH_BLOB;\n" > "$work/blob.sql"
best() {  # best PORT DB FILE -> milliseconds
  local b=999999999 s e ms
  for _ in 1 2 3; do
    s=$(date +%s%N); isql "$1" "$2" "$3" > /dev/null 2>&1; e=$(date +%s%N)
    ms=$(( (e - s) / 1000000 )); [ "$ms" -lt "$b" ] && b=$ms
  done
  echo "$b"
}
isql_rows_plain=$(best "$plain_port" "$plain_db" "$work/rows.sql")
isql_rows_crypt=$(best "$DV_FIREBIRD_PORT" "$crypt_db" "$work/rows.sql")
isql_blob_plain=$(best "$plain_port" "$plain_db" "$work/blob.sql")
isql_blob_crypt=$(best "$DV_FIREBIRD_PORT" "$crypt_db" "$work/blob.sql")

python3 - "$work/bench.json" "$isql_rows_plain" "$isql_rows_crypt" "$isql_blob_plain" "$isql_blob_crypt" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
isql = {("rows", 0): float(sys.argv[2]), ("rows", 1): float(sys.argv[3]),
        ("blob", 0): float(sys.argv[4]), ("blob", 1): float(sys.argv[5])}
print(f"{'case':34} {'wire ms':>9} {'isql ms':>9} {'ratio':>7}")
for b in data["benchmarks"]:
    if b.get("error_occurred"):
        print(f"{b['name']:34} error: {b.get('error_message')}"); continue
    name = b["name"]
    crypt = 1 if "crypt:1" in name else 0
    kind = "blob" if "ReadBlob" in name else "rows"
    ms = b["real_time"]
    ref = isql[(kind, crypt)]
    print(f"{name:34} {ms:9.1f} {ref:9.1f} {ms / ref:7.2f}")
PY
