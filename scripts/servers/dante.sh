# Private SOCKS5 proxies (dante) on loopback: one without authentication and
# one that asks for a user name and password (checked against a system user).
# Both only reach loopback targets.
dante_start() {
  local d=$DV_ROOT/dante port auth_port pw
  dv_stop_extras dante
  mkdir -p "$d"
  port=$(dv_free_port); auth_port=$(dv_free_port)
  pw=$(dv_system_user dvsocks)
  dante_config "$d/none.conf" "$port" none "$d/none.log"
  dante_config "$d/auth.conf" "$auth_port" username "$d/auth.log"
  danted -f "$d/none.conf" -p "$DV_ROOT/dante.pid" -D
  danted -f "$d/auth.conf" -p "$DV_ROOT/dante-auth.pid" -D
  dv_wait_port "$port" 30 || return 1
  dv_wait_port "$auth_port" 30 || return 1
  dv_env DV_DANTE_HOST 127.0.0.1
  dv_env DV_DANTE_PORT "$port"
  dv_env DV_DANTE_AUTH_PORT "$auth_port"
  dv_env DV_DANTE_USER dvsocks
  dv_env DV_DANTE_PASSWORD "$pw"
}

dante_config() {
  cat > "$1" <<X
logoutput: $4
internal: 127.0.0.1 port = $2
external: 127.0.0.1
clientmethod: none
socksmethod: $3
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
}
socks block {
  from: 0.0.0.0/0 to: 0.0.0.0/0
}
X
}
