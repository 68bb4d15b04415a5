# Sourced by the MariaDB benches that pair our dump with the public tools:
# both sides talk to the server over one transport, TRANSPORT=plain (the
# default) or tls. Sets client_tls for mariadb and mariadb-dump, mydumper_tls
# for mydumper (which has no option to refuse TLS), and exports
# DV_BENCH_TRANSPORT for the bench program.
case ${TRANSPORT:-plain} in
  plain) client_tls=--skip-ssl; mydumper_tls= ;;
  tls) client_tls=--ssl; mydumper_tls=--ssl ;;
  *) echo "TRANSPORT is plain or tls" >&2; exit 2 ;;
esac
export DV_BENCH_TRANSPORT=${TRANSPORT:-plain}
