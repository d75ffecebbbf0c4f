#!/usr/bin/env bash
# What the app costs while nobody touches it: starts a virtual X display, the reference
# catalogue service on a free loopback port with fresh demo data, and the release app in a
# temporary home on its home feed (a first scripted run dismisses the first-run help); lets
# start-up settle, then measures the CPU time the app (and the X server drawing for it) used
# over a window of idle seconds, as a share of one core. The baseline, in the same run: the same
# X server over a window of the same length before the app starts, with no client at all.
# Usage: bench/idle-cpu.sh [seconds to measure (10)] [seconds to settle first (8)]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
measure=${1:-10}
settle=${2:-8}
app=build/release/app/velmoro
service=build/release/server/velmoro-catalogue
if [[ ! -x $app || ! -x $service ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${VELMORO_JOBS:-$(nproc)}" --target velmoro velmoro-catalogue
fi
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The display: Xvfb picks a free number and writes it to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
read -r -t 20 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
exec 3<&-
export DISPLAY=":$number"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
VELMORO_DEMO_PASSWORD=idle-run-password "$service" --data "$work/data" --port "$port" >"$work/service.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/categories" >/dev/null && break; sleep 0.1; done

# utime + stime of a process, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
x_alone_before=$(ticks "$xvfb")
sleep "$measure"
x_alone=$(( $(ticks "$xvfb") - x_alone_before ))

mkdir -p "$work/home"
chmod 700 "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/home"
printf 'wait-for Canvas/settingsPanel/helpSkipButton visible\ntap Canvas/settingsPanel/helpSkipButton\nwait 5\nquit\n' |
  "$app" --headless --script - --service "http://127.0.0.1:$port" >"$work/first-run.log" 2>&1 ||
  { echo "the first run could not dismiss the help:" >&2; cat "$work/first-run.log" >&2; exit 1; }
"$app" --service "http://127.0.0.1:$port" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

sleep "$settle"
kill -0 "$app_pid" 2>/dev/null || { echo "the app ended early:" >&2; cat "$work/app.log" >&2; exit 1; }
app_before=$(ticks "$app_pid")
x_before=$(ticks "$xvfb")
sleep "$measure"
app_after=$(ticks "$app_pid")
x_after=$(ticks "$xvfb")
awk -v a=$((app_after - app_before)) -v x=$((x_after - x_before)) -v b="$x_alone" -v hz="$hz" -v s="$measure" 'BEGIN {
  printf "idle app over %d s: %.1f %% of one core (X server: %.1f %%)\n", s, 100 * a / hz / s, 100 * x / hz / s
  printf "baseline, the X server alone over %d s: %.1f %% of one core\n", s, 100 * b / hz / s }'
