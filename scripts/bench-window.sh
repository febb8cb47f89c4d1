#!/usr/bin/env bash
# Speed of the windowed run against the test host: an archive of 20,000 small files is extracted
# by the module in its unattended mode (the dialog shows, Install starts by itself, the log and the
# progress bar are drawn) and by tests/hosts/extract_host.exe, which runs the same engine without a
# window, pair by pair into fresh folders. Needs a build (scripts/build.sh). The argument is the
# number of pairs (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/win"
work="$root/build/bench-window"
. scripts/wine-env.sh "$build"
cleanup() { zef_xvfb_down; zef_wine_down; }
trap cleanup EXIT
# The program and the wineserver share one processor, so that their round trips do not wait for
# another one to wake up (ZEF_BENCH_CPU, default the last).
cpu=${ZEF_BENCH_CPU:-$(( $(nproc) - 1 ))}
zef_wine_prefix
taskset -c "$cpu" wineserver -p >"$build/wine/wineserver.log" 2>&1 </dev/null &
zef_wine_up
zef_xvfb_up
mkdir -p "$work"

PYTHONPATH="$root/tests" /usr/bin/python3 - "$build/zefsfx.exe" "$work" <<'PY'
import pathlib, random, sys
from zefwriter import Archive
module, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
rng = random.Random(7)
archive = Archive().comment('Silent=2\r\n')
for d in range(100):
    archive.folder('dir%02d' % d)
for k in range(20000):
    archive.file('dir%02d\\file%05d.txt' % (k % 100, k), bytes([97 + k % 26]) * rng.randrange(50, 1500))
data = archive.build()
(work / 'small.zef').write_bytes(data)
(work / 'setup.exe').write_bytes(module.read_bytes() + data)
print('archive: 20,000 files, %d bytes' % len(data))
PY

echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
ZEF_BENCH_CPU=$cpu /usr/bin/python3 scripts/bench_window.py "$build" "$work" "$@"
