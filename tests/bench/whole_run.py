"""Whole-run speed: a silent self-extractor against the floor program on the same tree; with
--memory, the peak memory of silent runs of many small stored files.

Run by scripts/bench-run.sh, which builds the programs and sets up a Wine prefix of its own; this
script makes the tree, runs Wine pinned to one CPU, times the runs and prints the figures.

The tree is the decoder benchmark's corpus (tests/bench/corpus.txt: text and x86 DLLs, .gz files
gunzipped) laid out under short folder names. It is packed file by file by the test-side encoder
into one archive with a folder entry for every folder, and appended to the module; the floor
program gets the same tree as a plain image. Each pair of runs extracts into empty folders, the
self-extractor with /s and the floor program (in turns, each first in every other pair), each as
`taskset -c CPU wine PROGRAM`; the time of a run is the wall time of that command. Before the
timed runs both trees are checked against the corpus (names, bytes, modification times).

Two settings: "warm", with a wineserver already running (pinned to the same CPU), as on a desktop
where Wine is in use; "cold", where each run starts the wineserver and Wine's services itself, as
the first program of a session does (the stopping of the previous server is not timed).
"""
import argparse
import concurrent.futures
import datetime
import gzip
import hashlib
import os
import pathlib
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'tests'))

from zefwriter import Archive, assemble  # noqa: E402

PREFIXES = [('/usr/share/', ''), ('/usr/lib/i386-linux-gnu/', ''), ('/', '')]
FILE_ATTRIBUTES = 0x20
FOLDER_ATTRIBUTES = 0x10
FILETIME_EPOCH = datetime.datetime(1601, 1, 1)


def corpus_paths(listing):
    paths = []
    for line in listing.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith('#'):
            paths.append(line)
    return paths


def tree_name(path):
    """The entry name of a corpus file: a short relative path with backslashes."""
    for prefix, replacement in PREFIXES:
        if path.startswith(prefix):
            path = replacement + path[len(prefix):]
            break
    if path.endswith('.gz'):
        path = path[:-3]
    return path.replace('/', '\\')


def read_corpus_file(path):
    data = pathlib.Path(path).read_bytes()
    return gzip.decompress(data) if path.endswith('.gz') else data


def modified_time(path):
    """The file's modification time in whole even seconds (a DOS time holds no more)."""
    stamp = datetime.datetime.fromtimestamp(int(os.stat(path).st_mtime) & ~1, datetime.timezone.utc)
    return (stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second)


def load_tree(listing):
    """Entries in extraction order, folders before what they hold: (name, data or None, mtime)."""
    files = {}
    for path in corpus_paths(listing):
        name = tree_name(path)
        if name.lower() in (n.lower() for n in files):
            raise SystemExit('two corpus files map to %s' % name)
        files[name] = (read_corpus_file(path), modified_time(path))
    folders = {}
    for name, (_, mtime) in files.items():
        parts = name.split('\\')
        for depth in range(1, len(parts)):
            folders.setdefault('\\'.join(parts[:depth]), mtime)
    entries = [(name, None, mtime) for name, mtime in folders.items()]
    entries += [(name, data, mtime) for name, (data, mtime) in files.items()]
    entries.sort(key=lambda entry: entry[0].lower().split('\\'))
    return entries


def encode_all(entries, encoder, work):
    """Each file's packed bytes from the encoder tool, three at a time."""
    def encode(index, data):
        raw = work / ('%d.in' % index)
        packed = work / ('%d.out' % index)
        raw.write_bytes(data)
        subprocess.run([str(encoder), str(raw), str(packed)], check=True, stdout=subprocess.DEVNULL)
        return packed.read_bytes()

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        jobs = {index: pool.submit(encode, index, data)
                for index, (_, data, _) in enumerate(entries) if data is not None}
        return {index: job.result() for index, job in jobs.items()}


def build_archive(entries, encoder):
    with tempfile.TemporaryDirectory() as folder:
        packed = encode_all(entries, encoder, pathlib.Path(folder))
    archive = Archive()
    for index, (name, data, mtime) in enumerate(entries):
        if data is None:
            archive.folder(name, mtime=mtime, attrs=FOLDER_ATTRIBUTES)
        else:
            archive.file(name, data, packed=packed[index], mtime=mtime, attrs=FILE_ATTRIBUTES)
    return archive.build()


def filetime(mtime):
    return int((datetime.datetime(*mtime) - FILETIME_EPOCH).total_seconds()) * 10000000


def tree_image(entries):
    """The floor program's input: the same tree as plain records."""
    out = bytearray()
    for name, data, mtime in entries:
        raw = name.encode('ascii')
        folder = data is None
        out += struct.pack('<BH', 1 if folder else 0, len(raw)) + raw
        out += struct.pack('<IQI', FOLDER_ATTRIBUTES if folder else FILE_ATTRIBUTES, filetime(mtime),
                           0 if folder else len(data))
        out += data or b''
    return bytes(out)


