# Sourced by the MariaDB dump benches: fill DATABASE ROWS key|nokey TABLES
# makes tables t1..tTABLES of ROWS rows (a key or none, Turkish texts, a
# decimal, a date and a double) unless they are there already. Needs the
# array sql holding the mariadb client's command with its login.
fill() {
  local key="id INT PRIMARY KEY" create=""
  [ "$3" = nokey ] && key="id INT"
  for i in $(seq "$4"); do
    create+="CREATE TABLE IF NOT EXISTS t$i ($key, name VARCHAR(64), note VARCHAR(200), amount DECIMAL(12,2),
      made DATETIME, score DOUBLE) ENGINE=InnoDB;
      INSERT IGNORE INTO t$i SELECT seq, CONCAT('Müşteri ', seq), REPEAT('ğüşiöç', seq % 30), seq * 1.25,
      '2024-01-01' + INTERVAL (seq % 100000) MINUTE, seq / 7 FROM seq_1_to_$2 WHERE (SELECT COUNT(*) FROM t$i) = 0;"
  done
  "${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS $1 CHARACTER SET utf8mb4; USE $1; $create"
}
