#!/usr/bin/env bash
# Checks that every C++ source in the repository follows the house style of .clang-format,
# changing nothing; a file that does not is named with its first differences. Three rules of the
# house are checked beside it, each failure named by file and line:
#   - a callback into a component is a WeakAction (platform/Action.h), never a hand-written
#     weak-self lambda: a capture of a Ref made for it, a capture named self or weak, or
#     weak_from_this;
#   - a scene field is read with VELMORO_NEED(field) (platform/Need.h), never with its name typed
#     by hand beside it, Need(field, "field");
#   - the app's folders include only the folders below them (scripts/check-layers.sh).
# Usage: scripts/check-format.sh [clang-format program]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=${1:-clang-format}
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run -Werror

failed=0
rule() {
    local what=$1 pattern=$2
    shift 2
    local found
    found=$(git ls-files -z -- '*.cpp' '*.h' "$@" | xargs -0 -r grep -HnP -- "$pattern" || true)
    if [[ -n $found ]]; then
        echo "$found" | sed "s/\$/   <- $what/" >&2
        failed=1
    fi
}
# WeakAction itself holds its object by a Ref captured in its lambda; the service in server/ keeps
# its own conventions (a connection keeps itself alive with shared_from_this).
rule "a hand-written weak-self lambda: use WeakAction" \
    '\[[^][]*(=\s*Ref<|\b(self|weak)\b)[^][]*\]\s*(\(|\{|mutable)|weak_from_this' \
    ':!platform/Action.h' ':!server/'
rule "a field's name typed by hand: use VELMORO_NEED(field)" '\bNeed\([^()"]*,\s*"'
scripts/check-layers.sh || failed=1
exit $failed
