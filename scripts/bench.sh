#!/usr/bin/env bash
# Decoder speed: builds the benchmark (optimised, no sanitizers) and the encoder tools, then decodes
# the corpus of tests/bench/corpus.txt with this decoder (LZ, with the x86 filter, and the text as
# PPMd) and with zlib's inflate in one run.
# The packed streams are cached in build/bench and made again when the corpus or the encoder
# changes. Extra arguments go to the benchmark (e.g. --repeat 15).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j4 --target decode_bench lz29_encode ppmd_encode >/dev/null
mkdir -p build/bench
echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
exec build/native/decode_bench --corpus tests/bench/corpus.txt --cache build/bench \
  --encoder build/native/lz29_encode --ppmd-encoder build/native/ppmd_encode "$@"
