#!/usr/bin/env bash
# Speed of the windowed run against the test host: an archive is extracted by the module in its
# unattended mode (the dialog shows, Install starts by itself, the log and the progress bar are
# drawn) and by tests/hosts/extract_host.exe, which runs the same engine without a window, pair by
# pair into fresh folders. scripts/bench_window.py says what each set holds and what is timed.
#
#   bash scripts/bench-window.sh [--cpu N] [--set small|large|failing|all|memory] [--pairs N]
#
# Wine and its wineserver run pinned to one CPU (default: the last one), in a Wine prefix of their
# own (build/bench-window/wine) and on an X server of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/bench-wine.sh "$@"
cmake --build build/win -j3 --target zefsfx extract_host gui_driver >/dev/null

zef_bench_wine_up bench-window

zef_bench_machine
/usr/bin/python3 scripts/bench_window.py --build "$root/build/win" --work "$root/build/bench-window" \
  --cpu "$cpu" "${args[@]}"