def prepare(args):
    """The self-extractor and the image; the archive is kept while corpus and encoder stay."""
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    entries = load_tree(pathlib.Path(args.corpus))
    key = hashlib.sha256()
    key.update(pathlib.Path(args.encoder).read_bytes())
    key.update(pathlib.Path(__file__).read_bytes())
    for name, data, mtime in entries:
        key.update(repr((name, mtime)).encode() + hashlib.sha256(data or b'').digest())
    archive_path = work / 'tree.zef'
    key_path = work / 'tree.key'
    if not archive_path.exists() or not key_path.exists() or key_path.read_text() != key.hexdigest():
        print('packing the tree (%d entries) ...' % len(entries), flush=True)
        archive_path.write_bytes(build_archive(entries, args.encoder))
        key_path.write_text(key.hexdigest())
    sfx = work / 'tree-setup.exe'
    sfx.write_bytes(assemble(args.module, archive_path.read_bytes()))
    image = work / 'tree.img'
    image.write_bytes(tree_image(entries))
    return entries, sfx, image


def wine_command(cpu, program, *arguments):
    return ['taskset', '-c', str(cpu), 'wine', str(program)] + [str(a) for a in arguments]


def timed_run(command, folder):
    """Wall seconds of one run into an empty folder."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    start = time.perf_counter()
    result = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit('%s ended with exit code %d' % (' '.join(command), result.returncode))
    return elapsed


def check_tree(entries, folder, who):
    expected = {name.replace('\\', '/'): (data, mtime) for name, data, mtime in entries}
    found = {str(p.relative_to(folder)): p for p in folder.rglob('*')}
    if set(found) != set(expected):
        missing = sorted(set(expected) - set(found))[:5]
        extra = sorted(set(found) - set(expected))[:5]
        raise SystemExit('%s: the tree differs (missing %s, extra %s)' % (who, missing, extra))
    for name, (data, mtime) in expected.items():
        path = found[name]
        if data is not None:
            if path.read_bytes() != data:
                raise SystemExit('%s: %s differs' % (who, name))
            if int(path.stat().st_mtime) != int(datetime.datetime(*mtime, tzinfo=datetime.timezone.utc).timestamp()):
                raise SystemExit('%s: %s has another modification time' % (who, name))


def spread(values, unit=''):
    return '%.3f%s (min %.3f, max %.3f)' % (statistics.median(values), unit, min(values), max(values))


def stop_server():
    subprocess.run(['wineserver', '-k'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(['wineserver', '-w'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_server(cpu, log):
    """A persistent wineserver on the CPU, with Wine's services started by a first program."""
    with open(log, 'w') as out:
        subprocess.Popen(['taskset', '-c', str(cpu), 'wineserver', '-p'], stdin=subprocess.DEVNULL,
                         stdout=out, stderr=out)
    subprocess.run(wine_command(cpu, 'cmd', '/c', 'exit'), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def measure(mode, args, sfx_command, floor_command, sfx_tree, floor_tree):
    """Paired runs in one setting; answers the times of each and their ratios."""
    work = pathlib.Path(args.work)
    stop_server()
    if mode == 'warm':
        start_server(args.cpu, work / 'wineserver.log')
    before = stop_server if mode == 'cold' else (lambda: None)
    sfx_times, floor_times, ratios = [], [], []
    try:
        for run in range(args.runs):
            # Every other pair starts with the floor program, so that neither side always runs
            # while the file system still settles the deletion of the other's tree.
            if run % 2 == 0:
                before()
                a = timed_run(sfx_command, sfx_tree)
            before()
            b = timed_run(floor_command, floor_tree)
            if run % 2 == 1:
                before()
                a = timed_run(sfx_command, sfx_tree)
            sfx_times.append(a)
            floor_times.append(b)
            ratios.append(a / b)
            print('%s run %2d: self-extractor %.3f s, floor %.3f s, ratio %.2f' % (mode, run + 1, a, b, a / b),
                  flush=True)
    finally:
        stop_server()
    return sfx_times, floor_times, ratios


MEMORY_ENTRIES = (3000, 23000, 100000)
MEMORY_FOLDERS = 100


def memory_entry(k):
    """Name and data of the kth file of a memory tree: names of about 60 characters, as a real tree
    has, and a few bytes each."""
    name = 'folder%03d\\setup component file number %06d of a real tree.txt' % (k % MEMORY_FOLDERS, k)
    return name, b'%d\n' % k


def memory_sfx(module, work, count):
    """A self-extractor of count stored files in MEMORY_FOLDERS folders, and its archive alone."""
    archive = Archive()
    for folder in range(MEMORY_FOLDERS):
        archive.folder('folder%03d' % folder)
    for k in range(count):
        archive.file(*memory_entry(k))
    data = archive.build()
    archive_path = work / ('memory-%d.zef' % count)
    archive_path.write_bytes(data)
    sfx = work / ('memory-%d.exe' % count)
    sfx.write_bytes(assemble(module, data))
    return sfx, archive_path


def peak_run(command, folder):
    """Exit code, peak resident memory in MB and wall seconds of one run into an empty folder.
    /usr/bin/time forks the run from a small process: one forked from this script would count the
    script's memory (the archives it built) as its own."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    report = folder.parent / 'peak.txt'
    start = time.perf_counter()
    result = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', str(report)] + command, cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    return result.returncode, int(report.read_text().split()[-1]) / 1024, elapsed


def check_memory_tree(count, folder, who):
    for k in range(count):
        name, data = memory_entry(k)
        path = folder / name.replace('\\', '/')
        if not path.is_file() or path.read_bytes() != data:
            raise SystemExit('%s: %s was not written whole' % (who, name))
    written = sum(1 for p in folder.rglob('*') if p.is_file())
    if written != count:
        raise SystemExit('%s: %d files written, %d expected' % (who, written, count))


def measure_memory(args):
    """Peak memory of the silent self-extractor and of the engine without a window (the test host),
    run by run on trees of MEMORY_ENTRIES files; every run must end with 0 and write every file."""
    work = pathlib.Path(args.work)
    stop_server()
    start_server(args.cpu, work / 'wineserver.log')
    results = []
    try:
        for count in MEMORY_ENTRIES:
            sfx, archive = memory_sfx(args.module, work, count)
            programs = (('self-extractor /s', wine_command(args.cpu, sfx, '/s')),
                        ('test host', wine_command(args.cpu, args.host, 'Z:' + str(archive).replace('/', '\\'))))
            for who, command in programs:
                peaks, seconds = [], []
                for run in range(args.runs):
                    folder = work / 'out-memory'
                    code, peak, elapsed = peak_run(command, folder)
                    if code != 0:
                        raise SystemExit('%s, %d files: exit code %d' % (who, count, code))
                    check_memory_tree(count, folder, who)
                    peaks.append(peak)
                    seconds.append(elapsed)
                    print('%d files, %s, run %d: peak %.1f MB, %.1f s' % (count, who, run + 1, peak, elapsed),
                          flush=True)
                shutil.rmtree(work / 'out-memory', ignore_errors=True)
                results.append((count, who, peaks, seconds))
    finally:
        stop_server()
    print('peak resident memory of the Wine process, median of %d runs (min and max in brackets); '
          'every run ended with 0 and wrote every file:' % args.runs)
    for count, who, peaks, seconds in results:
        print('%6d files, %s: %s; wall %s' % (count, who, spread(peaks, ' MB'), spread(seconds, ' s')))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--module', required=True, help='the built zefsfx.exe')
    parser.add_argument('--floor', required=True, help='the built floor_writer.exe')
    parser.add_argument('--encoder', required=True, help='the native lz29_encode tool')
    parser.add_argument('--corpus', default=str(ROOT / 'tests' / 'bench' / 'corpus.txt'))
    parser.add_argument('--work', required=True, help='folder for the archive, the image and the trees')
    parser.add_argument('--cpu', type=int, required=True, help='the CPU that Wine runs on')
    parser.add_argument('--runs', type=int,
                        help='timed pairs in each setting (default 11); with --memory, runs of each (default 3)')
    parser.add_argument('--mode', choices=('warm', 'cold', 'both'), default='both')
    parser.add_argument('--memory', action='store_true',
                        help='measure peak memory on %s stored files instead of timing'
                        % ', '.join('{:,}'.format(n) for n in MEMORY_ENTRIES))
    parser.add_argument('--host', help='the built extract_host.exe (for --memory)')
    args = parser.parse_args(argv)
    for field in ('module', 'floor', 'encoder', 'corpus', 'work', 'host'):
        if getattr(args, field):
            setattr(args, field, str(pathlib.Path(getattr(args, field)).resolve()))
    if args.memory:
        if not args.host:
            parser.error('--memory needs --host')
        args.runs = args.runs or 3
        return measure_memory(args)
    args.runs = args.runs or 11

    entries, sfx, image = prepare(args)
    folders = sum(1 for _, data, _ in entries if data is None)
    size = sum(len(data) for _, data, _ in entries if data is not None)
    print('tree: %d files, %d folders, %.1f MB; self-extractor %.1f MB' %
          (len(entries) - folders, folders, size / 1e6, sfx.stat().st_size / 1e6))

    work = pathlib.Path(args.work)
    sfx_tree = work / 'out-sfx'
    floor_tree = work / 'out-floor'
    sfx_command = wine_command(args.cpu, sfx, '/s')
    floor_command = wine_command(args.cpu, args.floor, image)
    # A first pair shows that both write the same tree (and fills the file cache).
    timed_run(sfx_command, sfx_tree)
    timed_run(floor_command, floor_tree)
    check_tree(entries, sfx_tree, 'self-extractor')
    check_tree(entries, floor_tree, 'floor program')

    modes = ('warm', 'cold') if args.mode == 'both' else (args.mode,)
    results = {mode: measure(mode, args, sfx_command, floor_command, sfx_tree, floor_tree) for mode in modes}
    shutil.rmtree(sfx_tree, ignore_errors=True)
    shutil.rmtree(floor_tree, ignore_errors=True)

    print('medians of %d paired runs, seconds of wall time (min and max in brackets):' % args.runs)
    for mode, (sfx_times, floor_times, ratios) in results.items():
        print('%s: self-extractor /s %s; floor program %s; ratio %s' %
              (mode, spread(sfx_times, ' s'), spread(floor_times, ' s'), spread(ratios)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
