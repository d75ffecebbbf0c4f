#!/usr/bin/env bash
# How the catalogue service grows with its instances, measured the way one would before buying
# machines: every part of the cluster on cores of its own (taskset), so that an instance added
# brings its own cores instead of sharing the others'. One PostgreSQL, one HAProxy
# (scripts/cluster.sh balancer) and one wrk serve 1, 2 and then 3 instances, in one run.
#
# Cores, by number: instance i on 2i-2 and 2i-1 (0-5), HAProxy on 6-7, PostgreSQL on 8, wrk on
# 9-10: 11 in all. With fewer the run says what it needs and stops without measuring (exit 0).
# BALANCER_CORES=LIST gives HAProxy other cores (a taskset list), as a bigger balancer machine.
# Every instance runs with --threads 2, one a core.
#
# Rows, each through the balancer:
#  - guest reads: the watches page logged out (the instances answer from memory);
#  - logged-in reads: the same page with a token (each request looks up the token and the
#    user's favorites in PostgreSQL, which the instances cannot keep: another may change them);
#  - favorite writes: eight users adding and deleting favorites in turn (a transaction each);
#  - and once, guest reads sent to the first instance directly, past the balancer: what one
#    instance answers on its 2 cores, against which the balancer's own ceiling shows.
# Reported: requests per second, p99, errors, and the growth against one instance. Goal: guest
# reads at least 1.8 times at 2 instances and 2.5 times at 3.
#
# Usage: bench/cluster-load.sh [seconds per run] [connections]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-5}
connections=${2:-64}
needed=11
if [[ $(nproc) -lt $needed ]]; then
  echo "cluster-load: needs $needed cores (3 instances on 2 each, HAProxy on 2, PostgreSQL on 1, wrk on 2); this machine has $(nproc): skipped"
  exit 0
fi
service=build/release/server/velmoro-catalogue
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
command -v haproxy >/dev/null || { echo "haproxy is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
if [[ ! -x $service ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target velmoro-catalogue >/dev/null
fi

work=$(mktemp -d)
pids=()
balancer_pid=
cleanup() {
  for pid in "${pids[@]}" $balancer_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}" $balancer_pid; do wait "$pid" 2>/dev/null || true; done
  scripts/private-postgres.sh stop "$work/postgresql" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export VELMORO_DEMO_PASSWORD=bench-demo-password

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() {
  for _ in $(seq 600); do
    curl -sf "$1/api/categories" >/dev/null && return 0
    sleep 0.1
  done
  echo "cluster-load: $1 did not answer" >&2
  exit 1
}

# PostgreSQL on its core: the server and every process it starts later.
database=$(scripts/private-postgres.sh start "$work/postgresql")
postmaster=$(head -n 1 "$work/postgresql/pgdata/postmaster.pid")
for pid in $postmaster $(pgrep -P "$postmaster"); do taskset -a -p -c 8 "$pid" >/dev/null; done

backends=()
for i in 1 2 3; do
  port=$(free_port)
  first=$((2 * i - 2))
  taskset -c "$first,$((first + 1))" "$service" --data "$work/instance$i" --database "$database" --port "$port" \
    --threads 2 --no-access-log >"$work/instance$i.out" 2>"$work/instance$i.err" &
  pids+=($!)
  backends+=("$port")
  wait_for "http://127.0.0.1:$port"
done
front=$(free_port)
url="http://127.0.0.1:$front"

start_balancer() {  # instances
  if [[ -n $balancer_pid ]]; then
    kill "$balancer_pid"; wait "$balancer_pid" 2>/dev/null || true
  fi
  taskset -c "${BALANCER_CORES:-6,7}" scripts/cluster.sh balancer "$front" "${backends[@]:0:$1}" >"$work/balancer.out" 2>&1 &
  balancer_pid=$!
  wait_for "$url"
  sleep 1.5 # the first health checks mark every instance up
}

start_balancer 1
token=$(curl -sf -d "email=demo@velmoro.example&password=$VELMORO_DEMO_PASSWORD" "$url/api/login" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')
writers=()
for n in 1 2 3 4 5 6 7 8; do
  writers+=("$(curl -sf -d "name=W&email=writer$n@example.com&password=writer-password&c_password=writer-password" \
    "$url/api/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')")
done

cat >"$work/read.lua" <<'LUA'
local bearer = os.getenv("BEARER") or ""
wrk.headers["Authorization"] = "Bearer " .. bearer
wrk.headers["Accept"] = "application/json"
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.0f %.2f %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(99) / 1000, e.status + e.connect + e.read + e.write + e.timeout))
end
LUA
cat >"$work/write.lua" <<'LUA'
-- Each user adds watches 1 to 40 to their favorites, then deletes them, round after round.
local tokens = {}
for t in string.gmatch(os.getenv("TOKENS"), "%S+") do table.insert(tokens, t) end
local n = 0
request = function()
  n = n + 1
  local user = n % #tokens + 1
  local step = math.floor(n / #tokens)
  local action = (math.floor(step / 40) % 2 == 0) and "add-favorite" or "delete-favorite"
  return wrk.format("POST", "/api/watches/" .. (step % 40 + 1) .. "/" .. action,
    {["Authorization"] = "Bearer " .. tokens[user], ["Accept"] = "application/json",
     ["Content-Type"] = "application/x-www-form-urlencoded"}, "")
end
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.0f %.2f %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(99) / 1000, e.status + e.connect + e.read + e.write + e.timeout))
end
LUA
run() {  # script, path, [address], [BEARER or TOKENS in the environment]
  taskset -c 9,10 wrk -t2 -c"$connections" -d"${duration}s" -s "$work/$1" "${3:-$url}$2" | awk '/^RESULT/ {print $2, $3, $4}'
}

echo "wrk -t2 -c$connections -d${duration}s per run, through HAProxy; each instance --threads 2 on 2 cores of its own"
printf '%-16s %9s %12s %9s %7s %8s\n' row instances requests/s 'p99 ms' errors growth
declare -A base
read -r rps p99 errors <<<"$(BEARER= run read.lua '/api/watches?page=2' "http://127.0.0.1:${backends[0]}")"
printf '%-16s %9s %12s %9s %7s %8s\n' guest-direct 1 "$rps" "$p99" "$errors" -
for n in 1 2 3; do
  start_balancer "$n"
  for row in guest-reads logged-in-reads favorite-writes; do
    case $row in
      guest-reads) result=$(BEARER= run read.lua '/api/watches?page=2') ;;
      logged-in-reads) result=$(BEARER=$token run read.lua '/api/watches?page=2') ;;
      favorite-writes) result=$(TOKENS="${writers[*]}" run write.lua /) ;;
    esac
    read -r rps p99 errors <<<"$result"
    [[ $n -eq 1 ]] && base[$row]=$rps
    printf '%-16s %9s %12s %9s %7s %8s\n' "$row" "$n" "$rps" "$p99" "$errors" \
      "$(awk -v r="$rps" -v b="${base[$row]}" 'BEGIN { printf "%.2fx", r / b }')"
  done
done
