#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset (build it first: cmake --preset fuzz && cmake --build
# --preset fuzz), each for SECONDS after replaying its seeds in fuzz/corpus/<target>/.
# Usage: fuzz/run.sh [-t SECONDS] [-j JOBS] [--fresh] [TARGET...]
#   -t SECONDS  fuzzing time of each target (default 10; 0 replays the seeds alone)
#   -j JOBS     targets run at once (default: the number of cores)
#   --fresh     start from the seeds alone, forgetting the inputs earlier runs found
# Targets: json_records image model_bundle deep_link address (default: all of them).
# Inputs that reach new code are kept in build/fuzz/work/<target>/ for the next run; a crash,
# a sanitizer report, a broken check or a hang saves its input in build/fuzz/findings/<target>/
# and makes the run fail. The log of each target is build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=10
jobs=$(nproc)
fresh=0
targets=()
while (($#)); do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(json_records image model_bundle deep_link address)

build=build/fuzz
for target in "${targets[@]}"; do
  [[ -x $build/fuzz/fuzz_$target ]] || { echo "fuzz: no target $target in $build/fuzz (build the fuzz preset)" >&2; exit 2; }
  [[ -d fuzz/corpus/$target ]] || { echo "fuzz: no seeds in fuzz/corpus/$target" >&2; exit 2; }
  ((fresh)) && rm -rf "$build/work/$target"
  mkdir -p "$build/work/$target" "$build/findings/$target" "$build/logs"
done

# One target: libFuzzer writes new inputs to the first folder and only reads the seeds.
# A single allocation of 200 MiB is a finding: the largest picture or model the limits let
# through needs a third of that.
run_one() {
  local target=$1
  local log=$build/logs/$target.log
  local limit=(-max_total_time="$seconds")
  ((seconds > 0)) || limit=(-runs=0)
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/fuzz_$target" "${limit[@]}" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=200 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target/" \
      "$build/work/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz: $target passed: $runs inputs in ${seconds} s, $cov"
  else
    echo "fuzz: $target FAILED; its log, $log, ends:"
    grep -v '^#' "$log" | tail -40
    ls "$build/findings/$target"/* 2>/dev/null | sed 's/^/fuzz: finding: /'
    return 1
  fi
}
export -f run_one
export build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
