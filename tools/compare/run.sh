#!/bin/sh
# The side-by-side check in one command, from a clean clone: builds the app and the reference
# service and the studio's HDR writer (the release preset, or VELMORO_COMPARE_PRESET), fetches model-viewer, playwright-core
# and the Khronos glTF validator from npm into a folder of their own outside the tree
# ($XDG_CACHE_HOME/velmoro-compare), and runs compare.mjs with Debian's Chromium. Arguments go
# to compare.mjs: --watches 1,2,3, --environment FILE.hdr, --out DIR, --only NAME,NAME, --validate.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
preset=${VELMORO_COMPARE_PRESET:-release}
modules=${VELMORO_COMPARE_MODULES:-${XDG_CACHE_HOME:-$HOME/.cache}/velmoro-compare}
chromium=${CHROMIUM:-$(command -v chromium || true)}

if [ -z "$chromium" ] || ! command -v npm >/dev/null; then
    echo "run.sh: needs Debian's chromium, nodejs and npm: sudo apt-get install chromium nodejs npm" >&2
    exit 2
fi
cd "$root"
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset"
cmake --build --preset "$preset" -j "${VELMORO_COMPARE_JOBS:-6}" --target velmoro velmoro-catalogue velmoro-studio-hdr
if [ ! -d "$modules/node_modules/@google/model-viewer" ] || [ ! -d "$modules/node_modules/playwright-core" ] ||
    [ ! -d "$modules/node_modules/gltf-validator" ]; then
    mkdir -p "$modules"
    (cd "$modules" && npm install --no-audit --no-fund --no-save \
        @google/model-viewer@4.4.0 playwright-core@1.66.1 gltf-validator@2.0.0-dev.3.10)
fi
exec node "$root/tools/compare/compare.mjs" --app "$root/build/$preset/app/velmoro" \
    --catalogue "$root/build/$preset/server/velmoro-catalogue" \
    --studio-hdr "$root/build/$preset/backends/velmoro-studio-hdr" --modules "$modules" --chromium "$chromium" \
    --out "$root/build/compare" "$@"
