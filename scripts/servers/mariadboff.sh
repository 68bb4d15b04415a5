# A second private MariaDB (its own prefix: a restart of mariadb drops
# the DV_MARIADB_ lines) with the performance schema left off (the
# server's default), for the tests that read the switch off a real server.
mariadboff_start() {
  local d=$DV_ROOT/mariadboff port pw
  pw=$(dv_password)
  port=$(dv_start_mariadbd "$d" mariadboff --performance-schema=OFF) || return 1
  mariadb --no-defaults --socket="$d/sock" -uroot <<SQL || return 1
DELETE FROM mysql.global_priv WHERE User='';
CREATE USER 'dv'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON *.* TO 'dv'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL
  dv_env DV_MARIADBOFF_HOST 127.0.0.1
  dv_env DV_MARIADBOFF_PORT "$port"
  dv_env DV_MARIADBOFF_USER dv
  dv_env DV_MARIADBOFF_PASSWORD "$pw"
}
