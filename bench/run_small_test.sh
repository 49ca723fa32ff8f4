#!/usr/bin/env bash
# Runs bench/run.sh --small with the plain loop and, when it is installed,
# with hyperfine, and checks that each run ends well and prints its whole
# table: every case with a time, the ratios as numbers, and what
# ImageMagick could not read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

check() {
  local timer=$1 out status=0
  out=$(bash "$here/run.sh" --small --timer "$timer" 2>&1) || status=$?
  printf '%s\n' "$out"
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($timer): run.sh ended with status $status"
    return 1
  fi
  local missing=0 pattern spread=''
  # The loop pairs the cases' runs round by round and gives the range of
  # their ratios; hyperfine gives ratios of medians alone.
  [ "$timer" = loop ] && spread=' \(in each round: min [0-9.]+, median [0-9.]+, max [0-9.]+\)'
  for pattern in \
    '^\| singles \| grelvo -c .\*\.tim. \| [0-9.]+ ms \| [0-9]+ µs \| ' \
    '^\| singles \| I/O floor \(io_floor\) \| [0-9.]+ ms \|' \
    '^\| singles \| I/O floor, files named when complete \| [0-9.]+ ms \|' \
    '^\| pack \| grelvo -c face\.pac \| [0-9.]+ ms \| [0-9]+ µs \| ' \
    '^\| pack \| I/O floor \(io_floor\) \| [0-9.]+ ms \|' \
    '^grelvo / I/O floor, singles: [0-9]+\.[0-9]+'"$spread"'$' \
    '^grelvo / I/O floor, pack: +[0-9]+\.[0-9]+'"$spread"'$' \
    '^grelvo / safe floor, singles: [0-9]+\.[0-9]+'"$spread"'$' \
    '^\| sparse pack \(256M\) \| grelvo -c face\.pac \| [0-9.]+ ms \|' \
    '^\| sparse pack \(256M\) \| cat face\.pac \| [0-9.]+ ms \|' \
    '^grelvo / cat, sparse pack: +[0-9]+\.[0-9]+'"$spread"'$' \
    '^singles: 40 TIM files, .* -> [0-9]+ BMP files' \
    '^pack: +face\.pac, 20 images'; do
    grep -Eq "$pattern" <<<"$out" || { echo "FAIL ($timer): no line matching $pattern"; missing=1; }
  done
  if command -v mogrify >/dev/null; then
    for pattern in '^\| singles \| mogrify -format bmp \*\.tim \| [0-9.]+ ms \|' \
      '^\| singles \| convert, one process a file \| [0-9.]+ ms \|' \
      '^grelvo / mogrify: +[0-9]+\.[0-9]+'"$spread"'$' '^ImageMagick (could not read [0-9]+ of 40 files|read every file)'; do
      grep -Eq "$pattern" <<<"$out" || { echo "FAIL ($timer): no line matching $pattern"; missing=1; }
    done
  fi
  return "$missing"
}

check loop
if command -v hyperfine >/dev/null; then
  check hyperfine
fi
echo "bench/run.sh --small: table complete"
