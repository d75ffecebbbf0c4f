#!/usr/bin/env bash
# A local cluster of the catalogue service for trying it as a shop with several machines would
# run it: a private PostgreSQL, three service instances sharing it, and HAProxy sending the
# requests round-robin to them on one port (127.0.0.1:8765 by default, the app's default
# service address), keeping pictures and model bundles in its cache so that the instances serve
# each once. Ctrl-C (or SIGTERM) stops all of it; the cluster's folder is removed.
#
#   scripts/cluster.sh [--port N] [--instances N]
#   scripts/cluster.sh balancer PORT BACKEND_PORT...   HAProxy alone in front of those ports,
#                                                      in the foreground (for the tests and
#                                                      bench/cluster-load.sh)
#
# BALANCER_CORES=LIST (a taskset list, e.g. 6-9) runs HAProxy with one thread on each of those
# cores, each thread bound to its own; without it HAProxy takes the cores it is allowed.
#
# Every instance gets the same demo password (VELMORO_DEMO_PASSWORD, or one generated here and
# printed), since each one sets it on start.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Writes the balancer's configuration for PORT and the backend ports to standard output.
balancer_config() {
  local port=$1
  shift
  local threads=
  if [[ -n ${BALANCER_CORES:-} ]]; then
    threads=$(python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$BALANCER_CORES")
  fi
  cat <<CONFIG
global
  maxconn 4096
CONFIG
  if [[ -n $threads ]]; then
    echo "  nbthread $threads"
    echo "  cpu-map auto:1/1-$threads $BALANCER_CORES"
  fi
  cat <<CONFIG
# Pictures and bundles are the same bytes at their address: kept here, in memory, as long as
# their answers allow (a day; for ever at a versioned address, up to the cache's own limit).
cache media
  total-max-size 256
  max-object-size 8388608
  max-age 86400
defaults
  mode http
  timeout connect 2s
  timeout client 30s
  timeout server 30s
  # A request that cannot reach an instance (one that has stopped) goes to another.
  retries 3
  option redispatch 1
  # No log lines, and the connections to the instances kept open between requests and shared by
  # the clients' requests, so that a request costs no connection of its own.
  no log
  option http-keep-alive
  http-reuse always
frontend catalogue
  bind 127.0.0.1:$port
  default_backend instances
backend instances
  balance roundrobin
  option httpchk GET /api/categories
  # Only media: catalogue answers differ by user and are kept by the instances themselves. A
  # picture is the same for everyone, so the app's bearer header (which would keep the answer
  # out of a shared cache) is not passed on with it.
  http-request set-var(txn.media) str(1) if { path_beg /media/ }
  http-request del-header Authorization if { var(txn.media) -m found }
  http-request cache-use media if { var(txn.media) -m found }
  http-response cache-store media if { var(txn.media) -m found }
CONFIG
  local i=0
  for backend in "$@"; do
    i=$((i + 1))
    echo "  server instance$i 127.0.0.1:$backend check inter 500ms fall 2 rise 2"
  done
}

if [[ ${1:-} == balancer ]]; then
  shift
  # HAProxy takes this process's place, so stopping it (even with SIGKILL) stops the balancer.
  exec haproxy -db -f <(balancer_config "$@")
fi

port=8765
instances=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --port) port=$2; shift 2 ;;
    --instances) instances=$2; shift 2 ;;
    *) echo "usage: $0 [--port N] [--instances N]" >&2; exit 2 ;;
  esac
done

cd "$here/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velmoro-catalogue -j "${VELMORO_JOBS:-$(nproc)}"

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoro-cluster.XXXXXX")
pids=()
stop() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$here/private-postgres.sh" stop "$dir/postgresql" || true
  rm -rf "$dir"
}
trap stop EXIT INT TERM

database=$("$here/private-postgres.sh" start "$dir/postgresql")
if [[ -z ${VELMORO_DEMO_PASSWORD:-} ]]; then
  VELMORO_DEMO_PASSWORD=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  echo "Demo password for this cluster: $VELMORO_DEMO_PASSWORD"
fi
export VELMORO_DEMO_PASSWORD

backends=()
for ((i = 1; i <= instances; i++)); do
  backend=$((port + i))
  mkdir -p "$dir/instance$i"
  # Picture and bundle links name the balancer, whichever instance wrote the record.
  ./build/release/server/velmoro-catalogue --data "$dir/instance$i" --database "$database" \
    --host 127.0.0.1 --port "$backend" --public-url "http://127.0.0.1:$port" \
    >"$dir/instance$i/out.log" 2>"$dir/instance$i/requests.log" &
  pids+=($!)
  backends+=("$backend")
  # The first instance migrates and seeds; the others find it done.
  if [[ $i -eq 1 ]]; then
    for _ in $(seq 300); do
      grep -q serving "$dir/instance1/out.log" 2>/dev/null && break
      kill -0 "${pids[0]}" 2>/dev/null || { cat "$dir/instance1/requests.log" >&2; exit 1; }
      sleep 0.1
    done
  fi
done
balancer_config "$port" "${backends[@]}" >"$dir/haproxy.cfg"
haproxy -f "$dir/haproxy.cfg" -db &
pids+=($!)
echo "Cluster: HAProxy on http://127.0.0.1:$port, round-robin to instances on ports ${backends[*]}"
echo "Database: $database; instance logs in $dir. Ctrl-C stops it."
wait -n "${pids[@]}" || true
echo "cluster: a process of the cluster stopped; stopping the rest" >&2
