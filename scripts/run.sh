#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset, starts the reference catalogue service
# with its demo data on 127.0.0.1:8765 in the background (unless one answers there already, or
# --service points the app elsewhere), opens the app on it, and stops the service when the app
# exits. The service's data lives in ${XDG_DATA_HOME:-~/.local/share}/velmoro-catalogue and its
# log in ${XDG_STATE_HOME:-~/.local/state}/velmoro-catalogue.log.
# Usage: scripts/run.sh [--headless] [app arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "${VELMORO_JOBS:-$(nproc)}"

host=127.0.0.1
port=8765

# True when an HTTP service answers on host:port (bash's own sockets: no extra tool needed).
answers() {
  local status
  exec 3<>"/dev/tcp/$host/$port" 2>/dev/null || return 1
  printf 'GET /api/recommendations HTTP/1.1\r\nHost: %s:%s\r\nConnection: close\r\n\r\n' "$host" "$port" >&3
  IFS= read -r -t 2 status <&3 || status=
  exec 3<&- 3>&-
  [[ "$status" == HTTP/1.?" 200"* ]]
}

own_service=
for arg in "$@"; do
  [[ "$arg" == --service || "$arg" == --service=* ]] && own_service=no
done

service_pid=
stop_service() {
  if [[ -n "$service_pid" ]]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=
  fi
}
trap stop_service EXIT
trap 'exit 130' INT TERM

if [[ -z "$own_service" ]] && ! answers; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/velmoro-catalogue"
  log="${XDG_STATE_HOME:-$HOME/.local/state}/velmoro-catalogue.log"
  mkdir -p "$data" "$(dirname "$log")"
  (umask 077 && : >>"$log") # it holds the demo account's password: for this user only
  ./build/release/server/velmoro-catalogue --data "$data" --host "$host" --port "$port" >>"$log" 2>&1 &
  service_pid=$!
  echo "run: catalogue service started on http://$host:$port (log: $log)"
  for _ in $(seq 1 200); do
    answers && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run: the catalogue service did not start; see $log" >&2; exit 1; }
    sleep 0.1
  done
  answers || { echo "run: the catalogue service does not answer on $host:$port; see $log" >&2; exit 1; }
fi

# Not exec: the trap stops the service once the app has exited.
status=0
./build/release/app/velmoro "$@" || status=$?
exit "$status"
