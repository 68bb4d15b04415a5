# Sourced first by the bench scripts (root set): loads the test servers'
# settings, makes a scratch folder $work removed on exit, and sets
# mariadb_conn to the mariadb client's options for the test MariaDB (empty
# values where only other servers were started).
set -a; . "$root/build/test-servers.env"; set +a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mariadb_conn=(--no-defaults -h "${DV_MARIADB_HOST:-}" -P "${DV_MARIADB_PORT:-}" -u "${DV_MARIADB_USER:-}"
              "-p${DV_MARIADB_PASSWORD:-}" --skip-ssl)
