#!/usr/bin/env bash
# Whole-process benchmark: grelvo's converter next to the tools a user
# would pick instead, on a workload this script builds itself.
#
#   bench/run.sh [--small] [--runs N] [--convert-runs N] [--timer hyperfine|loop]
#                [--build DIR] [--work DIR] [--sums FILE]
#
# The workload (bench/make_workload): a folder of 2,000 single TIM files of
# all three depths, 16x16 to 640x480, some with several colour tables, and
# a face.pac of 1,000 such images (about 100 MB). --small makes 40 files and
# a pack of 20 images, two runs each: the check that the script still works.
#
# Timed side by side, on the same files, in one run:
#   grelvo -c '*.tim'          one process for the folder
#   io_floor (singles)          read every input whole, write files of the
#                               sizes grelvo wrote: the I/O floor
#   io_floor --named-when-complete (singles)
#                               the same, each file named only once it is
#                               complete (O_TMPFILE, then a link), as
#                               grelvo names its new files: the safe floor
#   mogrify -format bmp *.tim   ImageMagick, one process
#   convert, one process a file ImageMagick, a shell loop
#   grelvo -c face.pac          the pack
#   io_floor (pack)             the pack's I/O floor
#   grelvo -c face.pac          a sparse pack: 45 images, then empty sectors
#                               up to 5 GiB (--small: 256 MiB)
#   cat face.pac                reading it, the floor of its scan
# Every run starts with an empty output folder and with its input files
# just read, so that every case finds them in the page cache (a machine
# short of memory, or one that pages out what has not been used for a
# while, would otherwise make some runs read the disk). The timer is a
# plain loop that interleaves the cases round by round, so that the
# changing load of a shared machine falls on every case alike (the order
# turns by one case each round, so no case always follows the same one);
# --timer hyperfine (Debian: hyperfine) runs each case's runs in one go
# instead.
# Peak memory comes from GNU time -v (Debian: time). Times are medians.
# With the loop the ratios are medians too, of the ratios of the two
# cases' runs in each round, given with their smallest and largest; with
# hyperfine they are ratios of the medians.
#
# --build DIR takes grelvo, make_workload and io_floor from DIR (default
# build-bench, configured as a Release build and built when a program is
# missing); GRELVO, MAKE_WORKLOAD and IO_FLOOR name the programs directly.
# --work DIR keeps the workload and the outputs in DIR (default: a
# temporary folder, removed at the end). --sums FILE writes a SHA-256 line
# for every file grelvo wrote, for a byte comparison of two builds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

singles=2000
packed=1000
runs=5
convert_runs=1
timer=auto
build="$repo/build-bench"
work=""
sums=""
small=0

usage() {
  sed -n '4,5p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1; singles=40; packed=20; runs=2; convert_runs=1 ;;
    --runs) runs=${2:?}; shift ;;
    --convert-runs) convert_runs=${2:?}; shift ;;
    --timer) timer=${2:?}; shift ;;
    --build) build=${2:?}; shift ;;
    --work) work=${2:?}; shift ;;
    --sums) sums=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done

# --- the programs ---------------------------------------------------------

GRELVO=${GRELVO:-$build/grelvo}
MAKE_WORKLOAD=${MAKE_WORKLOAD:-$build/bench/make_workload}
IO_FLOOR=${IO_FLOOR:-$build/bench/io_floor}
MAKE_TIM=${MAKE_TIM:-$build/tools/make_tim}
if [ ! -x "$GRELVO" ] || [ ! -x "$MAKE_WORKLOAD" ] || [ ! -x "$IO_FLOOR" ] || [ ! -x "$MAKE_TIM" ]; then
  echo "building grelvo, make_workload, io_floor and make_tim in $build" >&2
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target grelvo make_workload io_floor make_tim >/dev/null
fi

# The Debian programs themselves, not whatever stands first on PATH.
pick() { for p in "$@"; do [ -x "$p" ] && { echo "$p"; return; }; done; echo ""; }
MOGRIFY=${MOGRIFY:-$(pick /usr/bin/mogrify "$(command -v mogrify || true)")}
CONVERT=${CONVERT:-$(pick /usr/bin/convert "$(command -v convert || true)")}
GNU_TIME=$(pick /usr/bin/time)
[ "$timer" = auto ] && timer=loop
if [ "$timer" = hyperfine ] && ! command -v hyperfine >/dev/null; then
  echo "hyperfine is not installed (Debian: hyperfine)" >&2
  exit 1
