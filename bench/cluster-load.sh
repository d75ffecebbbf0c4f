#!/usr/bin/env bash
# How the catalogue service grows with its instances, measured the way one would before buying
# machines: every part of the cluster on cores of its own (taskset), so that an instance added
# brings its own cores instead of sharing the others'. One PostgreSQL, one HAProxy
# (scripts/cluster.sh balancer) and one wrk serve 1, 2 and then 3 instances, in one run.
#
# Cores, by number (0-12, leaving 13 and 14 to the machine's other work): instance i on core i-1
# (0-2, --threads 1), HAProxy on 3-7 (five threads, each bound to its core), PostgreSQL on 8-9,
# wrk on 10-12 (a thread a core): 13 in all. With fewer the run says what it needs and stops
# without measuring (exit 0). Each part can be given other cores (taskset lists):
# INSTANCE_CORES="0-1 2-3 4-5" (one list an instance, its threads one a core), BALANCER_CORES,
# DATABASE_CORES, WRK_CORES. Run as root, every part runs at nice -10, so that builds elsewhere
# on a shared machine take less of its cores. The load average before and after is printed.
#
# The balancer needs more cores than any instance behind it: it passes every request and answer
# of all of them, where an instance answers a guest's page from memory. On 2 cores it passed fewer guest reads at three instances than one instance answered directly; it
# now has five, keeps its connections to the instances open and shares them (http-reuse
# always), and logs nothing. Each row gives the share of their cores that the instances, HAProxy
# and wrk used during it (their own CPU time, from /proc, so other work on the machine does not
# count): the part near 100 % is the one that caps; where none is, the machine's other work on
# those cores took the rest.
#
# Rows, each through the balancer:
#  - guest reads: the watches page logged out (the instances answer from memory);
#  - logged-in reads: the same page with a token (each request looks up the token and the
#    user's favorites in PostgreSQL, which the instances cannot keep: another may change them);
#  - favorite writes: eight users adding and deleting favorites in turn (a transaction each);
#  - and once, guest reads sent to the first instance directly, past the balancer: what one
#    instance answers on its own cores, against which the balancer's own ceiling shows.
# Reported: requests per second, p99, errors, and the growth against one instance. Goal: guest
# reads at least 1.8 times at 2 instances and 2.5 times at 3.
#
# Usage: bench/cluster-load.sh [seconds per run] [connections]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-8}
connections=${2:-128}
read -r -a instance_cores <<<"${INSTANCE_CORES:-0 1 2}"
balancer_cores=${BALANCER_CORES:-3-7}
database_cores=${DATABASE_CORES:-8-9}
wrk_cores=${WRK_CORES:-10-12}
# The cores of a taskset list, one a line.
cores_of() {
  local part
  for part in ${1//,/ }; do seq "${part%-*}" "${part#*-}"; done
}
needed=$(for list in "${instance_cores[@]}" "$balancer_cores" "$database_cores" "$wrk_cores"; do cores_of "$list"; done |
  sort -n | tail -n 1)
needed=$((needed + 1))
if [[ ${#instance_cores[@]} -lt 3 ]]; then
  echo "cluster-load: INSTANCE_CORES needs a list for each of 3 instances" >&2
  exit 2
fi
if [[ $(nproc) -lt $needed ]]; then
  echo "cluster-load: needs cores 0 to $((needed - 1)) (3 instances, HAProxy, PostgreSQL and wrk on cores of their own); this machine has $(nproc): skipped"
  exit 0
fi
raise=()
[[ $(id -u) -eq 0 ]] && raise=(nice -n -10)
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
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
for pid in $postmaster $(pgrep -P "$postmaster"); do
  taskset -a -p -c "$database_cores" "$pid" >/dev/null
  [[ ${#raise[@]} -gt 0 ]] && renice -n -10 -p "$pid" >/dev/null
done

backends=()
for i in 1 2 3; do
  port=$(free_port)
  cores=${instance_cores[$((i - 1))]}
  "${raise[@]}" taskset -c "$cores" "$service" --data "$work/instance$i" --database "$database" --port "$port" \
    --threads "$(cores_of "$cores" | wc -l)" --no-access-log >"$work/instance$i.out" 2>"$work/instance$i.err" &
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
  BALANCER_CORES=$balancer_cores "${raise[@]}" taskset -c "$balancer_cores" \
    scripts/cluster.sh balancer "$front" "${backends[@]:0:$1}" >"$work/balancer.out" 2>&1 &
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
wrk_threads=$(cores_of "$wrk_cores" | wc -l)
# One wrk run: requests/s, p99, errors and the CPU seconds wrk took.
run() {  # script, path, [address], [BEARER or TOKENS in the environment]
  "${raise[@]}" taskset -c "$wrk_cores" python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("CPU", r.ru_utime + r.ru_stime)' wrk -t"$wrk_threads" -c"$connections" -d"${duration}s" -s "$work/$1" "${3:-$url}$2" |
    awk '/^RESULT/ {r = $2 " " $3 " " $4} /^CPU/ {c = $2} END {print r, c}'
}
ticks() {  # pids: the CPU time of those processes and all their threads, in clock ticks
  local pid total=0
  for pid in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat"))); done
  echo "$total"
}
# The share (%) of a part's cores its own processes used in a run of $duration seconds.
share() {  # CPU seconds, taskset list
  awk -v s="$1" -v n="$(cores_of "$2" | wc -l)" -v d="$duration" 'BEGIN { printf "%.0f", 100 * s / (n * d) }'
}
measured() {  # instances, row, script, path, [address]: one row, with the parts' use of their cores
  local rps p99 errors wrk_cpu hz own k
  hz=$(getconf CLK_TCK)
  local instance_pids=("${pids[@]:0:$1}")
  local before_i before_b after_i after_b
  before_i=$(ticks "${instance_pids[@]}")
  before_b=$(ticks "$balancer_pid")
  read -r rps p99 errors wrk_cpu <<<"$(run "$3" "$4" "${5:-}")"
  after_i=$(ticks "${instance_pids[@]}")
  after_b=$(ticks "$balancer_pid")
  [[ $2 == guest-direct || $1 -eq 1 ]] && base[$2]=$rps
  own=${instance_cores[0]}
  for ((k = 2; k <= $1; k++)); do own+=",${instance_cores[$((k - 1))]}"; done
  local use
  use="$(share "$(((after_i - before_i) / hz)).$((((after_i - before_i) % hz) * 100 / hz))" "$own")/"
  if [[ $2 == guest-direct ]]; then use+="-"; else
    use+="$(share "$(((after_b - before_b) / hz)).$((((after_b - before_b) % hz) * 100 / hz))" "$balancer_cores")"
  fi
  use+="/$(share "$wrk_cpu" "$wrk_cores")"
  printf '%-16s %9s %12s %9s %7s %8s %14s\n' "$2" "$1" "$rps" "$p99" "$errors" \
    "$(awk -v r="$rps" -v b="${base[$2]}" 'BEGIN { printf "%.2fx", r / b }')" "$use"
}

echo "wrk -t$wrk_threads -c$connections -d${duration}s per run; instances on ${instance_cores[*]}," \
  "HAProxy on $balancer_cores, PostgreSQL on $database_cores, wrk on $wrk_cores"
printf '%-16s %9s %12s %9s %7s %8s %14s\n' row instances requests/s 'p99 ms' errors growth 'cpu % i/b/w'
declare -A base
measured 1 guest-direct read.lua '/api/watches?page=2' "http://127.0.0.1:${backends[0]}"
for n in 1 2 3; do
  start_balancer "$n"
  BEARER= measured "$n" guest-reads read.lua '/api/watches?page=2'
  BEARER=$token measured "$n" logged-in-reads read.lua '/api/watches?page=2'
  TOKENS="${writers[*]}" measured "$n" favorite-writes write.lua /
done
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
