# Private OpenSSH servers on loopback for the SSH tunnel and the backups: a
# test user with a password and three keys (Ed25519 without a pass phrase,
# RSA with one, ECDSA in the PEM form of its own without), one
# server that forwards to loopback targets and one that forbids forwarding,
# and a known_hosts file that holds the servers' host key.
ssh_start() {
  local d=$DV_ROOT/ssh port nofwd_port pw pass
  dv_stop_extras ssh
  mkdir -p "$d" /run/sshd
  chmod 700 "$d"
  port=$(dv_free_port); nofwd_port=$(dv_free_port)
  pw=$(dv_system_user dvssh)
  pass=$(dv_password)
  ssh-keygen -q -t ed25519 -N '' -C dv-host -f "$d/host_key"
  ssh-keygen -q -t ed25519 -N '' -C dv-other-host -f "$d/other_host_key"
  ssh-keygen -q -t ed25519 -N '' -C dv-client -f "$d/client_key"
  ssh-keygen -q -t rsa -b 3072 -N "$pass" -C dv-client-rsa -f "$d/client_rsa_key"
  ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -C dv-client-ec -f "$d/client_ec_key"
  cat "$d/client_key.pub" "$d/client_rsa_key.pub" "$d/client_ec_key.pub" > "$d/authorized_keys"
  ssh_config "$d" "$port" yes > "$d/sshd.conf"
  ssh_config "$d" "$nofwd_port" no > "$d/sshd-nofwd.conf"
  local key; key=$(cut -d' ' -f1,2 "$d/host_key.pub")
  printf '[127.0.0.1]:%s %s\n[127.0.0.1]:%s %s\n' "$port" "$key" "$nofwd_port" "$key" > "$d/known_hosts"
  /usr/sbin/sshd -f "$d/sshd.conf" -E "$d/sshd.log" -o PidFile="$DV_ROOT/ssh.pid"
  /usr/sbin/sshd -f "$d/sshd-nofwd.conf" -E "$d/sshd-nofwd.log" -o PidFile="$DV_ROOT/ssh-nofwd.pid"
  dv_wait_port "$port" 30 || return 1
  dv_wait_port "$nofwd_port" 30 || return 1
  # The test user and the tests (not root) read the client keys.
  chmod 755 "$d"; chmod 644 "$d"/client_key "$d"/client_rsa_key "$d"/client_ec_key "$d/known_hosts"
  dv_env DV_SSH_HOST 127.0.0.1
  dv_env DV_SSH_PORT "$port"
  dv_env DV_SSH_NOFWD_PORT "$nofwd_port"
  dv_env DV_SSH_USER dvssh
  dv_env DV_SSH_PASSWORD "$pw"
  dv_env DV_SSH_KEY "$d/client_key"
  dv_env DV_SSH_RSA_KEY "$d/client_rsa_key"
  dv_env DV_SSH_RSA_KEY_PASSPHRASE "$pass"
  dv_env DV_SSH_EC_KEY "$d/client_ec_key"
  dv_env DV_SSH_KNOWN_HOSTS "$d/known_hosts"
  dv_env DV_SSH_HOST_KEY_PUB "$d/host_key.pub"
  dv_env DV_SSH_OTHER_HOST_KEY_PUB "$d/other_host_key.pub"
  dv_env DV_SSH_CONFIG "$d/sshd.conf"
}

# sshd_config for folder $1, port $2, forwarding $3 (yes/no).
ssh_config() {
  cat <<X
Port $2
ListenAddress 127.0.0.1
HostKey $1/host_key
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
UsePAM no
PermitRootLogin no
AllowUsers dvssh
AuthorizedKeysFile $1/authorized_keys
StrictModes no
AllowTcpForwarding $3
PermitOpen 127.0.0.1:* localhost:*
X11Forwarding no
PrintMotd no
Subsystem sftp internal-sftp
# Tests open ten sessions at once beside others: none may be dropped as
# the default throttling (from ten unauthenticated connections) would.
MaxStartups 100
X
}
