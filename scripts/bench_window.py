"""Paired timing of the windowed run against the test host (called by bench-window.sh).

Usage: bench_window.py BUILD_DIR WORK_DIR [PAIRS]. Each pair runs the module and the host once,
in turn, each into a fresh folder; the wall time of each whole process is taken. One warm-up pair
is not counted. Prints every pair, then the median, minimum and maximum of each side and of the
ratio taken pair by pair.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

build, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
wine_run = ['taskset', '-c', os.environ.get('ZEF_BENCH_CPU', '0'),
            str(pathlib.Path(__file__).resolve().parent / 'wine-run'), '--build', str(build)]


def timed(folder, command):
    target = work / folder
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir()
    start = time.monotonic()
    result = subprocess.run(wine_run + command, cwd=target, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    files = sum(1 for p in target.rglob('*') if p.is_file())
    if result.returncode != 0 or files != 20000:
        raise SystemExit('%s: exit %d, %d files' % (folder, result.returncode, files))
    return seconds


windowed, hosted = [], []
for k in range(pairs + 1):
    w = timed('a', [str(work / 'setup.exe')])
    h = timed('b', [str(build / 'extract_host.exe'), '..\\small.zef'])
    if k == 0:
        print('warm-up: windowed %.2f s, host %.2f s' % (w, h))
        continue
    windowed.append(w)
    hosted.append(h)
    print('pair %d: windowed %.2f s, host %.2f s, ratio %.3f' % (k, w, h, w / h))

ratios = [w / h for w, h in zip(windowed, hosted)]
for name, values, unit in (('windowed', windowed, ' s'), ('host', hosted, ' s'), ('ratio', ratios, '')):
    print('%-8s median %.3f%s  min %.3f%s  max %.3f%s' % (name, statistics.median(values), unit,
                                                         min(values), unit, max(values), unit))
