#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset and runs every test, then builds the fuzz
# preset and runs each fuzz target for a short while.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
preset=${VELMORO_TEST_PRESET:-debug}
jobs=${VELMORO_JOBS:-$(nproc)}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" "$@"

# The fuzz targets (fuzz/): built with Clang's libFuzzer in their own preset and folder, each
# replays its seeds and then fuzzes for VELMORO_FUZZ_SECONDS (10; 0 replays the seeds alone).
# A crash, a sanitizer report or a broken check fails the run; fuzz/run.sh prints where the
# input was saved.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
fuzz/run.sh --fresh -t "${VELMORO_FUZZ_SECONDS:-10}" -j "$jobs"
