#!/usr/bin/env bash
# How long the start window takes to open with a start text of 8, 32 and 64 KB, against one
# without a text, under Wine.
#
#   bash scripts/bench-text.sh [--cpu N] [--rounds N]
#
# Wine and its wineserver run pinned to one CPU (default: the last one), in a Wine prefix of their
# own (build/bench-text/wine) with an X server of their own (Xvfb). tests/bench/window_open.py says
# what the texts are and what is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/bench-wine.sh "$@"
cmake --build build/win -j3 --target zefsfx gui_driver >/dev/null

zef_bench_wine_up bench-text
taskset -c "$cpu" wineserver -p >"$root/build/bench-text/wine/wineserver.log" 2>&1 </dev/null &
timeout 120 taskset -c "$cpu" wine cmd /c exit >/dev/null 2>&1 </dev/null || true

zef_bench_machine
/usr/bin/python3 tests/bench/window_open.py --module build/win/zefsfx.exe --driver build/win/gui_driver.exe \
  --work "$root/build/bench-text/work" --cpu "$cpu" "${args[@]}"
