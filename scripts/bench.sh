#!/usr/bin/env bash
# Decoder speed: builds the benchmark twice and decodes the corpus of tests/bench/corpus.txt with
# this decoder (LZ, LZ with the x86 filter, and the text as PPMd) and with zlib's inflate in one run
# of each: natively (x86-64, optimised, no sanitizers) and as the module runs it (i686, the module
# library's objects and flags, MinGW's zlib, under Wine). The packed streams are made by the native run and cached in build/bench
# (made again when the corpus or the encoder changes). --cpu N pins both runs (and the Wine server
# they start) to one CPU; other arguments go to both runs (e.g. --repeat 15).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pin=()
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) pin=(taskset -c "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j3 --target decode_bench lz29_encode ppmd_encode >/dev/null
[ -f build/win/CMakeCache.txt ] ||
  cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake -S . -B build/win >/dev/null
cmake --build build/win -j3 --target decode_bench >/dev/null
mkdir -p build/bench
echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

echo
echo "== native build (x86-64)"
${pin[@]+"${pin[@]}"} build/native/decode_bench --corpus tests/bench/corpus.txt --cache "$root/build/bench" \
  --encoder build/native/lz29_encode --ppmd-encoder build/native/ppmd_encode ${args[@]+"${args[@]}"}

echo
echo "== i686 build under $(wine --version)"
${pin[@]+"${pin[@]}"} scripts/wine-run --build build/win build/win/decode_bench.exe --corpus "$root/tests/bench/corpus.txt" \
  --cache "$root/build/bench" ${args[@]+"${args[@]}"}
