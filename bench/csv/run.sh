#!/usr/bin/env bash
# Reads a CSV file of quoted fields and CRLF line ends (MB megabytes, default
# 200) with the CSV reader, against sqlite3 importing it into :memory:; then
# decodes 100 MB of windows-1254 and of gb18030 text and encodes the same text
# from UTF-8 into each, against iconv into /dev/null. Prints both wall times (medians of RUNS alternating runs), the
# ratios (ours / peer) and both peak memories.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mb=${MB:-200}
work=$(mktemp -d /tmp/dravolin-csvbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_csv
bin="$build/bench/csv/dv_bench_csv"

echo "bench: writing ${mb} MB of CSV and 100 MB of text"
python3 - "$work" "$mb" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
row = '{0},"Ayşe ""{0}"" Yılmaz","Kadıköy, İstanbul",{1}.25,"çok\r\nsatırlı not",2026-12-15\r\n'
with open(f"{work}/rows.csv", "w", encoding="utf-8", newline="") as f:
    f.write("id,ad,adres,tutar,not,tarih\r\n")
    i, size = 0, 0
    while size < mb * 1_000_000:
        line = row.format(i, i % 1000)
        f.write(line)
        size += len(line.encode())
        i += 1
tr = "Iğdır'da şık çiçekler, ılık rüzgâr; Ünye ve Çeşme. " * 2
zh = "数据库管理工作室，表格导出与导入。编码转换测试文本。" * 2
for name, text, enc in (("tr", tr, "cp1254"), ("zh", zh, "gb18030")):
    block = (text + "\n").encode(enc)
    with open(f"{work}/{name}.txt", "wb") as f:
        f.write(block * (100_000_000 // len(block)))
    with open(f"{work}/{name}.utf8.txt", "wb") as f:
        f.write((text + "\n").encode() * (100_000_000 // len(block)))
PY

source "$root/bench/pair_runs.sh"
OURS=("$bin" read "$work/rows.csv")
THEIRS=(sqlite3 :memory: -cmd ".import --csv $work/rows.csv t")
pair_runs "CSV reader, every record" "sqlite3 .import --csv into :memory:" "sqlite3"
for pair in "tr windows-1254 WINDOWS-1254" "zh gb18030 GB18030"; do
  set -- $pair
  OURS=("$bin" decode "$2" "$work/$1.txt")
  THEIRS=(iconv -f "$3" -t UTF-8 "$work/$1.txt")
  pair_runs "decode $2" "iconv $3" "iconv"
  OURS=("$bin" encode "$2" "$work/$1.utf8.txt")
  THEIRS=(iconv -f UTF-8 -t "$3" "$work/$1.utf8.txt")
  pair_runs "encode $2" "iconv to $3" "iconv"
done
