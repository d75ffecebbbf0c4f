#!/usr/bin/env bash
# Bounded load run of the catalogue service on loopback, beside its baseline in the same run.
#
# Starts the release build on a free port with a fresh data folder, records the answer of each
# catalogue endpoint as the app asks for it, and starts a plain server that answers those same
# bytes from memory (bench/PlainServer.cpp: the same HTTP server, no database, no JSON). Then wrk
# loads each endpoint on both, one after the other, and the table gives requests per second and
# p99 latency of each, with the service's share of the plain server's throughput and its p99 as
# a multiple of the plain one. Goal: at least 0.5 of the throughput, p99 within 3 times.
# The last three rows ask for a watches page and one watch with the token of a user who has some
# of those watches among their favorites, so the answers carry that user's marks, and for that
# user's favorites list; they count towards the goal like the rest.
#
# Usage: bench/catalogue-load.sh [seconds per run] [connections] [wrk threads] [server threads]
# CATALOGUE_BINARY=path runs another build of the service (an older one, to compare).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
duration=${1:-5}
connections=${2:-64}
wrk_threads=${3:-4}
server_threads=${4:-4}
build=build/release
service=${CATALOGUE_BINARY:-$build/server/velmoro-catalogue}
plain=$build/bench/catalogue-plain-server
if [[ ! -x $service || ! -x $plain ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target velmoro-catalogue catalogue-plain-server
fi
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 100); do curl -sf "$1" >/dev/null && return 0; sleep 0.1; done; echo "no answer from $1" >&2; exit 1; }

service_port=$(free_port)
VELMORO_DEMO_PASSWORD=load-run-password "$service" --data "$work/data" --port "$service_port" \
  --threads "$server_threads" >"$work/service.out" 2>/dev/null &
pids+=($!)
service_url="http://127.0.0.1:$service_port"
wait_for "$service_url/api/categories"

# The endpoints, as the app asks for them.
names=(home categories shops brands watches-page one-watch picture)
paths=('/api/recommendations' '/api/categories?page=1&locale=en&' '/api/shops?page=1&locale=en&'
       '/api/brands?page=2&locale=en&' '/api/watches?categories[]=3&page=2&locale=en&'
       '/api/watches/7?locale=en&' '/media/watches/7.png')
token=$(curl -sf -d 'name=Load&email=load@example.com&password=load-run-password&c_password=load-run-password' \
  "$service_url/api/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')
bodies=()
for i in "${!paths[@]}"; do
  curl -sf -o "$work/body$i" -H 'Authorization: Bearer ' "$service_url${paths[$i]}"
  bodies+=("${paths[$i]%%\?*}=$work/body$i")
done
# The logged-in rows: a page and a watch with favorites among them, each at its own address on
# the plain server with the same bytes.
user_page='/api/watches?categories[]=3&page=3&locale=en&'
for id in 7 $(curl -sf "$service_url$user_page" | python3 -c 'import json,sys; print(*[w["id"] for w in json.load(sys.stdin)["watches"]][::3])'); do
  curl -sf -o /dev/null -d "" -H "Authorization: Bearer $token" "$service_url/api/watches/$id/add-favorite"
done
names+=(watches-user one-watch-user favorites-user)
paths+=("$user_page" '/api/watches/7?locale=en&' '/api/user/favorites')
plain_paths=(/user/watches /user/watch /user/favorites)
for i in 0 1 2; do
  curl -sf -o "$work/body-user$i" -H "Authorization: Bearer $token" "$service_url${paths[-3 + i]}"
  bodies+=("${plain_paths[$i]}=$work/body-user$i")
done
for f in "$work/body-user0" "$work/body-user1"; do
  grep -q '"is_favorite":true' "$f" || { echo "the user's marks are missing from $f" >&2; exit 1; }
done

plain_port=$(free_port)
"$plain" --port "$plain_port" --threads "$server_threads" "${bodies[@]}" 2>"$work/plain.err" &
pids+=($!)
plain_url="http://127.0.0.1:$plain_port"
wait_for "$plain_url/api/recommendations"

cat >"$work/report.lua" <<'LUA'
-- "Bearer " alone, as the app sends it logged out, unless BEARER names a token.
local bearer = os.getenv("BEARER")
wrk.headers["Authorization"] = (bearer == nil or bearer == "") and "Bearer " or bearer
wrk.headers["Accept"] = "application/json"
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.3f %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(99) / 1000, e.status + e.connect + e.read + e.write + e.timeout))
end
LUA
run() { BEARER=${bearer:-} wrk -t"$wrk_threads" -c"$connections" -d"${duration}s" -s "$work/report.lua" "$1" | awk '/^RESULT/ {print $2, $3, $4}'; }

echo "wrk -t$wrk_threads -c$connections -d${duration}s per run; both servers with $server_threads request threads"
printf '%-15s %12s %12s %7s %11s %11s %7s  %s\n' endpoint service/s plain/s share 'p99 ms' 'plain p99' ratio goal
below=0
for i in "${!paths[@]}"; do
  plain_path=${paths[$i]}
  bearer=
  case ${names[$i]} in
    watches-user) plain_path=/user/watches; bearer="Bearer $token" ;;
    one-watch-user) plain_path=/user/watch; bearer="Bearer $token" ;;
    favorites-user) plain_path=/user/favorites; bearer="Bearer $token" ;;
  esac
  run "$service_url${paths[$i]}" >/dev/null  # warm both once
  read -r s_rps s_p99 s_err < <(run "$service_url${paths[$i]}")
  read -r p_rps p_p99 p_err < <(run "$plain_url$plain_path")
  verdict=$(awk -v s="$s_rps" -v p="$p_rps" -v sl="$s_p99" -v pl="$p_p99" -v se="$s_err" \
    'BEGIN { print (s >= 0.5 * p && sl <= 3 * pl && se == 0) ? "met" : "missed" }')
  [[ $verdict == met ]] || below=1
  awk -v n="${names[$i]}" -v s="$s_rps" -v p="$p_rps" -v sl="$s_p99" -v pl="$p_p99" -v v="$verdict" -v se="$s_err" \
    'BEGIN { printf "%-15s %12.0f %12.0f %7.2f %11.2f %11.2f %7.2f  %s%s\n", n, s, p, s / p, sl, pl, sl / pl, v,
             (se > 0 ? " (" se " errors)" : "") }'
done
exit $below
