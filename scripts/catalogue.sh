#!/usr/bin/env bash
# Builds the optimised preset and starts the reference catalogue service with demo data on
# 127.0.0.1:8765, the app's default service address. The data (SQLite database, generated
# pictures and models) lives in ${XDG_DATA_HOME:-~/.local/share}/velmoro-catalogue.
# Usage: scripts/catalogue.sh [extra velmoro-catalogue flags]     (Ctrl-C stops it)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velmoro-catalogue -j "${VELMORO_JOBS:-$(nproc)}"
data="${XDG_DATA_HOME:-$HOME/.local/share}/velmoro-catalogue"
exec ./build/release/server/velmoro-catalogue --data "$data" --host 127.0.0.1 --port 8765 "$@"
