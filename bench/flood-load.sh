#!/usr/bin/env bash
# Bounded flood runs of the catalogue service on loopback: what a real user and the catalogue see
# while others flood the account endpoints.
#
#  - sign-up flood: 64 clients on 127.0.0.2 to 127.0.0.65 post new accounts as fast as they are
#    answered;
#  - wrong-password flood: 200 clients on 127.0.0.2 to 127.0.0.201 post log-ins of the real
#    user's account with wrong passwords, so the account itself is throttled.
#
# Meanwhile a real user on 127.0.0.1 logs in with the right password every 0.3 s (48 times in
# the default 15 s), and wrk reads the watches page with 8 connections, each waiting 2 ms between
# its requests (some 3,000 a second: the reads of a busy shop, not the most the service can
# answer, which would leave no core for the hashing). Reported per flood: the
# flood's answers by status, the user's log-ins that succeeded, and the reads' throughput and
# p99. Goal: at least 90 % of the user's log-ins succeed and the reads' p99 stays under 20 ms.
#
# The service, the flooders and wrk are pinned to cores of their own (taskset) when the machine
# has at least 8; with fewer they share them and the figures say less. Pinning keeps them off
# each other's cores, not the machine's other work off theirs: run as root, they also run at
# nice -10, so that builds elsewhere on a shared machine take less of their cores (the service's
# hashing helpers, 10 below the service, then run at 0). The load average before and after is
# printed: on a busy machine the figures say less.
#
# Usage: bench/flood-load.sh [seconds per flood] [service threads]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-15}
threads=${2:-4}
service=build/release/server/velmoro-catalogue
if [[ ! -x $service ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target velmoro-catalogue
fi
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

pin_service=() pin_flood=() pin_wrk=() raise=()
if [[ $(nproc) -ge 8 ]]; then
  pin_service=(taskset -c 0-3) pin_flood=(taskset -c 4-5) pin_wrk=(taskset -c 6-7)
fi
if [[ $(id -u) -eq 0 ]]; then
  raise=(nice -n -10)
fi
pin_service=("${raise[@]}" "${pin_service[@]}") pin_flood=("${raise[@]}" "${pin_flood[@]}")
pin_wrk=("${raise[@]}" "${pin_wrk[@]}")

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
url="http://127.0.0.1:$port"
VELMORO_DEMO_PASSWORD=flood-run-password "${pin_service[@]}" "$service" --data "$work/data" --port "$port" \
  --threads "$threads" --no-access-log >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 300); do curl -sf "$url/api/categories" >/dev/null && break; sleep 0.1; done
# The real user has an account and has logged in before, as a returning user has.
curl -sf -d 'name=Real&email=real@example.com&password=real-user-password&c_password=real-user-password' \
  "$url/api/register" >/dev/null
curl -sf -d 'email=real@example.com&password=real-user-password' "$url/api/login" >/dev/null

cat >"$work/flood.py" <<'PY'
# One flood: CLIENTS threads, each on its own loopback address, for SECONDS; then one line
# "status:count ..." of every answer they got.
import collections, http.client, itertools, sys, threading, time, urllib.parse
kind, port, clients, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
counts = collections.Counter()
lock = threading.Lock()
serial = itertools.count()
def client(n):
    deadline = time.time() + seconds
    conn = None
    while time.time() < deadline:
        i = next(serial)
        if kind == "signup":
            form = {"name": "F", "email": f"flood{i}@example.com", "password": "longenough", "c_password": "longenough"}
            path = "/api/register"
        else:
            form = {"email": "real@example.com", "password": f"wrong-{i}"}
            path = "/api/login"
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(f"127.0.0.{2 + n}", 0))
            conn.request("POST", path, urllib.parse.urlencode(form), {"Content-Type": "application/x-www-form-urlencoded"})
            res = conn.getresponse()
            res.read()
            status = str(res.status)
            if res.getheader("Connection", "").lower() == "close":
                conn.close(); conn = None
        except Exception:
            status = "error"
            conn = None
        with lock:
            counts[status] += 1
threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
print(" ".join(f"{k}:{v}" for k, v in sorted(counts.items())))
PY

cat >"$work/user.py" <<'PY'
# The real user: a correct log-in every 0.3 s for SECONDS; prints "succeeded tried".
import http.client, json, sys, time, urllib.parse
port, seconds = int(sys.argv[1]), float(sys.argv[2])
ok = tried = 0
deadline = time.time() + seconds
while time.time() < deadline:
    start = time.time()
    tried += 1
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("POST", "/api/login", urllib.parse.urlencode({"email": "real@example.com", "password": "real-user-password"}),
                     {"Content-Type": "application/x-www-form-urlencoded"})
        res = conn.getresponse()
        body = res.read()
        if res.status == 200 and json.loads(body).get("error") is False:
            ok += 1
        conn.close()
    except Exception:
        pass
    time.sleep(max(0.0, 0.3 - (time.time() - start)))
print(ok, tried)
PY

cat >"$work/report.lua" <<'LUA'
delay = function() return 2 end
wrk.headers["Authorization"] = "Bearer "
wrk.headers["Accept"] = "application/json"
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.0f %.2f %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(99) / 1000, e.status + e.connect + e.read + e.write + e.timeout))
end
LUA

echo "Each flood for ${duration}s; service with $threads request threads$([[ $(nproc) -ge 8 ]] && echo ', pinned: service 0-3, flooders 4-5, wrk 6-7')$([[ ${#raise[@]} -gt 0 ]] && echo ', at nice -10')"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-22s %-40s %14s %12s %9s %7s  %s\n' flood 'flood answers' 'user log-ins' 'reads/s' 'p99 ms' errors goal
for flood in none signup wrong-password; do
  clients=0
  [[ $flood == signup ]] && clients=64
  [[ $flood == wrong-password ]] && clients=200
  if [[ $clients -gt 0 ]]; then
    "${pin_flood[@]}" python3 "$work/flood.py" "${flood%%-*}" "$port" "$clients" "$duration" >"$work/flood.out" &
    flood_pid=$!
  fi
  "${pin_flood[@]}" python3 "$work/user.py" "$port" "$duration" >"$work/user.out" &
  user_pid=$!
  read -r rps p99 errors < <("${pin_wrk[@]}" wrk -t2 -c8 -d"${duration}s" -s "$work/report.lua" "$url/api/watches?page=2" |
    awk '/^RESULT/ {print $2, $3, $4}')
  wait "$user_pid"
  answers=-
  if [[ $clients -gt 0 ]]; then
    wait "$flood_pid"
    answers=$(cat "$work/flood.out")
  fi
  read -r ok tried <"$work/user.out"
  verdict=$(awk -v o="$ok" -v t="$tried" -v p="$p99" 'BEGIN { print (o >= 0.9 * t && p < 20) ? "met" : "missed" }')
  printf '%-22s %-40s %14s %12s %9s %7s  %s\n' "$flood" "$answers" "$ok/$tried" "$rps" "$p99" "$errors" "$verdict"
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
