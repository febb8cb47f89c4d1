"""Compressed data through the whole module: a solid archive of stored and compressed files, one
of them larger than the decoder's 4 MB window, extracted under Wine by the extraction host and by
a self-extractor. The packed data comes from the test-side encoder tool of the native build."""
import pathlib
import random
import subprocess

import pytest

from zefwriter import Archive, write_set

ROOT = pathlib.Path(__file__).resolve().parents[2]
ENCODER = ROOT / 'build' / 'native' / 'lz29_encode'


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


def mixed(size, seed):
    """Words, runs and noise: matches of every reach, over the window size when size is."""
    rng = random.Random(seed)
    words = [b'window ', b'solid ', b'entry ', b'stored\n', b'0123456789 ', b'decoder ']
    out = bytearray()
    while len(out) < size:
        pick = rng.random()
        if pick < 0.85:
            out += rng.choice(words)
        elif pick < 0.95:
            out += bytes([rng.getrandbits(8)]) * rng.randint(1, 200)
        else:
            out += rng.randbytes(rng.randint(1, 40))
    return bytes(out[:size])


def solid_encode(tmp_path, pieces):
    args = [str(ENCODER)]
    for i, piece in enumerate(pieces):
        raw = tmp_path / ('piece%d' % i)
        raw.write_bytes(piece)
        args += [str(raw), str(raw) + '.lz29']
    subprocess.run(args, check=True)
    return [pathlib.Path(str(tmp_path / ('piece%d' % i)) + '.lz29').read_bytes()
            for i in range(len(pieces))]


@pytest.mark.parametrize('runner', ['host', 'sfx'])
def test_solid_archive_with_an_entry_larger_than_the_window(runner, tmp_path, run, build, module):
    host = build / 'extract_host.exe'
    if not host.exists():
        pytest.fail('no extract_host.exe in %s' % build)
    if not ENCODER.exists():
        pytest.fail('no encoder tool at %s: build the native tree' % ENCODER)
    pieces = [mixed(70000, 1), mixed(0x400000 + 900000, 2), mixed(3000, 3) + mixed(70000, 1)[:5000]]
    packed = solid_encode(tmp_path, pieces)
    archive = Archive(solid=True)
    archive.file('first.txt', pieces[0], packed=packed[0])
    archive.file('stored.bin', b'stored between compressed entries')
    archive.file('large.bin', pieces[1], packed=packed[1], solid=True)
    archive.file('last.txt', pieces[2], packed=packed[2], solid=True)

    source = tmp_path / 'source'
    dest = tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    if runner == 'host':
        first = write_set(str(source), 'data', [archive.build()])[0]
        result = run(host, winpath(first), cwd=dest, env={'TZ': 'UTC'})
    else:
        first = write_set(str(source), 'setup', [archive.build()], module=module)[0]
        result = run(first, '-s', cwd=dest, env={'TZ': 'UTC'})
    assert result.returncode == 0, result.stdout
    assert (dest / 'first.txt').read_bytes() == pieces[0]
    assert (dest / 'stored.bin').read_bytes() == b'stored between compressed entries'
    assert (dest / 'large.bin').read_bytes() == pieces[1]
    assert (dest / 'last.txt').read_bytes() == pieces[2]
