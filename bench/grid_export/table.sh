# Sourced by save.sh and stream.sh (after bench/support/prologue.sh): sql
# runs the mariadb client on the test MariaDB; grid_table ROWS makes the
# table dv_bench_save.t of ROWS x 10 mixed cells; grid_rows ARG... writes
# its rows as the page sends them (grid_rows.py says how).
sql=(mariadb "${mariadb_conn[@]}")

grid_table() {
  "${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS dv_bench_save CHARACTER SET utf8mb4; USE dv_bench_save;
    DROP TABLE IF EXISTS t; CREATE TABLE t (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, name VARCHAR(40),
    city VARCHAR(40), note VARCHAR(60), made DATETIME, flag INT, score INT, empty INT);
    INSERT INTO t SELECT seq, seq * 7919, seq / 7, CONCAT('Ayşe ', seq), 'Kadıköy, İstanbul',
    CONCAT('not \"', seq, '\" ş'), '2026-12-15 10:00:00', seq % 2, IF(seq % 5 = 0, NULL, seq % 1000), NULL
    FROM seq_1_to_$1"
}

grid_rows() {
  "${sql[@]}" -B -N -e "SELECT * FROM dv_bench_save.t" | python3 "$root/bench/grid_export/grid_rows.py" "$@"
}
