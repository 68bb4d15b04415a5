# A private HTTP CONNECT proxy (tinyproxy) on loopback with Basic
# authentication, reaching loopback targets only.
tinyproxy_start() {
  local d=$DV_ROOT/tinyproxy port pw
  mkdir -p "$d"
  port=$(dv_free_port); pw=$(dv_password)
  printf '%s\n' '^127\.0\.0\.1$' '^localhost$' > "$d/filter"
  cat > "$d/tinyproxy.conf" <<X
Port $port
Listen 127.0.0.1
Allow 127.0.0.1
User nobody
Group nogroup
Timeout 600
MaxClients 100
BasicAuth dvproxy $pw
Filter "$d/filter"
FilterDefaultDeny Yes
FilterExtended On
PidFile "$d/tinyproxy.pid"
LogFile "$d/tinyproxy.log"
LogLevel Info
X
  chown -R nobody:nogroup "$d"
  tinyproxy -c "$d/tinyproxy.conf"
  dv_wait_port "$port" 30 || return 1
  for _ in $(seq 1 50); do [ -s "$d/tinyproxy.pid" ] && break; sleep 0.1; done
  cp "$d/tinyproxy.pid" "$DV_ROOT/tinyproxy.pid"
  dv_env DV_TINYPROXY_HOST 127.0.0.1
  dv_env DV_TINYPROXY_PORT "$port"
  dv_env DV_TINYPROXY_USER dvproxy
  dv_env DV_TINYPROXY_PASSWORD "$pw"
}
