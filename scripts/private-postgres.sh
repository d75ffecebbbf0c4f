#!/usr/bin/env bash
# A private PostgreSQL for trying and testing the catalogue service on it: a cluster of its own
# in a folder, reachable only on a Unix socket inside that folder (no TCP port), run by a
# non-root user (nobody, when started by root).
#
#   scripts/private-postgres.sh start DIR [fresh]
#                                           creates the cluster in DIR (if new, or anew with
#                                           "fresh"), starts it and prints the --database
#                                           address of its database
#   scripts/private-postgres.sh stop DIR    stops it (and succeeds when it is not running)
#   scripts/private-postgres.sh database DIR NAME
#                                           creates database NAME there (if new) and prints
#                                           its --database address
#
# The socket's folder can be entered only by the cluster's owner (and root), so the owner's
# local connections need no password.
set -euo pipefail
command=${1:-}
dir=${2:-}
if [[ -z $command || -z $dir ]]; then
  echo "usage: $0 start|stop DIR | database DIR NAME" >&2
  exit 2
fi
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z $bin || ! -x $bin/initdb ]]; then
  echo "private-postgres: the PostgreSQL server is not installed (scripts/setup.sh installs it)" >&2
  exit 3
fi
as_owner=()
owner=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  owner=nobody
  as_owner=(runuser -u nobody --)
fi

case $command in
  start)
    if [[ ${3:-} == fresh && -d $dir ]]; then
      if [[ -f $dir/pgdata/PG_VERSION ]]; then
        "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/pgdata" -m immediate -w stop >/dev/null 2>&1 || true
      fi
      rm -rf "$dir"
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [[ ! -f $dir/pgdata/PG_VERSION ]]; then
      # The owner must be able to pass through the folders above (a private temporary folder
      # of root's usually is not).
      up=$(dirname "$dir")
      while [[ $up != / ]]; do
        "${as_owner[@]}" test -x "$up" 2>/dev/null || chmod o+x "$up"
        up=$(dirname "$up")
      done
      chown "$owner" "$dir"
      chmod 700 "$dir"
      "${as_owner[@]}" "$bin/initdb" -D "$dir/pgdata" -U "$owner" -E UTF8 --locale=C.UTF-8 \
        --auth-local=trust --auth-host=reject >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    # Many service instances hold a pool each; fsync stays on so a commit is on disk.
    if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/pgdata" status >/dev/null 2>&1; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/pgdata" -l "$dir/postgres.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=500" start >/dev/null ||
        { cat "$dir/postgres.log" >&2; exit 1; }
    fi
    "$0" database "$dir" velmoro
    ;;
  database)
    name=${3:-}
    if [[ ! $name =~ ^[a-z][a-z0-9_]*$ ]]; then
      echo "private-postgres: a database name is lower-case letters, digits and _" >&2
      exit 2
    fi
    dir=$(cd "$dir" && pwd)
    if ! "${as_owner[@]}" "$bin/psql" -h "$dir" -U "$owner" -d postgres -Atqc \
        "SELECT 1 FROM pg_database WHERE datname = '$name'" | grep -q 1; then
      "${as_owner[@]}" "$bin/createdb" -h "$dir" -U "$owner" "$name"
    fi
    echo "postgresql://$owner@/$name?host=$dir"
    ;;
  stop)
    # A server that is not running is stopped already: after an earlier stop (the test run's
    # last fixture test run once more), or where none was ever made.
    [[ -f $dir/pgdata/PG_VERSION ]] || exit 0
    dir=$(cd "$dir" && pwd)
    if ! said=$("${as_owner[@]}" "$bin/pg_ctl" -D "$dir/pgdata" -m fast -w -t 60 stop 2>&1 >/dev/null); then
      # pg_ctl status answers 3 when no server runs on the folder: it may have stopped meanwhile.
      state=0
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/pgdata" status >/dev/null 2>&1 || state=$?
      if [[ $state -ne 3 ]]; then
        echo "$said" >&2
        exit 1
      fi
    fi
    ;;
  *)
    echo "usage: $0 start|stop DIR | database DIR NAME" >&2
    exit 2
    ;;
esac
