#!/usr/bin/env bash
# Whole-run speed under Wine: a silent self-extractor of the benchmark tree against the floor
# program (tests/hosts/floor_writer.cpp) writing the same tree, paired run by run. With --memory:
# the peak memory of silent runs of 3,000, 23,000 and 100,000 small stored files, beside that of
# the engine without a window (tests/hosts/extract_host.cpp) on the same archives.
#
#   bash scripts/bench-run.sh [--cpu N] [--runs N] [--mode warm|cold|both]
#   bash scripts/bench-run.sh --memory [--cpu N] [--runs N]
#
# Wine and its wineserver run pinned to one CPU (default: the last one): unpinned, every round
# trip to the server pays for waking another CPU and the figures vary twofold. The runs use a Wine
# prefix of their own (build/bench-run/wine), so that no test run shares their server, and an X
# server of their own (Xvfb).
# tests/bench/whole_run.py says how the tree is made and what is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/bench-wine.sh "$@"
cmake --build build/win -j3 --target zefsfx floor_writer extract_host >/dev/null
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j3 --target lz29_encode >/dev/null

zef_bench_wine_up bench-run

zef_bench_machine
/usr/bin/python3 tests/bench/whole_run.py --module build/win/zefsfx.exe --floor build/win/floor_writer.exe \
  --encoder build/native/lz29_encode --host build/win/extract_host.exe --work "$root/build/bench-run" \
  --cpu "$cpu" "${args[@]}"
