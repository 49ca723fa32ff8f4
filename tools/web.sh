#!/usr/bin/env bash
# Builds the web page with Debian's emscripten into build-web/ (the page
# itself in build-web/page: HTML, JavaScript, WebAssembly and the zip
# library, the service worker and the manifest) and serves it on http://localhost:8000/ (Python's http.server).
# Usage: tools/web.sh [--build-only] [port]
#   GRELVO_WEB_BUILD=DIR builds into DIR instead of build-web.
#   GRELVO_WEB_ASYNCIFY=OFF builds without ASYNCIFY (the benchmark's
#   yardstick: that page converts, but a prompt that waits freezes it).
# Exit status 77 when emscripten is not installed (the tests skip on it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
port="${1:-8000}"
out="${GRELVO_WEB_BUILD:-$root/build-web}"

if ! command -v emcc >/dev/null; then
  echo "tools/web.sh: emcc not found; Debian's emscripten package has it (tools/install-deps.sh web)" >&2
  exit 77
fi
# Debian's emscripten finds its JavaScript modules here whichever node runs.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# The zip library, from npm by the lockfile's version.
web="$root/platform/web"
if [ ! -e "$web/node_modules/fflate/umd/index.js" ] || [ ! -e "$web/node_modules/fast-png/lib/index.js" ] ||
   [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi

mkdir -p "$out"
if ! emcmake cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=MinSizeRel \
     -DGRELVO_WEB_PAGE_DIR="$out/page" \
     -DGRELVO_WEB_ASYNCIFY="${GRELVO_WEB_ASYNCIFY:-ON}" >"$out/configure.log" 2>&1; then
  cat "$out/configure.log" >&2
  exit 1
fi
cmake --build "$out" -j"$(nproc)" >/dev/null
mapfile -t page_files < <(find "$out/page" -type f)
total=$(cat "${page_files[@]}" | wc -c)
echo "web page: $out/page, $total bytes in ${#page_files[@]} files"

[ "$build_only" -eq 1 ] && exit 0
echo "serving it on http://localhost:$port/ (Ctrl-C ends)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out/page"
