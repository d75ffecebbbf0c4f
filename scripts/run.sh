#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset, starts the reference catalogue service
# with its demo data on 127.0.0.1:8765 (unless one answers there already) and runs the app on it.
# The service stops when the app ends.
# Usage: scripts/run.sh [app arguments]       e.g. scripts/run.sh --headless
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${VELMORO_JOBS:-$(nproc)}"

address="http://127.0.0.1:8765"
answers() { curl -fsS -o /dev/null --max-time 2 "$address/api/categories" 2>/dev/null; }

service_pid=""
stop_service() { [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; true; }
trap stop_service EXIT INT TERM

if answers; then
  echo "run: using the catalogue service already answering at $address"
else
  data="${XDG_DATA_HOME:-$HOME/.local/share}/velmoro-catalogue"
  log="${XDG_STATE_HOME:-$HOME/.local/state}/velmoro-catalogue.log"
  mkdir -p "$(dirname "$log")"
  ./build/release/server/velmoro-catalogue --data "$data" --host 127.0.0.1 --port 8765 >"$log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 150); do
    answers && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run: the catalogue service did not start; see $log" >&2; exit 1; }
    sleep 0.2
  done
  answers || { echo "run: the catalogue service does not answer at $address; see $log" >&2; exit 1; }
  echo "run: catalogue service at $address (log: $log)"
  grep -m1 "^Demo account" "$log" || true
fi

./build/release/app/velmoro --service "$address" "$@"
