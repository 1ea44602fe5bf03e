#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests and benchmarks, on a free loopback
# port, owned by the "postgres" system user (the server refuses to run as root).
#   scripts/pg-test-server.sh start DIR   prints postgresql://rongdian:rongdian@127.0.0.1:PORT/rongdian
#   scripts/pg-test-server.sh stop DIR
#   scripts/pg-test-server.sh url DIR
set -euo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|url DIR" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "pg-test-server: PostgreSQL is not installed (run scripts/setup.sh)" >&2; exit 1; }

run_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown postgres "$dir"
    if [ -f "$dir/port" ] && run_pg "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      echo "postgresql://rongdian:rongdian@127.0.0.1:$(cat "$dir/port")/rongdian"
      exit 0
    fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      pwfile=$(mktemp); echo rongdian >"$pwfile"; chmod 644 "$pwfile"
      run_pg "$bindir/initdb" -D "$dir/data" -U rongdian --pwfile="$pwfile" -A scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -f "$pwfile"; exit 1; }
      rm -f "$pwfile"
    fi
    # A free port: a random one that nothing listens on.
    while :; do
      port=$((20000 + RANDOM % 30000))
      ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || break
    done
    echo "$port" >"$dir/port"
    [ "$(id -u)" = 0 ] && chown postgres "$dir/port"
    run_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=on" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    PGPASSWORD=rongdian "$bindir/psql" -h 127.0.0.1 -p "$port" -U rongdian -d postgres -qAtc \
      "SELECT 1 FROM pg_database WHERE datname='rongdian'" | grep -q 1 ||
      PGPASSWORD=rongdian "$bindir/createdb" -h 127.0.0.1 -p "$port" -U rongdian rongdian
    echo "postgresql://rongdian:rongdian@127.0.0.1:$port/rongdian"
    ;;
  url)
    echo "postgresql://rongdian:rongdian@127.0.0.1:$(cat "$dir/port")/rongdian"
    ;;
  stop)
    [ -d "$dir/data" ] && run_pg "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop|url DIR" >&2; exit 2 ;;
esac
