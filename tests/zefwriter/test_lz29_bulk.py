"""Bulk data through the greedy matcher (Python) and the native encoder tool, decoded by the
reference decoder: single entries, many blocks, solid chains and the whole 4 MB window."""
import pathlib
import random
import subprocess

import pytest

from zefwriter import lz29
from zefwriter.lz29_match import greedy_tokens
from zefwriter.lz29_ref_decode import decode, decode_solid

ROOT = pathlib.Path(__file__).resolve().parents[2]
LICENCES = pathlib.Path('/usr/share/common-licenses')
DLLS = pathlib.Path('/usr/lib/i386-linux-gnu/wine/i386-windows')


def licence_text():
    return b''.join(p.read_bytes() for p in sorted(LICENCES.iterdir()) if p.is_file())


def dll(name, size):
    return (DLLS / name).read_bytes()[:size]


def periods():
    rng = random.Random(3)
    out = bytearray()
    for period in (1, 2, 3, 7, 16, 255, 256, 257, 300):
        unit = bytes(rng.getrandbits(8) for _ in range(period))
        out += unit * (3000 // period + 5)
    return bytes(out)


DATA = {
    'empty': lambda: b'',
    'one byte': lambda: b'x',
    'zeros': lambda: bytes(200000),
    'random': lambda: random.Random(1).randbytes(60000),
    'text': lambda: licence_text()[:150000],
    'x86 code': lambda: dll('kernel32.dll', 300000),
    'periods': periods,
}


@pytest.mark.parametrize('name', DATA)
@pytest.mark.parametrize('block_symbols', [0x8000, 61])
def test_python_matcher_round_trips(name, block_symbols):
    data = DATA[name]()
    packed = lz29.encode(data, block_symbols=block_symbols)
    assert decode(packed, len(data)) == data


def test_matcher_tokens_use_every_class_and_compress_text():
    data = dll('kernel32.dll', 300000)
    kinds = {type(t) is int and 'L' or t[0] for t in greedy_tokens(data, 0, [0] * 4, 0, 0)}
    assert kinds == {'L', 'S', 'O', 'R', 'H'}
    text = licence_text()[:150000]
    assert len(lz29.encode(text)) < len(text) * 0.4


def test_python_solid_chain_matches_into_earlier_entries():
    text = licence_text()
    pieces = [text[:40000], text[:40000], b'', text[40000:60000], bytes(5000)]
    packed = lz29.encode_solid(pieces)
    assert decode_solid(packed, [len(p) for p in pieces]) == pieces
    # The repeated piece is nearly free because it matches the first.
    assert len(packed[1]) < len(packed[0]) // 20


def test_tokens_after_crafted_ones_keep_the_state_in_step():
    noise = random.Random(9).randbytes(0x3000)
    enc = lz29.Lz29Encoder()
    enc.begin_entry()
    enc.literals(b'abcabcabc--')
    enc.match(6, 3)
    enc.compress(b'abcabc--abcabc' * 50, block_symbols=40)
    enc.short_distance(2)
    enc.compress(licence_text()[:3000])
    enc.literals(noise)
    enc.match(4, 0x1235)
    enc.match(4, 0x2345, low_repeat=True)    # binds the low bits of the next 15 distances
    enc.compress(noise[100:2000] + noise[5001:7000] + noise[33:900])
    packed = enc.end_entry(new_tables_next=False)
    assert decode(packed, len(enc.entry_output)) == enc.entry_output


# -- native tool ------------------------------------------------------------------------------

@pytest.fixture(scope='module')
def tool(tmp_path_factory):
    """The native encoder built here with the sanitizers, so that its own faults show too."""
    exe = tmp_path_factory.mktemp('tool') / 'lz29_encode'
    subprocess.run(['g++', '-std=c++17', '-O1', '-g', '-Wall', '-Wextra', '-Werror',
                    '-fsanitize=address,undefined', '-fno-sanitize-recover=all',
                    str(ROOT / 'tests' / 'tools' / 'lz29_encode.cpp'), '-o', str(exe)],
                   check=True)
    return exe


@pytest.mark.parametrize('name', DATA)
def test_native_tool_round_trips(tool, name):
    data = DATA[name]()
    for block_symbols in (None, 97):
        [packed] = lz29.encode_native([data], tool, block_symbols)
        assert decode(packed, len(data)) == data


def test_native_tool_uses_every_class_on_x86_code(tool, tmp_path):
    source = tmp_path / 'in'
    source.write_bytes(dll('kernel32.dll', 2_000_000))
    run = subprocess.run([str(tool), '--stats', str(source), str(tmp_path / 'out')],
                         check=True, capture_output=True, text=True)
    counts = dict(zip(*[iter(run.stderr.split('\n')[1].split())] * 2))
    for key in ('literals', 'matches', 'old', 'repeat', 'short', 'low-repeat', 'keep-old'):
        assert int(counts[key]) > 0, key
    packed = (tmp_path / 'out').read_bytes()
    assert decode(packed, source.stat().st_size) == source.read_bytes()


def test_native_solid_chain_across_the_whole_window(tool):
    rng = random.Random(5)
    block = rng.randbytes(300000)
    filler = licence_text()
    middle = (filler * (0x3A0000 // len(filler) + 1))[:0x3A0000]
    # The second entry repeats the first from about 4 MB back, across the window end.
    pieces = [block + middle, block + rng.randbytes(1000) + block[:50000], middle[:70000]]
    packed = lz29.encode_native(pieces, tool)
    assert decode_solid(packed, [len(p) for p in pieces]) == pieces
    assert len(packed[1]) < 20000


@pytest.mark.parametrize('args', [[], ['only-input'], ['--chain', '0', 'a', 'b'], ['--bogus']])
def test_native_tool_refuses_bad_command_lines(tool, args):
    assert subprocess.run([str(tool)] + args, capture_output=True).returncode == 2


def test_native_tool_reports_a_missing_input(tool, tmp_path):
    run = subprocess.run([str(tool), str(tmp_path / 'missing'), str(tmp_path / 'out')],
                         capture_output=True, text=True)
    assert run.returncode == 1 and 'cannot read' in run.stderr