fi

# grelvo as a converter, whatever the desktop: no window, no modelled screen.
export GRELVO_MACHINE=none
unset GRELVO_EMS GRELVO_EMS_TRACE

# --- the workload ---------------------------------------------------------

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/grelvo-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
W=$(cd "$work" && pwd)
rm -rf "$W/singles" "$W/pack" "$W/sparse" "$W/out"
"$MAKE_WORKLOAD" "$W" "$singles" "$packed"
mkdir -p "$W/out"
# The sparse pack: 45 images of the workload's first singles, then a hole.
sparse_size=$([ "$small" = 1 ] && echo 256M || echo 5G)
mkdir -p "$W/sparse"
"$MAKE_TIM" --pack "$W/sparse/face.pac" $(ls "$W"/singles/*.tim | head -45)
truncate -s "$sparse_size" "$W/sparse/face.pac"

bytes_of() { du -sb "$@" | awk '{s += $1} END {print s}'; }
mb() { awk -v b="$1" 'BEGIN {printf "%.1f MB", b / 1e6}'; }

# --- reference runs: what grelvo writes, what ImageMagick cannot read ------

mkdir -p "$W/out/ref-singles" "$W/out/ref-pack"
"$GRELVO" -c "$W/singles/*.tim" "$W/out/ref-singles" </dev/null >/dev/null
"$GRELVO" -c "$W/pack/face.pac" "$W/out/ref-pack" </dev/null >/dev/null

singles_out=$(ls "$W/out/ref-singles" | wc -l)
pack_out=$(ls "$W/out/ref-pack" | wc -l)
[ "$singles_out" -gt 0 ] && [ "$pack_out" -gt 0 ] || { echo "grelvo wrote nothing" >&2; exit 1; }

# The floor's manifests: read every input whole, write grelvo's sizes.
{
  for f in "$W"/singles/*.tim; do echo "r $f"; done
  (cd "$W/out/ref-singles" && find . -maxdepth 1 -type f -printf 'w %f %s\n' | sort)
} >"$W/floor-singles.txt"
{
  echo "r $W/pack/face.pac"
  (cd "$W/out/ref-pack" && find . -maxdepth 1 -type f -printf 'w %f %s\n' | sort)
} >"$W/floor-pack.txt"

if [ -n "$sums" ]; then
  { (cd "$W/out/ref-singles" && sha256sum -- * | sed 's|  |  singles/|')
    (cd "$W/out/ref-pack" && sha256sum -- * | sed 's|  |  pack/|'); } >"$sums"
fi

unreadable_text="ImageMagick is not installed"
if [ -n "$MOGRIFY" ]; then
  mkdir -p "$W/out/ref-mogrify"
  "$MOGRIFY" -path "$W/out/ref-mogrify" -format bmp "$W/singles/*.tim" >/dev/null 2>&1 || true
  # A file without its BMP is one ImageMagick could not read; say which kinds.
  unreadable_text=$(awk -v dir="$W/out/ref-mogrify" '
    { name = $1; sub(/\.tim$/, ".bmp", name)
      if (system("test -e \"" dir "/" name "\"") != 0) {
        kind = $2 "-bit" ($5 > 1 ? " with several colour tables" : "")
        count[kind]++; total++ } }
    END { if (!total) { print "ImageMagick read every file"; exit }
          line = "ImageMagick could not read " total " of " NR " files:"
          for (k in count) line = line " " count[k] " " k ";"
          sub(/;$/, "", line); print line }' "$W/index.txt")
fi

cat >"$W/convert_each.sh" <<EOF
# One convert process a file, as a shell loop would run it.
out=\$1
for f in "$W"/singles/*.tim; do
  n=\${f##*/}
  "$CONVERT" "\$f" "\$out/\${n%.tim}.bmp" >/dev/null 2>&1 || true
done
EOF

# --- the cases ------------------------------------------------------------

