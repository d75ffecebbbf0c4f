#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset and runs every test.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
preset=${VELMORO_TEST_PRESET:-debug}
jobs=${VELMORO_JOBS:-$(nproc)}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" "$@"
