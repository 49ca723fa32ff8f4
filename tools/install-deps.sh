#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing. Usage: tools/install-deps.sh build|test|bench|web|release
set -euo pipefail

# dpkg-dev: the README's package step (cpack's dependency list);
# libimagequant-dev: the round trip's --quantise.
build_packages=(cmake g++ make pkg-config libsdl2-dev libspng-dev libimagequant-dev dpkg-dev)
test_packages=(libgtest-dev libbenchmark-dev python3 python3-pil imagemagick netpbm
               strace xvfb xdotool x11-apps time hyperfine dosbox
               valgrind clang libclang-rt-dev)
# The search of any file and PNG output: ISO images made as a user would
# (genisoimage), raw CD images read back by a tool of their own (bchunk),
# and every PNG file checked by pngcheck.
test_packages+=(genisoimage bchunk pngcheck)
# The package test: cpack's dependency list (dpkg-shlibdeps) and man.
test_packages+=(dpkg-dev man-db)
# DOSBox-X (../shared/tools/dosbox-x), the emulated PC-98 of the DOS tests:
# the libraries it runs with.
test_packages+=(libsdl2-2.0-0 libpng16-16 libxkbfile1 libxrandr2 libasound2 zlib1g)
# bench/run.sh: the timer, peak memory (GNU time) and ImageMagick to
# compare with; Google Benchmark for bench/grelvo_bench.
bench_packages=(hyperfine time imagemagick libbenchmark-dev)
# The web page and its browser tests: emscripten builds it (tools/web.sh),
# Chromium runs it under chromedriver and selenium; npm brings the zip
# library (a node that comes with its own npm needs no Debian npm).
# "web" installs these alone.
web_packages=(emscripten chromium chromium-driver python3-selenium)
command -v npm >/dev/null || web_packages+=(npm)
test_packages+=("${web_packages[@]}")
# tools/release.sh: the LZH archive (jlha-utils writes it, lhasa reads it
# back in the tests), the PC-98 floppy image (dosfstools makes the file
# system, mtools copies the files in), the package's dependency list
# (dpkg-shlibdeps), and the web page's build. "release" installs these
# with the build's; the tests take them too.
release_packages=(jlha-utils lhasa mtools dosfstools dpkg-dev emscripten python3)
command -v npm >/dev/null || release_packages+=(npm)
test_packages+=("${release_packages[@]}")

packages=("${build_packages[@]}")
case "${1:-build}" in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
  web) packages+=("${web_packages[@]}") ;;
  release) packages+=("${release_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
