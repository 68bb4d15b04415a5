# Two private Firebird 3.0 servers on loopback, each in its own root folder:
#   main: AuthServer = Srp256, Srp and WireCrypt = Required
#   srp:  AuthServer = Srp (SHA-1 proof) and WireCrypt = Enabled
# Both share one SYSDBA password and a test database dvtest.fdb.
_firebird_instance() {
  local name=$1 port=$2 pw=$3 auth=$4 crypt=$5
  local r=$DV_ROOT/firebird/$name fb=/usr/lib/x86_64-linux-gnu/firebird/3.0
  mkdir -p "$r/data" "$r/lock" "$r/tmp"
  for f in UDF intl lib plugins firebird.msg plugins.conf fbtrace.conf; do
    ln -s "$fb/$f" "$r/$f"
  done
  cp /var/lib/firebird/3.0/system/security3.fdb "$r/security3.fdb"
  cat > "$r/firebird.conf" <<X
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
AuthServer = $auth
AuthClient = Srp256, Srp
WireCrypt = $crypt
UserManager = Srp
SecurityDatabase = $r/security3.fdb
IpcName = dravolin_fb_${name}_$$_$port
GuardianOption = 0
X
  cat > "$r/databases.conf" <<X
security.db = $r/security3.fdb
X
  printf "ALTER USER SYSDBA PASSWORD '%s';\nCOMMIT;\n" "$pw" > "$r/set-pw.sql"
  FIREBIRD=$r FIREBIRD_LOCK=$r/lock isql-fb -q -user SYSDBA -i "$r/set-pw.sql" "$r/security3.fdb" > "$r/set-pw.log" 2>&1 || return 1
  rm -f "$r/set-pw.sql"
  # In a session of its own: a server left in the starting shell's session
  # dies when that shell's session is ended. The pid is written by the process
  # that becomes the server, whether or not setsid had to fork.
  rm -f "$DV_ROOT/$6"
  FIREBIRD=$r FIREBIRD_LOCK=$r/lock FIREBIRD_TMP=$r/tmp \
    setsid sh -c 'echo $$ > "$1"; exec /usr/sbin/firebird' sh "$DV_ROOT/$6" \
    > "$r/server.log" 2>&1 < /dev/null &
  dv_wait_port "$port" 30 || return 1
  [ -s "$DV_ROOT/$6" ] || return 1
}

firebird_start() {
  local d=$DV_ROOT/firebird port srp_port pw
  # test-servers stops firebird.pid on a restart; the second instance is ours.
  [ -f "$DV_ROOT/firebird_srp.pid" ] && dv_stop_pidfile "$DV_ROOT/firebird_srp.pid"
  rm -f "$DV_ROOT/firebird_srp.pid"
  mkdir -p "$d"
  port=$(dv_free_port); pw=$(dv_password)
  _firebird_instance main "$port" "$pw" "Srp256, Srp" Required firebird.pid || return 1
  srp_port=$(dv_free_port)
  while [ "$srp_port" = "$port" ]; do srp_port=$(dv_free_port); done
  _firebird_instance srp "$srp_port" "$pw" "Srp" Enabled firebird_srp.pid || return 1
  # One database per instance, created over the wire as the tests reach them.
  for p in "$port" "$srp_port"; do
    local n=main; [ "$p" = "$srp_port" ] && n=srp
    printf "CREATE DATABASE '127.0.0.1/%s:%s' USER 'SYSDBA' PASSWORD '%s' DEFAULT CHARACTER SET UTF8;\n" \
      "$p" "$d/$n/data/dvtest.fdb" "$pw" > "$d/$n/create.sql"
    ISC_USER= ISC_PASSWORD= FIREBIRD=$d/$n FIREBIRD_LOCK=$d/$n/lock isql-fb -q -i "$d/$n/create.sql" > "$d/$n/create.log" 2>&1 || return 1
    rm -f "$d/$n/create.sql"
  done
  dv_env DV_FIREBIRD_HOST 127.0.0.1
  dv_env DV_FIREBIRD_PORT "$port"
  dv_env DV_FIREBIRD_SRP_PORT "$srp_port"
  dv_env DV_FIREBIRD_USER SYSDBA
  dv_env DV_FIREBIRD_PASSWORD "$pw"
  dv_env DV_FIREBIRD_DIR "$d"
  dv_env DV_FIREBIRD_DATABASE "$d/main/data/dvtest.fdb"
  dv_env DV_FIREBIRD_SRP_DATABASE "$d/srp/data/dvtest.fdb"
}
