# A second private MariaDB whose own time zone is +03:00, so that a dump that
# wrote a TIMESTAMP in the server's zone instead of UTC shows.
mariadbtz_start() {
  local d=$DV_ROOT/mariadbtz port pw
  pw=$(dv_password)
  port=$(dv_start_mariadbd "$d" mariadbtz --default-time-zone=+03:00) || return 1
  mariadb --no-defaults --socket="$d/sock" -uroot <<SQL || return 1
DELETE FROM mysql.global_priv WHERE User='';
CREATE USER 'dv'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON *.* TO 'dv'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  dv_env DV_MARIADBTZ_HOST 127.0.0.1
  dv_env DV_MARIADBTZ_PORT "$port"
  dv_env DV_MARIADBTZ_USER dv
  dv_env DV_MARIADBTZ_PASSWORD "$pw"
}
