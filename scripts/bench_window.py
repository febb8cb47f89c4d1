"""Paired timing of the windowed run against the test host (called by bench-window.sh).

The sets, each made by the test-side writer with the script line Silent=2:
  small    20,000 small files (50 to 1,500 bytes) in 100 folders: one log line per file
  large    100,000 files of a few bytes with names of about 60 characters, in 100 folders
  failing  20,000 small files whose checksums are wrong: every entry logs an error line, and the
           run ends with the summary box, which tests/hosts/gui_driver.exe answers (it starts the
           module, waits until Install has turned into Close, presses OK in the box and Close)
Each pair runs the module and the host once, in turn, each into a fresh folder; the wall time of
each whole process is taken (for the failing set the driver's, which starts the module and ends
with it). One warm-up pair is not counted. Prints every pair, then the median, minimum and maximum
of each side and of the ratio taken pair by pair.

The set memory takes no time but the peak resident memory (VmHWM) of the module's process, read
from /proc while it runs: windowed runs (Silent=2) of 7,400, 30,000, 70,000 and 140,000 files
with names of about 60 characters, and silent runs (/s) of 9,900 and 99,000 such files that all fail, whose hidden
window shows at the end with every line it kept.
"""
import argparse
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / 'tests'))
from zefwriter import Archive  # noqa: E402

MAIN = 'Orvant self-extracting archive'


def small_archive(failing):
    rng = random.Random(7)
    archive = Archive().comment('Silent=2\r\n')
    for d in range(100):
        archive.folder('dir%02d' % d)
    for k in range(20000):
        data = bytes([97 + k % 26]) * rng.randrange(50, 1500)
        fields = {'data_crc': 1} if failing else {}
        archive.file('dir%02d\\file%05d.txt' % (k % 100, k), data, **fields)
    return archive, 20000


def named_archive(count, failing, script):
    archive = Archive().comment(script)
    for d in range(100):
        archive.folder('folder of the tree %02d' % d)
    for k in range(count):
        fields = {'data_crc': 1} if failing else {}
        archive.file('folder of the tree %02d\\a file name of a real length, number %06d.txt' % (k % 100, k),
                     b'%d' % k, **fields)
    return archive


def large_archive():
    return named_archive(100000, False, 'Silent=2\r\n'), 100000


def peak_of(command, cwd, name):
    """Runs command and answers its exit code and the highest VmHWM, in MB, of the process whose
    command line names name."""
    proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        for entry in pathlib.Path('/proc').iterdir():
            try:
                if entry.name.isdigit() and name in (entry / 'cmdline').read_bytes().decode('latin-1'):
                    for line in (entry / 'status').read_text().splitlines():
                        if line.startswith('VmHWM:'):
                            peak = max(peak, int(line.split()[1]))
            except OSError:
                continue
        time.sleep(0.2)
    return proc.returncode, peak / 1024


def run_memory(args):
    pin = ['taskset', '-c', str(args.cpu), 'wine']
    driver = pin + [str(args.build / 'gui_driver.exe'), '--timeout=3000', '--run']
    runs = [('windowed', count, False, 'Silent=2\r\n') for count in (7400, 30000, 70000, 140000)]
    runs += [('silent, every entry failing', count, True, '') for count in (9900, 99000)]
    for label, count, failing, script in runs:
        name = 'memory%d.exe' % count
        sfx = args.work / name
        sfx.write_bytes((args.build / 'zefsfx.exe').read_bytes() + named_archive(count, failing, script).build())
        target = args.work / 'm'
        shutil.rmtree(target, ignore_errors=True)
        target.mkdir()
        if failing:
            command = driver + ['"%s" /s' % winpath(sfx), 'wait:Error', 'click:1', 'wait:' + MAIN, 'click:1', 'exit']
        else:
            command = pin + [str(sfx)]
        code, peak = peak_of(command, target, name)
        shutil.rmtree(target, ignore_errors=True)
        print('%s, %d files: peak %.1f MB (exit %d)' % (label, count, peak, code), flush=True)


SETS = {
    'small': lambda: small_archive(False),
    'large': large_archive,
    'failing': lambda: small_archive(True),
}


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


def timed(work, folder, command, code, files):
    target = work / folder
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir()
    start = time.monotonic()
    result = subprocess.run(command, cwd=target, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    written = sum(1 for p in target.rglob('*') if p.is_file())
    if result.returncode != code or (files and written != files):
        raise SystemExit('%s: exit %d, %d files' % (folder, result.returncode, written))
    shutil.rmtree(target, ignore_errors=True)
    return seconds


def run_set(name, args):
    archive, count = SETS[name]()
    data = archive.build()
    work = args.work
    (work / (name + '.zef')).write_bytes(data)
    sfx = work / (name + '.exe')
    sfx.write_bytes((args.build / 'zefsfx.exe').read_bytes() + data)
    print('set %s: %d entries, %d bytes' % (name, count, len(data)), flush=True)
    pin = ['taskset', '-c', str(args.cpu), 'wine']
    host = pin + [str(args.build / 'extract_host.exe'), '..\\%s.zef' % name]
    if name == 'failing':
        # The run's own exit code is printed by the driver, which ends with 0.
        windowed = pin + [str(args.build / 'gui_driver.exe'), '--timeout=3000', '--run', winpath(sfx),
                          'wait:' + MAIN, 'waittext:1=Close', 'wait:Error', 'click:1', 'wait:' + MAIN,
                          'click:1', 'exit']
        codes, files = (0, 3), 0
    else:
        windowed = pin + [str(sfx)]
        codes, files = (0, 0), count

    windowed_times, host_times = [], []
    for k in range(args.pairs + 1):
        w = timed(work, 'a', windowed, codes[0], files)
        h = timed(work, 'b', host, codes[1], files)
        if k == 0:
            print('warm-up: windowed %.2f s, host %.2f s' % (w, h), flush=True)
            continue
        windowed_times.append(w)
        host_times.append(h)
        print('pair %d: windowed %.2f s, host %.2f s, ratio %.3f' % (k, w, h, w / h), flush=True)

    ratios = [w / h for w, h in zip(windowed_times, host_times)]
    for label, values, unit in (('windowed', windowed_times, ' s'), ('host', host_times, ' s'),
                                ('ratio', ratios, '')):
        print('%-8s median %.3f%s  min %.3f%s  max %.3f%s' % (label, statistics.median(values), unit,
                                                             min(values), unit, max(values), unit))


def start_server(cpu, work):
    with open(work / 'wineserver.log', 'w') as log:
        subprocess.Popen(['taskset', '-c', str(cpu), 'wineserver', '-p'], stdin=subprocess.DEVNULL,
                         stdout=log, stderr=log)
    subprocess.run(['taskset', '-c', str(cpu), 'wine', 'cmd', '/c', 'exit'], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', type=pathlib.Path, required=True)
    parser.add_argument('--work', type=pathlib.Path, required=True)
    parser.add_argument('--cpu', type=int, required=True, help='the CPU that Wine runs on')
    parser.add_argument('--set', choices=sorted(SETS) + ['all', 'memory'], default='small')
    parser.add_argument('--pairs', type=int, default=7)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    start_server(args.cpu, args.work)
    if args.set == 'memory':
        run_memory(args)
        return
    for name in (['small', 'large', 'failing'] if args.set == 'all' else [args.set]):
        run_set(name, args)


if __name__ == '__main__':
    main()
