#!/usr/bin/env bash
# Checks that the app's folders include only the folders below them, so their includes form no
# cycle. The order, top to bottom (docs/ARCHITECTURE.md draws it):
#
#   app → scene → account → screens → viewer → service → platform
#
# A folder may include itself and any folder after it in the order; backends/ includes only
# platform/, and no folder of the order but app/ includes backends/. A controller's call up the
# order goes through an interface that the calling folder owns, handed in by scene/SceneWiring.cpp.
# Each include that breaks the order is named with its file and line.
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-"$(dirname "${BASH_SOURCE[0]}")/.."}
cd "$root"
order=(app scene account screens viewer service platform)
status=0

refuse() { # folder, the folders it must not include
    local folder=$1
    shift
    [ -d "$folder" ] || return 0
    local pattern
    pattern=$(
        IFS='|'
        echo "$*"
    )
    local found
    if found=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "$folder"); then
        echo "$found" | sed "s|\$| (\"$folder/\" may not include it)|"
        status=1
    fi
}

for ((i = 0; i < ${#order[@]}; i++)); do
    above=("${order[@]:0:i}")
    [ "$i" -gt 0 ] && refuse "${order[i]}" "${above[@]}"
    [ "${order[i]}" != app ] && refuse "${order[i]}" backends
done
refuse backends app scene account screens viewer service

if [ "$status" -ne 0 ]; then
    echo "includes up the folders' order: a call up the order goes through a port of the calling folder" >&2
fi
exit "$status"
