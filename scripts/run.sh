#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset and runs the app.
# Usage: scripts/run.sh [app arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "${VELMORO_JOBS:-$(nproc)}"
exec ./build/release/app/velmoro "$@"
