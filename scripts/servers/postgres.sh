# Private PostgreSQL 15 on loopback (it refuses to run as root: runs as postgres).
postgres_start() {
  local d=$DV_ROOT/postgres port pw bin=/usr/lib/postgresql/15/bin
  mkdir -p "$d"
  port=$(dv_free_port); pw=$(dv_password)
  echo "$pw" > "$d/pwfile"
  cp "$DV_ROOT/tls/server.pem" "$d/server.pem"
  cp "$DV_ROOT/tls/server.key" "$d/server.key"
  chmod 600 "$d/server.key"
  chown -R postgres:postgres "$d"
  runuser -u postgres -- "$bin/initdb" -D "$d/data" -U postgres --auth=scram-sha-256 \
    --pwfile="$d/pwfile" > "$d/initdb.log" 2>&1
  runuser -u postgres -- "$bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w -t 60 \
    -o "-p $port -k $d -c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$d/server.pem -c ssl_key_file=$d/server.key" \
    start > "$d/pg_ctl.log" 2>&1
  head -1 "$d/data/postmaster.pid" > "$DV_ROOT/postgres.pid"
  dv_wait_port "$port" 60 || return 1
  PGPASSWORD=$pw "$bin/psql" -h 127.0.0.1 -p "$port" -U postgres -q -c "CREATE DATABASE dvtest" > /dev/null
  dv_env DV_POSTGRES_HOST 127.0.0.1
  dv_env DV_POSTGRES_PORT "$port"
  dv_env DV_POSTGRES_USER postgres
  dv_env DV_POSTGRES_PASSWORD "$pw"
  dv_env DV_POSTGRES_DATABASE dvtest
}
