#!/usr/bin/env bash
# Removes what `cmake --install` wrote from a build folder: every file its install manifest
# lists, then each folder that held them and is empty now, and so on upwards while a folder is
# left empty (a folder that holds anything else stays, and so does everything above it).
# Usage: scripts/uninstall.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=${1:-build/release}
manifest=$build/install_manifest.txt
[[ -f $manifest ]] || { echo "uninstall: no $manifest (was it installed from there?)" >&2; exit 1; }
mapfile -t files < "$manifest"
for file in "${files[@]}"; do
  [[ -n $file ]] && rm -f -- "$file"
done
for file in "${files[@]}"; do
  [[ -n $file ]] && dirname -- "$file"
done | sort -ru | while IFS= read -r folder; do
  while [[ $folder == /* && $folder != / && -d $folder ]] && rmdir -- "$folder" 2>/dev/null; do
    folder=$(dirname -- "$folder")
  done
done
