#!/usr/bin/env bash
# Builds the DOS program GRELVO.COM (and the small test programs the DOS
# tests run, and the DOS benchmark's own programs) with the machine's own
# g++: 16-bit real-mode code for a 386 or later, freestanding, linked into
# one 64 KiB segment at offset 0x100.
# Usage: tools/build-dos.sh [build folder]   (default: build-dos)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build-dos}" && cd "${1:-$root/build-dos}" && pwd)"
gcc_include="$(g++ -print-file-name=include)"

# -m16 emits 32-bit code run in real mode through operand and address
# prefixes; -march=i386 keeps out cmov and SSE. Without a frame pointer
# the compiler has EBP for one more value, which the pixel loops need
# (and the program is smaller). The texts are compiled into Shift-JIS, the
# DOS console's encoding (-fexec-charset).
flags=(-m16 -march=i386 -Os -fomit-frame-pointer -std=c++17 -ffreestanding -fno-exceptions
       -fno-rtti -fno-pie -fno-pic -fno-threadsafe-statics
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
       -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns
       -mpreferred-stack-boundary=2 -nostdinc -isystem "$gcc_include"
       -I "$root/platform/dos/include" -I "$root" -DGRELVO_DOS
       -fexec-charset=CP932 -Wall -Wextra)

compile() { # source object
  case "$1" in
    *.S) g++ -m16 -c "$1" -o "$2" ;;
    *) g++ "${flags[@]}" -c "$1" -o "$2" ;;
  esac
}
export -f compile
export flags_string="${flags[*]}"

mkdir -p "$out/obj"
sources=("$root"/driver/*.cpp "$root"/image/*.cpp "$root"/display/*.cpp
         "$root"/cache/*.cpp "$root"/platform/*.cpp "$root"/platform/dos/*.cpp "$root"/platform/dos/*.S
         "$root"/tests/dos/*.cpp "$root"/bench/dos/*.cpp)
pids=()
for src in "${sources[@]}"; do
  rel="${src#$root/}"
  obj="$out/obj/${rel//\//_}.o"
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ "$0" -nt "$obj" ] ||
     [ -n "$(find "$root/platform" "$root/driver" "$root/image" "$root/display" \
               "$root/cache" "$root/tests/dos" "$root/bench/dos" -name '*.h' -newer "$obj" -print -quit)" ]; then
    compile "$src" "$obj" & pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

obj() { for f in "$@"; do rel="${f#$root/}"; echo "$out/obj/${rel//\//_}.o"; done; }
# The runtime: start-up, C library and kit, with what every platform
# compiles alike (platform/*.cpp).
runtime=($(obj "$root"/platform/dos/*.S "$root"/platform/dos/*.cpp "$root"/platform/*.cpp))
core=($(obj "$root"/driver/*.cpp "$root"/image/*.cpp "$root"/display/*.cpp "$root"/cache/*.cpp))

link() { # name objects...
  local name="$1"; shift
  ld -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T "$root/platform/dos/link.ld" \
     -Map "$out/$name.map" -o "$out/$name.elf" "$@"
  objcopy -O binary "$out/$name.elf" "$out/$name.COM"
}

link GRELVO "${runtime[@]}" "${core[@]}"
# The test and benchmark programs: each has its own main and uses the
# runtime and the kit.
for src in "$root"/tests/dos/*.cpp "$root"/bench/dos/*.cpp; do
  name="$(basename "$src" .cpp | tr '[:lower:]' '[:upper:]' | tr -d '_')"
  link "$name" "${runtime[@]}" $(obj "$src") "$(obj "$root/cache/input_cache.cpp")"
done

symbol() { echo $(( 0x$(nm "$out/GRELVO.elf" | awk -v s="$1" '$3 == s { print $1 }') )); }
com_size=$(stat -c %s "$out/GRELVO.COM")
bss=$(( $(symbol _end) - $(symbol __bss_start) ))
echo "GRELVO.COM: $com_size bytes, BSS $bss bytes, end of BSS 0x$(printf %04X "$(symbol _end)") (stack from 0xFFFE down)"
