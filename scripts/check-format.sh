#!/usr/bin/env bash
# Checks that every C++ source in the repository follows the house style of .clang-format,
# changing nothing; a file that does not is named with its first differences. Then that the app's
# folders include only the folders below them (scripts/check-layers.sh).
# Usage: scripts/check-format.sh [clang-format program]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=${1:-clang-format}
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run -Werror
# The folders' includes in their order, too (scripts/check-layers.sh).
scripts/check-layers.sh
