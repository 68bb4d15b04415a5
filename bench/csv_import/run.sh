#!/usr/bin/env bash
# import_csv of ROWS (default 1,000,000) CSV rows of 10 columns at batch sizes
# 500 and 5,000, and of 10,000 rows at batch size 1, into MariaDB, PostgreSQL
# and a SQLite file, against LOAD DATA LOCAL INFILE, psql's \copy and
# sqlite3's .import of the same file into the same empty table. Prints both
# wall times (medians of RUNS alternating runs), the ratio (ours / peer),
# both peak memories and our rows per second. A second pair times the same
# loader on the file split beforehand into our batches, each file loaded in
# a transaction of its own. ENGINES picks the targets,
# PAIRS the file:batch size pairs (default small.csv:1 rows.csv:500
# rows.csv:5000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${ROWS:-1000000}
engines=${ENGINES:-mariadb postgres sqlite}
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d /tmp/dravolin-importbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$root/bench/build_bench.sh"
bench_build dv_bench_csv_import
bin="$build/bench/csv_import/dv_bench_csv_import"

echo "bench: writing ${rows} and 10000 CSV rows"
python3 - "$work" "$rows" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
def write(path, count):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("id,big,ratio,price,name,note,made,day,flag,code\n")
        for i in range(count):
            f.write(f'{i},{i * 7919},{i / 7.0!r},{i // 100}.{i % 100:02d},name-{i},"a note, row {i} çğış",'
                    f'2024-01-02 03:04:05,2024-01-02,{i % 2},C{i:08X}\n')
write(f"{work}/rows.csv", n)
write(f"{work}/small.csv", 10000)
PY

source "$root/bench/pair_runs.sh"
export MYSQL_PWD=$DV_MARIADB_PASSWORD PGPASSWORD=$DV_POSTGRES_PASSWORD
maria=(mariadb --no-defaults --skip-ssl --local-infile=1 -h "$DV_MARIADB_HOST" -P "$DV_MARIADB_PORT"
       -u "$DV_MARIADB_USER" dv_bench_import)
pg=(psql -X -q -v ON_ERROR_STOP=1 -h "$DV_POSTGRES_HOST" -p "$DV_POSTGRES_PORT" -U "$DV_POSTGRES_USER"
    -d dv_bench_import)
for engine in $engines; do
  target=$engine
  [ "$engine" = sqlite ] && target="sqlite:$work/imp.db"
  "$bin" "$target" --setup
  for pair in ${PAIRS:-small.csv:1 rows.csv:500 rows.csv:5000}; do
    set -- ${pair/:/ }
    file="$work/$1"
    count=$(($(wc -l < "$file") - 1))
    case $engine in
      mariadb) THEIRS=("${maria[@]}" -e "TRUNCATE TABLE imp; LOAD DATA LOCAL INFILE '$file' INTO TABLE imp
                 CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' IGNORE 1 LINES") ;;
      postgres) THEIRS=("${pg[@]}" -c "TRUNCATE imp" -c "\\copy imp FROM '$file' WITH (FORMAT csv, HEADER true)") ;;
      sqlite) THEIRS=(sqlite3 "$work/imp.db" "DELETE FROM imp" ".import --csv --skip 1 $file imp") ;;
    esac
    OURS=("$bin" "$target" "$file" "$2")
    echo "== $engine, $count rows, batch size $2"
    out=$(pair_runs "import_csv" "$engine's loader" "$engine's loader")
    echo "$out"
    echo "$out" | awk -v n="$count" '/^import_csv:/ {sub("s,", "", $2); printf "import_csv rows/s: %.0f\n", n / $2}'
    rm -rf "$work/chunks"
    mkdir "$work/chunks"
    tail -n +2 "$file" | split -l "$2" -a 6 - "$work/chunks/c."
    for f in "$work"/chunks/c.*; do
      case $engine in
        mariadb) echo "LOAD DATA LOCAL INFILE '$f' INTO TABLE imp CHARACTER SET utf8mb4
                   FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"';" ;;
        postgres) echo "\\copy imp FROM '$f' WITH (FORMAT csv)" ;;
        sqlite) echo ".import --csv $f imp" ;;
      esac
    done > "$work/batches.sql"
    case $engine in
      mariadb) THEIRS=(sh -c "\"\$@\" -e 'TRUNCATE TABLE imp' && \"\$@\" < '$work/batches.sql'" sh "${maria[@]}") ;;
      postgres) THEIRS=(sh -c "\"\$@\" -c 'TRUNCATE imp' && \"\$@\" -f '$work/batches.sql'" sh "${pg[@]}") ;;
      sqlite) THEIRS=(sh -c "sqlite3 '$work/imp.db' 'DELETE FROM imp' && sqlite3 '$work/imp.db' < '$work/batches.sql'") ;;
    esac
    pair_runs "import_csv" "$engine's loader in our batches" "the batched loader"
  done
done
