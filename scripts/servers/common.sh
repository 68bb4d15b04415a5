# Shared helpers of scripts/test-servers.

# A free TCP port on 127.0.0.1 (nothing answers a connect there).
dv_free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then
      echo "$p"; return 0
    fi
  done
  return 1
}

# Waits up to $2 seconds (default 30) until 127.0.0.1:$1 accepts connections.
dv_wait_port() {
  local port=$1 limit=${2:-30}
  for _ in $(seq 1 $((limit * 10))); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

dv_password() { head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20; }

dv_env() { echo "$1=$2" >> "$DV_ENV_FILE"; }

dv_stop_pidfile() {
  local pidfile=$1 pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# A throw-away CA with a server certificate for 127.0.0.1/localhost and a client
# certificate, plus a client key protected by a pass phrase.
dv_make_tls() {
  local d=$1
  mkdir -p "$d"
  (
    cd "$d"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Dravolin Test CA" \
      -keyout ca.key -out ca.pem 2>/dev/null
    cat > server.ext <<X
subjectAltName=IP:127.0.0.1,DNS:localhost
X
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.pem 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=dvclient" -keyout client.key -out client.csr 2>/dev/null
    openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out client.pem 2>/dev/null
    openssl pkey -in client.key -aes256 -passout pass:dvclientpass -out client-enc.key 2>/dev/null
    # A second, unrelated CA: a server certificate it did not sign must be refused.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other CA" \
      -keyout other-ca.key -out other-ca.pem 2>/dev/null
    chmod 644 ./*.pem ./*.key
  )
  dv_env DV_TLS_CA "$d/ca.pem"
  dv_env DV_TLS_OTHER_CA "$d/other-ca.pem"
  dv_env DV_TLS_CLIENT_CERT "$d/client.pem"
  dv_env DV_TLS_CLIENT_KEY "$d/client.key"
  dv_env DV_TLS_CLIENT_KEY_ENC "$d/client-enc.key"
  dv_env DV_TLS_CLIENT_KEY_PASS dvclientpass
}

# A local system user for servers that log in against the system's accounts
# (sshd, dante). Its password is drawn once and kept beside it, so every
# checkout that starts these servers on this machine agrees on it. Prints it.
dv_system_user() {
  local name=$1 store=/home/$1/.dv-test-password pw
  if ! id "$name" > /dev/null 2>&1; then
    useradd -m -s /bin/bash "$name"
  fi
  if [ ! -s "$store" ]; then
    mkdir -p "/home/$name"
    dv_password > "$store"
    chown root:root "$store"; chmod 600 "$store"
  fi
  pw=$(cat "$store")
  echo "$name:$pw" | chpasswd
  echo "$pw"
}

# Stops the extra instances a recipe left as "$DV_ROOT/<name>-*.pid" (the
# restart of one recipe stops only its main pid file).
dv_stop_extras() {
  local f
  for f in "$DV_ROOT/$1"-*.pid; do
    [ -f "$f" ] && dv_stop_pidfile "$f" && rm -f "$f"
  done
  return 0
}

# A private mariadbd on a free port with its data in $1, its pid file as
# $DV_ROOT/$2.pid and any further arguments; prints the port. Its socket is
# $1/sock (root without a password there).
dv_start_mariadbd() {
  local d=$1 name=$2 port
  shift 2
  mkdir -p "$d/data"
  port=$(dv_free_port)
  mariadb-install-db --no-defaults --user=root --datadir="$d/data" \
    --auth-root-authentication-method=normal > "$d/install.log" 2>&1
  # A session of its own, so the server outlives the shell that started it.
  # A sanitized client starved by a busy machine can take longer than the
  # server's ten seconds from accept to the end of its TLS handshake; the
  # server then drops it unauthenticated and the client reads a reset.
  setsid mariadbd --no-defaults --user=root --datadir="$d/data" --socket="$d/sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$d/mariadbd.pid" \
    --log-error="$d/error.log" --skip-name-resolve --connect-timeout=60 "$@" > /dev/null 2>&1 &
  dv_wait_port "$port" 60 || return 1
  for _ in $(seq 1 100); do [ -s "$d/mariadbd.pid" ] && break; sleep 0.1; done
  cp "$d/mariadbd.pid" "$DV_ROOT/$name.pid"
  for _ in $(seq 1 100); do [ -S "$d/sock" ] && break; sleep 0.1; done
  echo "$port"
}