# name, label, command, runs, and whether a failing status is expected
# (ImageMagick ends with 1 when it met a file it cannot read).
names=() labels=() commands=() case_runs=() may_fail=()
add_case() { names+=("$1"); labels+=("$2"); commands+=("$3"); case_runs+=("$4"); may_fail+=("${5:-0}"); }
q() { printf "'%s'" "$1"; }
add_case grelvo-singles "grelvo -c '*.tim'" \
  "$(q "$GRELVO") -c $(q "$W/singles/*.tim") $(q "$W/out/grelvo-singles")" "$runs"
add_case floor-singles "I/O floor (io_floor)" \
  "$(q "$IO_FLOOR") $(q "$W/floor-singles.txt") $(q "$W/out/floor-singles")" "$runs"
add_case safe-floor-singles "I/O floor, files named when complete" \
  "$(q "$IO_FLOOR") --named-when-complete $(q "$W/floor-singles.txt") $(q "$W/out/safe-floor-singles")" "$runs"
if [ -n "$MOGRIFY" ]; then
  add_case mogrify "mogrify -format bmp *.tim" \
    "$(q "$MOGRIFY") -path $(q "$W/out/mogrify") -format bmp $(q "$W/singles/*.tim")" "$runs" 1
fi
if [ -n "$CONVERT" ] && [ "$convert_runs" -gt 0 ]; then
  add_case convert-each "convert, one process a file" \
    "bash $(q "$W/convert_each.sh") $(q "$W/out/convert-each")" "$convert_runs" 1
fi
add_case grelvo-pack "grelvo -c face.pac" \
  "$(q "$GRELVO") -c $(q "$W/pack/face.pac") $(q "$W/out/grelvo-pack")" "$runs"
add_case floor-pack "I/O floor (io_floor)" \
  "$(q "$IO_FLOOR") $(q "$W/floor-pack.txt") $(q "$W/out/floor-pack")" "$runs"
add_case grelvo-sparse "grelvo -c face.pac" \
  "$(q "$GRELVO") -c $(q "$W/sparse/face.pac") $(q "$W/out/grelvo-sparse")" "$runs"
add_case cat-sparse "cat face.pac" "cat $(q "$W/sparse/face.pac")" "$runs"

declare -A median_ms peak_kb
# An empty output folder, and the case's inputs read once more.
inputs_of() { case $1 in *-pack) echo "'$W/pack/face.pac'" ;; *-sparse) echo "'$W/sparse/face.pac'" ;;
                         *) echo "'$W/singles/'*.tim" ;; esac; }
prepare_of() { echo "rm -rf '$W/out/$1' && mkdir '$W/out/$1' && cat $(inputs_of "$1") >/dev/null"; }

# Peak resident memory of one run, from GNU time -v.
measure_peak() {
  local i=$1
  if [ -z "$GNU_TIME" ]; then peak_kb[${names[$i]}]=""; return; fi
  eval "$(prepare_of "${names[$i]}")"
  eval "'$GNU_TIME' -v -o '$W/time.txt' ${commands[$i]}" </dev/null >/dev/null 2>&1 || true
  peak_kb[${names[$i]}]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$W/time.txt")
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

if [ "$timer" = hyperfine ]; then
  timer_text="hyperfine $(hyperfine --version | awk '{print $2}')"
  for i in "${!names[@]}"; do
    ignore=()
    [ "${may_fail[$i]}" = 1 ] && ignore=(-i)
    eval "$(prepare_of "${names[$i]}")" # hyperfine 1.15 prepares no warm-up
    hyperfine -N "${ignore[@]}" --style none --warmup 1 --runs "${case_runs[$i]}" \
      --prepare "bash -c \"$(prepare_of "${names[$i]}")\"" --export-csv "$W/h.csv" \
      -n "${names[$i]}" "${commands[$i]}" >/dev/null 2>"$W/h.err" ||
      { echo "${names[$i]} failed: ${commands[$i]}" >&2; cat "$W/h.err" >&2; exit 1; }
    median_ms[${names[$i]}]=$(awk -F, 'NR == 2 {printf "%.1f", $4 * 1000}' "$W/h.csv")
  done
else
  timer_text="a plain loop, cases interleaved"
  rm -f "$W"/t-*.txt # times of an earlier run in the same --work folder
  max_runs=0
  for r in "${case_runs[@]}"; do [ "$r" -gt "$max_runs" ] && max_runs=$r; done
  count=${#names[@]}
  for ((round = 0; round <= max_runs; round++)); do # round 0 warms up
    # The order turns by one case a round: no case always runs right after
    # the same one (mogrify's long run, say, leaves the processor's caches
    # and the machine's memory to whichever case comes next).
    for ((k = 0; k < count; k++)); do
      i=$(((round + k) % count))
      [ "$round" -gt "${case_runs[$i]}" ] && continue
      eval "$(prepare_of "${names[$i]}")"
      start=$EPOCHREALTIME
      status=0
      eval "${commands[$i]}" </dev/null >/dev/null 2>&1 || status=$?
      end=$EPOCHREALTIME
      if [ "$status" -ne 0 ] && [ "${may_fail[$i]}" = 0 ]; then
        echo "${names[$i]} failed with status $status: ${commands[$i]}" >&2
        exit 1
      fi
      [ "$round" -gt 0 ] && awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f\n", (e - s) * 1000}' >>"$W/t-${names[$i]}.txt"
    done
  done
  for i in "${!names[@]}"; do
    median_ms[${names[$i]}]=$(median <"$W/t-${names[$i]}.txt" | awk '{printf "%.1f", $1}')
  done
fi
for i in "${!names[@]}"; do measure_peak "$i"; done

# The timed runs must have written what the reference run wrote.
cmp -s <(ls "$W/out/ref-singles") <(ls "$W/out/grelvo-singles") &&
  cmp -s <(ls "$W/out/ref-pack") <(ls "$W/out/grelvo-pack") ||
  { echo "grelvo's timed runs wrote other files than its reference run" >&2; exit 1; }

# --- the report -----------------------------------------------------------

ratio_of_medians() { awk -v a="${median_ms[$1]:-}" -v b="${median_ms[$2]:-}" 'BEGIN {if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b}'; }
# With the loop: the median of the rounds' ratios, with their range.
ratio() {
  local a="$W/t-$1.txt" b="$W/t-$2.txt"
  if [ "$timer" = hyperfine ] || [ ! -s "$a" ] || [ ! -s "$b" ]; then ratio_of_medians "$1" "$2"; return; fi
  paste "$a" "$b" | awk '$2 > 0 {print $1 / $2}' | sort -n |
    awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                           printf "%.2f (in each round: min %.2f, median %.2f, max %.2f)", m, v[1], m, v[NR]}'
}
per_image() { awk -v t="$1" -v n="$2" 'BEGIN {printf "%.0f µs", t * 1000 / n}'; }
mib() { [ -n "$1" ] && awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}' || echo "-"; }
row() {
  local name=$1 set=$2 images=$3 label
  for i in "${!names[@]}"; do [ "${names[$i]}" = "$name" ] && label=${labels[$i]}; done
  [ -n "${median_ms[$name]:-}" ] || return 0
  printf '| %s | %s | %s ms | %s | %s |\n' "$set" "$label" "${median_ms[$name]}" \
    "$(per_image "${median_ms[$name]}" "$images")" "$(mib "${peak_kb[$name]:-}")"
}

singles_in=$(bytes_of "$W/singles")
pack_in=$(bytes_of "$W/pack/face.pac")
kinds=$(awk '{d[$2]++; if ($5 > 1) m++} END {printf "%d 4-bit, %d 8-bit, %d 16-bit; %d with 2-4 colour tables", d[4], d[8], d[16], m}' "$W/index.txt")

echo
echo "grelvo whole-process benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, timer: $timer_text"
echo "runs a case: $runs (convert, one process a file: $convert_runs), medians"
echo "singles: $singles TIM files, $(mb "$singles_in") ($kinds) -> $singles_out BMP files, $(mb "$(bytes_of "$W/out/ref-singles")")"
echo "pack:    face.pac, $packed images, $(mb "$pack_in") -> $pack_out BMP files, $(mb "$(bytes_of "$W/out/ref-pack")")"
echo
echo "| input | what runs | median | per input image | peak memory |"
echo "|---|---|---:|---:|---:|"
row grelvo-singles singles "$singles"
row floor-singles singles "$singles"
row safe-floor-singles singles "$singles"
row mogrify singles "$singles"
row convert-each singles "$singles"
row grelvo-pack pack "$packed"
row floor-pack pack "$packed"
row grelvo-sparse "sparse pack ($sparse_size)" 45
row cat-sparse "sparse pack ($sparse_size)" 45
echo
echo "grelvo / I/O floor, singles: $(ratio grelvo-singles floor-singles)"
echo "grelvo / safe floor, singles: $(ratio grelvo-singles safe-floor-singles)"
echo "grelvo / I/O floor, pack:    $(ratio grelvo-pack floor-pack)"
echo "grelvo / cat, sparse pack:   $(ratio grelvo-sparse cat-sparse)"
echo "grelvo / mogrify:            $(ratio grelvo-singles mogrify)"
echo "grelvo / convert a file:     $(ratio_of_medians grelvo-singles convert-each)"
echo "$unreadable_text"
