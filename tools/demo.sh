#!/usr/bin/env bash
# Builds grelvo, makes the built-in sample input and converts it all.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRELVO_TESTS=OFF -DGRELVO_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target grelvo make_samples >/dev/null

samples=out/samples
bmp=out/bmp
rm -rf "$samples" "$bmp"
mkdir -p "$samples" "$bmp"
build/tools/make_samples "$samples"

# -c: convert everything without showing it. The pattern is quoted so that
# grelvo, not the shell, expands it.
build/grelvo -c "$samples/*.tim" "$bmp"
build/grelvo -c "$samples/face.pac" "$bmp"

echo "BMP files written to $(pwd)/$bmp:"
ls "$bmp"
