#!/usr/bin/env bash
# Load run of the catalogue service as one instance on SQLite and as a cluster (three instances
# on one PostgreSQL behind HAProxy, scripts/cluster.sh), on the watches page and on a user's
# favorites list, at 16 and 64 connections: requests per second, p50, p99 and errors (socket
# errors and non-2xx answers) of each. Goal: read throughput that grows with the instances, no
# errors. Every instance runs with --threads N (default 4), so the cluster has three times the
# threads of the single instance, as three machines would. The baseline, in the same run, is a
# plain server with the threads of one instance answering the same bytes from memory
# (bench/PlainServer.cpp: the same HTTP server, no database, no JSON): the ceiling of one
# instance on this machine, which each setup's figures are read against.
#
# Usage: bench/cluster-load.sh [seconds per run] [threads per instance]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-5}
threads=${2:-4}
service=build/release/server/velmoro-catalogue
plain=build/release/bench/catalogue-plain-server
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target velmoro-catalogue catalogue-plain-server >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export VELMORO_DEMO_PASSWORD=bench-demo-password

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() {  # url [path]
  for _ in $(seq 600); do
    curl -sf "$1${2:-/api/categories}" >/dev/null && return 0
    sleep 0.1
  done
  echo "cluster-load: $1 did not answer" >&2
  exit 1
}
demo_token() {
  curl -sf -d "email=demo@velmoro.example&password=$VELMORO_DEMO_PASSWORD" "$1/api/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])'
}
run() {  # setup, url, path, connections, token
  local out
  out=$(wrk -t 2 -c "$4" -d "${duration}s" --latency -H "Authorization: Bearer $5" "$2$3")
  local rps p50 p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx/ {n += $5} /Socket errors/ {gsub(",", ""); n += $4 + $6 + $8 + $10} END {print n + 0}' <<<"$out")
  printf "%-26s %-20s %5s %12s %10s %10s %7s\n" "$1" "$3" "$4" "$rps" "$p50" "$p99" "$errors"
}
printf "%-26s %-20s %5s %12s %10s %10s %7s\n" setup path conns requests/s p50 p99 errors

# One instance on SQLite.
port=$(free_port)
"$service" --data "$work/single" --port "$port" --threads "$threads" >/dev/null 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$port"
token=$(demo_token "http://127.0.0.1:$port")
for c in 16 64; do
  run "1 instance, SQLite" "http://127.0.0.1:$port" "/api/watches?page=2" "$c" ""
  run "1 instance, SQLite" "http://127.0.0.1:$port" "/api/user/favorites" "$c" "$token"
done

# The baseline: the same answers from memory.
curl -sf -o "$work/watches" "http://127.0.0.1:$port/api/watches?page=2"
curl -sf -o "$work/favorites" -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/user/favorites"
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
pids=()
port=$(free_port)
"$plain" --port "$port" --threads "$threads" "/api/watches=$work/watches" "/api/user/favorites=$work/favorites" \
  2>"$work/plain.err" &
pids+=($!)
wait_for "http://127.0.0.1:$port" /api/watches
for c in 16 64; do
  run "plain server, memory" "http://127.0.0.1:$port" "/api/watches?page=2" "$c" "$token"
  run "plain server, memory" "http://127.0.0.1:$port" "/api/user/favorites" "$c" "$token"
done
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
pids=()

# Three instances on PostgreSQL behind HAProxy.
database=$(scripts/private-postgres.sh start "$work/postgresql")
trap 'scripts/private-postgres.sh stop "$work/postgresql" >/dev/null 2>&1 || true; cleanup' EXIT
port=$(free_port)
backends=()
for i in 1 2 3; do
  b=$(free_port)
  "$service" --data "$work/instance$i" --database "$database" --port "$b" --threads "$threads" >/dev/null 2>&1 &
  pids+=($!)
  backends+=("$b")
  wait_for "http://127.0.0.1:$b"
done
scripts/cluster.sh balancer "$port" "${backends[@]}" >/dev/null 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$port"
sleep 1.5  # the balancer's first health checks mark every instance up
token=$(demo_token "http://127.0.0.1:$port")
for c in 16 64; do
  run "3 instances, PostgreSQL" "http://127.0.0.1:$port" "/api/watches?page=2" "$c" ""
  run "3 instances, PostgreSQL" "http://127.0.0.1:$port" "/api/user/favorites" "$c" "$token"
done
