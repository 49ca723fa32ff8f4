#!/usr/bin/env bash
# Builds grelvo with AddressSanitizer and UBSan and runs every test; then
# whole runs under Valgrind's memcheck (a build without sanitizers) and a
# minute of each fuzz target (clang, libFuzzer). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
# The real TIM files beside the project: a clone without ../shared runs
# every other test; CI, which always has them, must not go without.
if [ ! -d ../shared/corpus ]; then
  if [ "${CI:-}" = true ]; then
    echo "test.sh: ../shared/corpus not found (CI must have the shared corpus)" >&2
    exit 1
  fi
  echo "test.sh: ../shared not found beside the project: the tests that read its corpus are skipped" >&2
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DGRELVO_SANITIZE=ON >/dev/null
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"

cmake -S . -B build-memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVO_TESTS=OFF \
  -DGRELVO_BENCH=OFF -DGRELVO_WINDOW=OFF >/dev/null
cmake --build build-memcheck -j"$(nproc)" --target grelvo
GRELVO_PLAIN="$PWD/build-memcheck/grelvo" GRELVO="$PWD/build-test/grelvo" \
  MAKE_TIM="$PWD/build-test/tools/make_tim" MAKE_SAMPLES="$PWD/build-test/tools/make_samples" \
  GRELVO_SHARED="$PWD/../shared" GRELVO_MACHINE=none \
  /usr/bin/python3 tests/e2e/test_memcheck.py

GRELVO_FUZZ_BUILD=build-fuzz-ci tools/fuzz.sh "${GRELVO_FUZZ_SECONDS:-60}"
