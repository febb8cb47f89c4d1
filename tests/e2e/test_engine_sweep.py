"""The whole extraction job under Wine on damaged copies of two rich archives: every prefix of the
file (cut) and every copy with one byte inverted (flip).

Each variant is extracted into a fresh destination, and each must end with one of the codes a
damaged archive may give, write nothing outside the destination, leave no file whose content is
not one the archive holds (under whatever name a damaged header gave it), and not hang. CI runs a
sample of the positions (every byte of the first headers, then a spread); ZEF_ENGINE_SWEEP=full
(scripts/engine-sweep.sh) runs them all.

extract_host.exe runs the variants in one process; a fatal end ends the process, and the sweep
goes on with a new one from the next position.
"""
import os
import random
import zlib

import pytest

from zefwriter import Archive
from zefwriter.lz29 import encode, encode_solid

PASSWORD = 'sweep'
# A damaged archive may end a run with: completed, a non-fatal error (a damaged header, the end
# of the archive cut short), a CRC failure, or a name that could not be created.
DAMAGE_CODES = {0, 1, 3, 9}
FULL = os.environ.get('ZEF_ENGINE_SWEEP') == 'full'

TEXT = b'The quick brown fox jumps over the lazy dog; the dog sleeps on. ' * 12
CODE = bytes(random.Random(29).randrange(256) for _ in range(300)) * 2
WIDE = '\u041f\u0440\u0438\u0432\u0435\u0442.txt'


def solid_archive():
    """Solid: a chain of compressed entries (one encrypted), a folder, a wide name, stored data."""
    pieces = [TEXT, TEXT[::-1] + TEXT[:100], CODE]
    packed = encode_solid(pieces)
    archive = (Archive(solid=True, password=PASSWORD)
               .comment('Title=Sweep')
               .folder('dir')
               .file('dir\\a.txt', pieces[0], packed=packed[0])
               .file('dir\\' + WIDE, pieces[1], packed=packed[1], solid=True)
               .file('b.bin', pieces[2], packed=packed[2], solid=True, encrypt=True)
               .file('stored.txt', b'stored in a solid archive')
               .file('empty.txt', b''))
    return archive.build(), {pieces[0], pieces[1], pieces[2], b'stored in a solid archive'}


def encrypted_headers_archive():
    """Non-solid, every header encrypted: compressed and stored entries, encrypted data too."""
    archive = (Archive(password=PASSWORD, encrypted_headers=True)
               .comment('Title=Sweep')
               .folder('sub')
               .file('sub\\x.txt', TEXT, packed=encode(TEXT))
               .file(WIDE, b'stored under a wide name')
               .file('y.txt', b'stored and encrypted', encrypt=True)
               .file('z.bin', CODE, packed=encode(CODE), encrypt=True))
    return archive.build(), {TEXT, b'stored under a wide name', b'stored and encrypted', CODE}


ARCHIVES = {'solid': solid_archive, 'encrypted_headers': encrypted_headers_archive}


def positions(size, mode):
    count = size if mode == 'flip' else size + 1
    if FULL:
        return list(range(count))
    # Every byte of the signature, the main header and the first block headers, then a spread over
    # the rest that reaches every header and data area.
    head = list(range(min(count, 160)))
    rng = random.Random(size * 7 + len(mode))
    rest = set(rng.sample(range(160, count), min(max(count - 160, 0), 90))) | {count - 1}
    return head + sorted(rest)


class Variant:
    def __init__(self, position):
        self.position = position
        self.log = []
        self.code = None
        self.files = {}
        self.folders = set()
        self.strays = []


def parse(lines, variants):
    current = None
    for line in lines:
        key, _, value = line.partition('=')
        if key == 'variant':
            current = Variant(int(value))
            variants.append(current)
        elif current is None:
            continue
        elif key == 'exit':
            current.code = int(value)
        elif key == 'folder':
            current.folders.add(bytes.fromhex(value).decode('utf-8'))
        elif key == 'file':
            name, size, crc = value.split(' ')
            current.files[bytes.fromhex(name).decode('utf-8')] = (int(size.split('=')[1]),
                                                                int(crc.split('=')[1], 16))
        elif key == 'stray':
            current.strays.append(bytes.fromhex(value).decode('utf-8'))
        else:
            current.log.append(line)


def unix_listing(dest):
    files, folders = {}, set()
    for root, dirs, names in os.walk(dest):
        for d in dirs:
            folders.add(os.path.relpath(os.path.join(root, d), dest))
        for n in names:
            path = os.path.join(root, n)
            with open(path, 'rb') as f:
                data = f.read()
            files[os.path.relpath(path, dest)] = (len(data), zlib.crc32(data))
    return files, folders


def strays_of(work, archive_name):
    expected = {'in', 'out', 'in/' + archive_name, 'in/positions.txt', 'in/sweep.zef', 'out/dest'}
    found = []
    for root, dirs, names in os.walk(work):
        for n in dirs + names:
            rel = os.path.relpath(os.path.join(root, n), work)
            if rel.startswith('out/dest/'):
                continue
            if rel not in expected:
                found.append(rel)
    return found


def sweep(run, host, work, data, mode, wanted):
    (work / 'in').mkdir()
    (work / 'out').mkdir()
    (work / 'in' / 'archive.zef').write_bytes(data)
    variants = []
    left = list(wanted)
    while left:
        (work / 'in' / 'positions.txt').write_text('\n'.join(map(str, left)) + '\n')
        result = run(host, '--password=' + PASSWORD, '--sweep=' + mode,
                     '--positions=in\\positions.txt', 'in\\archive.zef', cwd=work,
                     env={'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'}, timeout=60 + len(left) // 2)
        before = len(variants)
        parse(result.lines(), variants)
        done = variants[before:]
        assert done, (mode, left[0], result.returncode, result.stdout[-2000:], result.stderr[-2000:])
        last = done[-1]
        if last.code is None:
            # A fatal end: the process ended with the run's code (124 when the variant hung
            # until the time ran out); what it left is read here.
            last.code = result.returncode
            last.files, last.folders = unix_listing(work / 'out' / 'dest')
            last.strays = strays_of(work, 'archive.zef')
        else:
            assert result.returncode == 0 and len(done) == len(left), (mode, result.returncode, result.stdout[-2000:])
        left = left[len(done):]
    assert [v.position for v in variants] == list(wanted)
    assert strays_of(work, 'archive.zef') == []
    return variants


@pytest.mark.parametrize('mode', ['cut', 'flip'])
@pytest.mark.parametrize('name', sorted(ARCHIVES))
def test_damaged_archives_through_the_whole_engine(name, mode, build, run, tmp_path):
    data, contents = ARCHIVES[name]()
    allowed = {(len(c), zlib.crc32(c)) for c in contents} | {(0, 0)}
    wanted = positions(len(data), mode)
    variants = sweep(run, build / 'extract_host.exe', tmp_path, data, mode, wanted)
    failures = []
    for v in variants:
        if v.code not in DAMAGE_CODES:
            failures.append((v.position, 'exit code %s' % v.code, v.log))
        if v.strays:
            failures.append((v.position, 'written outside the destination', v.strays))
        for path, content in v.files.items():
            if content not in allowed:
                failures.append((v.position, 'a file with content the archive does not hold', path, content))
    assert not failures, failures[:10]
    # The variants reach both ends: complete runs, and damage found (a header or a CRC).
    assert {0, 3} <= {v.code for v in variants}
