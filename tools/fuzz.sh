#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan and
# LeakSanitizer) and runs all of them at once for a bounded time. Any finding
# (a crash, a sanitizer report, a leak, a failed check, an input that runs
# longer than the timeout) fails the script; the input is left in
# BUILD/fuzz-work/TARGET/findings/.
#
# Usage: tools/fuzz.sh [SECONDS [WORKERS]]   (default: 60 seconds, 1 worker)
# The environment variable GRELVO_FUZZ_BUILD names the build folder
# (default build-fuzz). Seeds: the shared corpus, read in place, and the
# fixtures that make_fuzz_seeds writes at build time. Inputs found along
# the way stay in BUILD/fuzz-work/TARGET/corpus for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
workers=${2:-1}
build=$(realpath -m "${GRELVO_FUZZ_BUILD:-build-fuzz}")
shared=$(realpath -m "$root/../shared/corpus")
# The targets as the build lists them, so that a new one is run too.
read -r -a targets < <(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no FUZZ_TARGETS in tests/fuzz/CMakeLists.txt" >&2; exit 1; }

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S . -B "$build" -DGRELVO_FUZZ=ON -DGRELVO_TESTS=OFF \
  -DGRELVO_BENCH=OFF -DGRELVO_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" fuzz_seeds >/dev/null

max_len() {
  case $1 in
    fuzz_scan_pack|fuzz_search_file) echo 65536 ;;
    *) echo 32768 ;;
  esac
}

run_target() {
  local target=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus" "$work/findings"
  rm -f "$work"/fuzz-*.log
  local seeds=("$build/fuzz-seeds")
  [ -d "$shared/tim" ] && seeds+=("$shared/tim" "$shared/packs")
  (cd "$work" && "$build/tests/fuzz/$target" -jobs="$workers" -workers="$workers" \
     -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 \
     -rss_limit_mb=2560 -close_fd_mask=1 -print_final_stats=1 \
     -artifact_prefix="$work/findings/" corpus "${seeds[@]}" >/dev/null 2>&1) || true
  local runs
  runs=$(cat "$work"/fuzz-*.log 2>/dev/null |
         sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  echo "$target: $runs executions in ${seconds}s on $workers worker(s)"
  if [ -n "$(ls -A "$work/findings")" ]; then
    echo "$target: FINDINGS in $work/findings:" >&2
    ls -l "$work/findings" >&2
    grep -h -B2 -A30 -E "ERROR|FUZZ FINDING|runtime error" "$work"/fuzz-*.log | head -80 >&2
    return 1
  fi
  grep -q "stat::number_of_executed_units" "$work"/fuzz-*.log || {
    echo "$target: did not run to its end" >&2; cat "$work"/fuzz-*.log | tail -30 >&2; return 1; }
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
