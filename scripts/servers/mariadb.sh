# Private MariaDB on loopback with TLS from the throw-away CA.
mariadb_start() {
  local d=$DV_ROOT/mariadb port pw rootpw
  pw=$(dv_password); rootpw=$(dv_password)
  port=$(dv_start_mariadbd "$d" mariadb \
    --performance-schema=ON --performance-schema-instrument='wait/lock/metadata/sql/mdl=ON' \
    --ssl-ca="$DV_ROOT/tls/ca.pem" --ssl-cert="$DV_ROOT/tls/server.pem" \
    --ssl-key="$DV_ROOT/tls/server.key") || return 1
  mariadb --no-defaults --socket="$d/sock" -uroot <<SQL || return 1
DELETE FROM mysql.global_priv WHERE User='';
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$rootpw';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$rootpw';
GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'dv'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL ON *.* TO 'dv'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'dv_tls'@'127.0.0.1' IDENTIFIED BY '$pw' REQUIRE SSL;
GRANT ALL ON *.* TO 'dv_tls'@'127.0.0.1';
CREATE USER 'dv_x509'@'127.0.0.1' IDENTIFIED BY '$pw' REQUIRE X509;
GRANT ALL ON *.* TO 'dv_x509'@'127.0.0.1';
CREATE DATABASE dvtest;
FLUSH PRIVILEGES;
SQL
  dv_env DV_MARIADB_HOST 127.0.0.1
  dv_env DV_MARIADB_PORT "$port"
  dv_env DV_MARIADB_SOCKET "$d/sock"
  dv_env DV_MARIADB_USER dv
  dv_env DV_MARIADB_PASSWORD "$pw"
  dv_env DV_MARIADB_TLS_USER dv_tls
  dv_env DV_MARIADB_X509_USER dv_x509
  dv_env DV_MARIADB_ROOT_PASSWORD "$rootpw"
  dv_env DV_MARIADB_DATABASE dvtest
}
