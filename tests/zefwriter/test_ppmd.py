"""The test-side PPMd encoders: the Python writer and the native tool code the same bytes, and the
writer's first code value follows the rule worked out by hand from a new model's start."""
import pathlib
import random
import subprocess

import pytest

from zefwriter import ppmd

ROOT = pathlib.Path(__file__).resolve().parents[2]
LICENCES = pathlib.Path('/usr/share/common-licenses')


def licence_text():
    return b''.join(p.read_bytes() for p in sorted(LICENCES.iterdir()) if p.is_file())


@pytest.fixture(scope='module')
def tool(tmp_path_factory):
    """The native encoder built here with the sanitizers, so that its own faults show too."""
    exe = tmp_path_factory.mktemp('tool') / 'ppmd_encode'
    subprocess.run(['g++', '-std=c++17', '-O1', '-g', '-Wall', '-Wextra', '-Werror',
                    '-fsanitize=address,undefined', '-fno-sanitize-recover=all',
                    str(ROOT / 'tests' / 'tools' / 'ppmd_encode.cpp'), '-o', str(exe)],
                   check=True)
    return exe


def native(tool, tmp_path, pieces, *options):
    args = [str(tool)] + list(options)
    for i, piece in enumerate(pieces):
        source = tmp_path / ('in%d' % i)
        source.write_bytes(piece)
        args += [str(source), str(tmp_path / ('out%d' % i))]
    subprocess.run(args, check=True)
    return [(tmp_path / ('out%d' % i)).read_bytes() for i in range(len(pieces))]


def python_chain(pieces, order, memory_mb, runs=True):
    from zefwriter.lz29 import Lz29Encoder
    lz = Lz29Encoder()
    pp = ppmd.PpmdWriter(lz)
    packed = []
    for i, piece in enumerate(pieces):
        lz.begin_entry(solid=i > 0, lz_tables=False)
        if i == 0:
            pp.begin_block(order=order, memory_mb=memory_mb)
        else:
            pp.begin_block()
        pp.compress(piece, runs=runs)
        pp.end_entry()
        packed.append(lz.end_entry())
        assert lz.entry_output == piece
    return packed


# Text at a high order in 1 MB (restarts), random data, runs of zeros and of the escape byte.
CASES = [
    ('text, order 16 in 1 MB', lambda: [licence_text()[:150000]], 16, 1, True),
    ('random, order 4', lambda: [random.Random(3).randbytes(30000)], 4, 1, True),
    ('zeros and escape bytes, order 2', lambda: [bytes(5000) + b'\x02' * 300 + b'ab' * 50], 2, 1, True),
    ('a solid chain without runs, order 64', lambda: [licence_text()[:20000], licence_text()[50000:60000]],
     64, 2, False),
]


@pytest.mark.parametrize('name, pieces, order, memory_mb, runs', CASES, ids=[c[0] for c in CASES])
def test_python_writer_and_native_tool_code_the_same_bytes(tool, tmp_path, name, pieces, order,
                                                           memory_mb, runs):
    data = pieces()
    options = ['--order', str(order), '--memory', str(memory_mb)] + ([] if runs else ['--no-runs'])
    assert native(tool, tmp_path, data, *options) == python_chain(data, order, memory_mb, runs)


@pytest.mark.parametrize('first', [0, 1, 0x41, 0xFE, 0xFF])
def test_first_code_value_decides_the_first_byte(first):
    """A new model's first byte k is coded as a code value from k * 0xFF00FF on (one count of
    the 257 of the order-0 context is 0xFFFFFFFF // 257 wide)."""
    packed = ppmd.encode(bytes([first]) + b'rest of the entry', order=6, memory_mb=16)
    assert packed[:2] == bytes([0xA5, 0x0F])
    code = int.from_bytes(packed[2:6], 'big')
    assert code // 0xFF00FF == first
