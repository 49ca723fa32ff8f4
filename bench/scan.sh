#!/usr/bin/env bash
# The search of any file against cat: how long grelvo --scan -c takes to
# search a raw CD image, next to the time cat takes to read the same file,
# both from the page cache (warm).
#
#   bench/scan.sh [--mib N] [--runs N] [--align 1|4] [--build DIR] [--work DIR]
#
# The image (bench/make_raw_image, made here, never kept in the
# repository): N MiB (default 512) of Mode 2 sectors, one in eight Form 2,
# the user data random bytes with zeros and three TIM images in each 8 MiB,
# every one spread over sectors. Each round runs both, in turns (the order
# changes each round), the output folder emptied before each search. The
# ratio is the median of the rounds' ratios, with the smallest and the
# largest; times are medians. Default 5 rounds. --align 4 searches the
# 4-byte grid only (--scan-align=4); the default is every byte.
#
# --build DIR takes grelvo and make_raw_image from DIR (default
# build-bench, a Release build made when one is missing).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
mib=512
runs=5
align=1
build="$repo/build-bench"
work=""

while [ $# -gt 0 ]; do
  case "$1" in
    --mib) mib=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --align) align=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --work) work=${2:?}; shift ;;
    *) sed -n '5p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done

GRELVO=${GRELVO:-$build/grelvo}
MAKE_RAW_IMAGE=${MAKE_RAW_IMAGE:-$build/bench/make_raw_image}
if [ ! -x "$GRELVO" ] || [ ! -x "$MAKE_RAW_IMAGE" ]; then
  echo "building grelvo and make_raw_image in $build" >&2
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target grelvo make_raw_image >/dev/null
fi
export GRELVO_MACHINE=none

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/grelvo-scan-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/out"
image="$work/disc.bin"
placed=$("$MAKE_RAW_IMAGE" "$image" "$mib")
size=$(stat -c %s "$image")

now_ns() { date +%s%N; }
time_cat() { local t=$(now_ns); cat "$image" >/dev/null; echo $(( $(now_ns) - t )); }
time_scan() {
  rm -rf "$work/out"; mkdir "$work/out"
  local t=$(now_ns)
  "$GRELVO" --scan --scan-align="$align" -c "$image" "$work/out" </dev/null >/dev/null 2>"$work/scan.err"
  echo $(( $(now_ns) - t ))
}

cat "$image" >/dev/null; cat "$image" >/dev/null   # into the page cache
cats=(); scans=(); ratios=()
for ((r = 0; r < runs; r++)); do
  if (( r % 2 == 0 )); then c=$(time_cat); s=$(time_scan); else s=$(time_scan); c=$(time_cat); fi
  cats+=("$c"); scans+=("$s")
  ratios+=("$(awk -v s="$s" -v c="$c" 'BEGIN {printf "%.3f", s / c}')")
done

found=$(ls "$work/out" | wc -l)
if [ "$found" -ne "$placed" ]; then
  echo "scan.sh: the search wrote $found files, the image holds $placed images" >&2
  exit 1
fi
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ms() { awk -v n="$1" 'BEGIN {printf "%.1f ms", n / 1e6}'; }
low=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
high=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
echo "grelvo search benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $runs rounds"
echo "image: $(awk -v b="$size" 'BEGIN {printf "%.1f MiB", b / 1048576}') raw CD image, $placed TIM images found and saved"
echo "cat FILE >/dev/null:       $(ms "$(median "${cats[@]}")")"
echo "grelvo --scan --scan-align=$align -c FILE OUT: $(ms "$(median "${scans[@]}")")"
echo "grelvo / cat: $(median "${ratios[@]}") (rounds: min $low, max $high; each: ${ratios[*]})"
