#!/usr/bin/env bash
# What the app costs while nobody touches it: starts a virtual X display, the reference
# catalogue service on a free loopback port with fresh demo data, and the release app in a
# temporary home (a first scripted run dismisses the first-run help). The app runs in its window
# driven through the automation driver on standard input, and rests between commands as it does
# for a person; on each of its places, once it has settled, the CPU time the app (and the X
# server drawing for it) used over a window of seconds is measured, as a share of one core:
#   home       the home feed at rest
#   watch      a watch page, its model in and its spin stopped by a press (nothing moves)
#   viewer     the full-screen 3D view at rest (spin stopped by a press)
#   ar         AR with the demo video as the camera (30 pictures a second, the marker in sight)
# The baseline, in the same run: the same X server over a window of the same length before the
# app starts, with no client at all.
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
video=build/release/share/velmoro/velmoro-ar-demo.avi
[[ -f $video ]] || { echo "no demo video at $video (the release build draws it)" >&2; exit 1; }
coproc APP { exec "$app" --script - --service "http://127.0.0.1:$port" --ar-source "$video" 2>"$work/app.log"; }
app_pid=$APP_PID
pids+=("$app_pid")

# One driver command; its answer ("ok" or "error: ...") must be ok.
drive() {
  printf '%s\n' "$1" >&"${APP[1]}"
  local answer
  while read -r -t 120 answer <&"${APP[0]}"; do
    [[ $answer == ok ]] && return 0
    [[ $answer == error:* ]] && { echo "the app answered '$1' with $answer" >&2; cat "$work/app.log" >&2; exit 1; }
  done
  echo "no answer to '$1'" >&2
  exit 1
}

printf '%-8s %s\n' place "share of one core over $measure s: app (X server)"
# Settles, then measures the app and the X server over the window.
measure_place() {
  sleep "$settle"
  kill -0 "$app_pid" 2>/dev/null || { echo "the app ended early:" >&2; cat "$work/app.log" >&2; exit 1; }
  local app_before x_before app_after x_after
  app_before=$(ticks "$app_pid")
  x_before=$(ticks "$xvfb")
  sleep "$measure"
  app_after=$(ticks "$app_pid")
  x_after=$(ticks "$xvfb")
  awk -v p="$1" -v a=$((app_after - app_before)) -v x=$((x_after - x_before)) -v hz="$hz" -v s="$measure" 'BEGIN {
    printf "%-8s %.1f %% (%.1f %%)\n", p, 100 * a / hz / s, 100 * x / hz / s }'
}

page=Canvas/WatchPage
viewer=Canvas/AR3DPage
drive "wait-for Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/0 visible 600"
measure_place home
drive "link velmoro://watch/1"
drive "wait-for $page/Preview/WatchModelView visible 900"
drive "tap $page/Preview"
measure_place watch
drive "tap $page/Buttons/WatchTryButton"
drive "wait-for $viewer/ScanMarker/ThreeD visible 900"
drive "tap $viewer/ScanMarker/ThreeD"
drive "wait 30"
drive "tap $viewer/TouchArea"
measure_place viewer
drive "tap $viewer/PhotoArButton"
drive "wait-for $viewer/ScanMarker/ThreeD visible 900"
measure_place ar
drive quit
awk -v b="$x_alone" -v hz="$hz" -v s="$measure" 'BEGIN {
  printf "baseline, the X server alone over %d s: %.1f %% of one core\n", s, 100 * b / hz / s }'
