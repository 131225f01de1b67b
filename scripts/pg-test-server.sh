#!/usr/bin/env bash
# A throw-away PostgreSQL 15 server for the tests, in a temporary folder, reachable through a
# unix socket in that folder only (no TCP port). The superuser "lirvena" gets in without a
# password; "lirvena_pw" only with the password "lirvena", so a wrong one can be tried.
#
#   scripts/pg-test-server.sh start [DIR]   starts it in DIR (a new temporary folder when
#                                           omitted) and prints its address: a URI of the
#                                           database lirvena_test, to export as LIRVENA_TEST_PG
#   scripts/pg-test-server.sh stop DIR      stops it and removes DIR
#
# The server refuses to run as root: as root, it runs as the unprivileged user nobody, who
# owns the folder.
set -euo pipefail
BIN=/usr/lib/postgresql/15/bin
cmd="${1:-}"
dir="${2:-}"
as=()
if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
pg() { (cd / && "${as[@]}" "$@"); }

case "$cmd" in
start)
    [ -n "$dir" ] || dir="$(mktemp -d "${TMPDIR:-/tmp}/lirvena-pg.XXXXXX")"
    dir="$(cd "$dir" 2>/dev/null && pwd || (mkdir -p "$dir" && cd "$dir" && pwd))"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
    pg "$BIN/initdb" -D "$dir/data" -U lirvena --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >"$dir/data/pg_hba.conf" <<'HBA'
local all lirvena_pw scram-sha-256
local all all trust
HBA
    pg "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    pg "$BIN/psql" -h "$dir" -U lirvena -d postgres -q -v ON_ERROR_STOP=1 \
        -c "CREATE DATABASE lirvena_test" \
        -c "CREATE ROLE lirvena_pw LOGIN PASSWORD 'lirvena'" >/dev/null
    echo "postgresql://lirvena@/lirvena_test?host=$dir"
    ;;
stop)
    [ -n "$dir" ] || { echo "usage: $0 stop DIR" >&2; exit 2; }
    if [ -f "$dir/data/postmaster.pid" ]; then
        pg "$BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start [DIR] | stop DIR" >&2
    exit 2
    ;;
esac
