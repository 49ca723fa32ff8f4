#!/usr/bin/env bash
# The window's figures, on an X server of its own (Xvfb):
#   - how long a 640x480 image takes from the first open of its file to
#     the prompt's first wait, when the image has been drawn and the window
#     refreshed (strace timestamps of the open and of the first poll with
#     the prompt's 50 ms timeout; only those two calls are traced);
#   - the share of a core a waiting prompt takes (the process's CPU time
#     over 10 seconds, untraced).
#
#   bench/window.sh [--runs N] [--build DIR]
#
# Needs Xvfb (Debian: xvfb), strace and a grelvo built with SDL2.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
runs=5
build="$repo/build-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    *) sed -n '11p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
  shift
done
GRELVO=${GRELVO:-$build/grelvo}
MAKE_TIM=${MAKE_TIM:-$build/tools/make_tim}

work=$(mktemp -d "${TMPDIR:-/tmp}/grelvo-window.XXXXXX")
server=""
grelvo_pid=""
cleanup() {
  [ -n "$grelvo_pid" ] && kill "$grelvo_pid" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
export GRELVO_MACHINE=pc9821
unset GRELVO_SCREEN_DUMP

"$MAKE_TIM" "$work/i8.tim" --flags 9 --width 320 --height 480 --seed 3
"$MAKE_TIM" "$work/i16.tim" --flags 2 --width 640 --height 480 --seed 4
mkfifo "$work/keys"

# Starts grelvo on file with a key pipe that stays open and never answers.
start() {
  local prefix=("$@")
  "${prefix[@]}" "$GRELVO" "$file" "$work" <"$work/keys" >/dev/null 2>&1 &
  grelvo_pid=$!
  exec 7>"$work/keys"
}
# An ESC on the key pipe ends the run at the prompt's next look for a key.
stop() {
  printf '\033' >&7
  wait "$grelvo_pid" 2>/dev/null || true
  grelvo_pid=""
  exec 7>&-
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "| image | drawn and shown, median of $runs | waiting at the prompt |"
echo "|---|---:|---:|"
for name in i8 i16; do
  file="$work/$name.tim"
  : >"$work/shown.txt"
  for ((r = 0; r < runs; r++)); do
    start strace -f --seccomp-bpf -ttt -e trace=openat,poll -o "$work/trace.txt"
    for _ in $(seq 200); do grep -q 'Timeout' "$work/trace.txt" 2>/dev/null && break; sleep 0.05; done
    stop
    awk -v f="$file" '
      index($0, "\"" f "\"") && /openat/ && !opened { opened = $2 }
      /poll\(/ && / (49|50)\) / && opened && !waited { waited = $2 }
      END { if (opened && waited) printf "%.2f\n", (waited - opened) * 1000 }' \
      "$work/trace.txt" >>"$work/shown.txt"
  done
  shown=$(median <"$work/shown.txt")
  start
  sleep 2
  before=$(awk '{print $14 + $15}' "/proc/$grelvo_pid/stat")
  sleep 10
  after=$(awk '{print $14 + $15}' "/proc/$grelvo_pid/stat")
  stop
  ticks=$(getconf CLK_TCK)
  share=$(awk -v t=$((after - before)) -v hz="$ticks" 'BEGIN {printf "%.2f", t / hz / 10 * 100}')
  label=$([ "$name" = i8 ] && echo "8-bit 640x480" || echo "16-bit 640x480 (cube and diffusion)")
  echo "| $label | ${shown:-?} ms | $share% of a core |"
done
