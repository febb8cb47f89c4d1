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

cpu=$(($(nproc) - 1))
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

[ -f build/win/CMakeCache.txt ] ||
  cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/win -j3 --target zefsfx gui_driver >/dev/null

mkdir -p build/bench-text
. scripts/wine-env.sh build/bench-text
zef_wine_prefix || { echo "cannot create the Wine prefix" >&2; exit 1; }
trap 'zef_xvfb_down; timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT
zef_wine_unmanaged
timeout 30 wineserver -k >/dev/null 2>&1 || true
zef_xvfb_up || exit 1
taskset -c "$cpu" wineserver -p >"$root/build/bench-text/wine/wineserver.log" 2>&1 </dev/null &
timeout 120 taskset -c "$cpu" wine cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(wine --version); Wine pinned to CPU $cpu"
/usr/bin/python3 tests/bench/window_open.py --module build/win/zefsfx.exe --driver build/win/gui_driver.exe \
  --work "$root/build/bench-text/work" --cpu "$cpu" "${args[@]}"
