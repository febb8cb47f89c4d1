#!/usr/bin/env bash
# The decoder benchmark: this decoder against zlib's inflate on the same corpus, in one run.
# The corpus (licence texts and manual pages, Wine's 32-bit DLLs) and its version-29 encoding
# are cached under build/bench; delete that folder to rebuild them.
set -euo pipefail
cd "$(dirname "$0")/.."
py=/usr/bin/python3
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j4 --target decode_bench lz29_encode >/dev/null
mkdir -p build/bench
if [ ! -f build/bench/text.bin ] || [ ! -f build/bench/x86.bin ]; then
  $py tests/bench/make_corpus.py build/bench
fi
for part in text x86; do
  if [ ! -f build/bench/$part.lz29 ] || [ build/bench/$part.bin -nt build/bench/$part.lz29 ]; then
    build/native/lz29_encode build/bench/$part.bin build/bench/$part.lz29
  fi
done
build/native/decode_bench "$@" text build/bench/text.bin build/bench/text.lz29 \
  x86 build/bench/x86.bin build/bench/x86.lz29
