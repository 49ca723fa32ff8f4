#!/usr/bin/env bash
# Writes grelvo's release into dist/:
#   grelvo_VERSION_ARCH.deb   the Debian package, as cpack makes it
#   grelvo-VERSION-web.zip    the web page's files in one folder
#   GRELVO.LZH                GRELVO.COM, GRELVO.DOC and README.TXT for DOS
#   GRELVO.HDM                the same files on a PC-98 2HD floppy image
#   SHA256SUMS                of the four, as sha256sum -c reads them
# The same commit gives the same bytes: every date is the commit's
# (SOURCE_DATE_EPOCH, when not set already), the order inside each archive
# is fixed, and no build folder's path gets into a file. The version is
# driver/version.h's. Build folders are in build-release/.
# Usage: tools/release.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tools/install-deps.sh release

fail() { echo "tools/release.sh: $*" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null)" ||
    fail "not a git clone: set SOURCE_DATE_EPOCH to the sources' date"
fi
export SOURCE_DATE_EPOCH
# DOS and FAT keep local times: the commit's date is written as UTC.
export TZ=UTC
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
  echo "tools/release.sh: the working tree differs from its last commit;" \
       "dist/ holds the changes under the commit's date" >&2
fi

version="$(sed -n 's/^#define GRELVO_VERSION "\([0-9.]*\)"$/\1/p' driver/version.h)"
[ -n "$version" ] || fail "no GRELVO_VERSION in driver/version.h"
date="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y/%m/%d)"
arch="$(dpkg --print-architecture)"
work="$root/build-release"
dist="$root/dist"
rm -rf "$dist" "$work/files"
mkdir -p "$dist" "$work/files"

# The three builds at once, each with its log; a failed one shows its log.
linux_package() {
  cmake -S "$root" -B "$work/linux" -DCMAKE_BUILD_TYPE=Release -DGRELVO_TESTS=OFF \
    -DGRELVO_BENCH=OFF
  cmake --build "$work/linux" -j"$(nproc)" --target grelvo grelvo_man_page
  rm -f "$work/linux"/grelvo_*.deb
  (cd "$work/linux" && cpack -G DEB)
}
build() { # name command...
  local name="$1"; shift
  "$@" >"$work/$name.log" 2>&1
}
build dos tools/build-dos.sh "$work/dos" & dos=$!
build web env GRELVO_WEB_BUILD="$work/web" tools/web.sh --build-only & web=$!
build linux linux_package & linux=$!
failed=0
for job in "dos $dos" "web $web" "linux $linux"; do
  set -- $job
  if ! wait "$2"; then
    echo "tools/release.sh: the $1 build failed ($work/$1.log):" >&2
    cat "$work/$1.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

deb="grelvo_${version}_${arch}.deb"
cp "$work/linux/$deb" "$dist/$deb"
/usr/bin/python3 tools/release_files.py web-zip "$work/web/page" \
  "$dist/grelvo-$version-web.zip" "grelvo-$version-web" "$SOURCE_DATE_EPOCH"

# The DOS program's files, in the order every listing shows them.
files="$work/files"
dos_files=(GRELVO.COM GRELVO.DOC README.TXT)
cp "$work/dos/GRELVO.COM" "$files/GRELVO.COM"
/usr/bin/python3 tools/release_files.py dos-text docs/release/GRELVO.DOC.txt \
  "$files/GRELVO.DOC" cp932 "$version" "$date"
/usr/bin/python3 tools/release_files.py dos-text docs/release/README.TXT.txt \
  "$files/README.TXT" ascii "$version" "$date"
touch -d "@$SOURCE_DATE_EPOCH" "${dos_files[@]/#/$files/}"

# LHA, as DOS's LHA 2.x writes by default: -lh5-, level-1 headers (their
# DOS dates are the files' dates above). jlha is Debian's jlha-utils (its
# "lha" is an alternative that lhasa's also provides, so it is called by
# its own name); lhasa, a reader of its own, tests every file's CRC.
(cd "$files" && jlha c1o5q "$dist/GRELVO.LZH" "${dos_files[@]}")
lhasa tq "$dist/GRELVO.LZH" || fail "lhasa finds GRELVO.LZH damaged"

# The PC-98 2HD format: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes
# (1,232 sectors), FAT12, media byte 0xFE, one sector a cluster, one
# reserved sector, two FATs, 192 root entries; a fixed volume serial number
# and label. mkfs.fat dates the label's directory entry with the clock;
# mlabel writes it again with SOURCE_DATE_EPOCH, which mtools takes for
# "now", and mcopy -m gives each file its date.
image="$dist/GRELVO.HDM"
mkfs.fat -C -S 1024 -g 2/8 -M 0xFE -F 12 -s 1 -R 1 -f 2 -r 192 -h 0 \
  -i 4752454C -n GRELVO "$image" 1232 >/dev/null
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
mlabel -i "$image" ::GRELVO
(cd "$files" && mcopy -m -i "$image" "${dos_files[@]}" ::)

artifacts=("$deb" "grelvo-$version-web.zip" GRELVO.LZH GRELVO.HDM)
(cd "$dist" && sha256sum "${artifacts[@]}" >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
echo "release $version (sources of $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')) in $dist:"
(cd "$dist" && ls -l "${artifacts[@]}" SHA256SUMS)
