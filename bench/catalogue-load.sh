#!/usr/bin/env bash
# Bounded load run of the catalogue service on loopback: starts the release build on a free
# port with a fresh data folder, warms it, runs wrk for 20 s on a watches page as the app asks
# for it, prints requests per second, latency percentiles and errors, and stops the service.
# Usage: bench/catalogue-load.sh [seconds] [connections] [wrk threads]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-20}
connections=${2:-16}
threads=${3:-4}
binary=build/release/server/velmoro-catalogue
[[ -x $binary ]] || { cmake --preset release >/dev/null && cmake --build --preset release --target velmoro-catalogue; }
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
VELMORO_DEMO_PASSWORD=load-run-password "$binary" --data "$work/data" --port "$port" --threads "$connections" \
  >"$work/out" 2>"$work/log" &
pid=$!
url="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -sf "$url/api/categories" >/dev/null && break; sleep 0.1; done
path='/api/watches?categories[]=3&page=2&locale=en&'
curl -sf "$url$path" >/dev/null

cat >"$work/headers.lua" <<'LUA'
wrk.headers["Authorization"] = "Bearer "
wrk.headers["Accept"] = "application/json"
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("requests: %d  non-2xx: %d  socket errors: connect %d read %d write %d timeout %d\n",
    summary.requests, e.status, e.connect, e.read, e.write, e.timeout))
  io.write(string.format("p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
LUA
echo "wrk -t$threads -c$connections -d${duration}s $url$path"
wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$work/headers.lua" "$url$path"
