"""Entries packed with filters, extracted under Wine by the extraction host and the self-extractor.

The test-side writer packs each entry as a packer would: a block goes through the forward
transform of a standard filter (or a program of our own), a definition ahead of it asks the
decoder to undo that, and the extracted file must equal the original. The data is realistic: one
of Wine's x86 libraries, IA-64 bundles, a multi-channel waveform, a generated picture, 8-bit audio,
text. A solid archive carries runs that wait for the next entry, and a third archive definitions
that must fail their entry (and only it).
"""
import math
import pathlib
import random
import subprocess

import pytest

from conftest import extract
from zefwriter import Archive, crc32
from zefwriter import filter_code as fc
from zefwriter import filter_transforms as ft
from zefwriter.lz29 import Lz29Encoder

ROOT = pathlib.Path(__file__).resolve().parents[2]
ENCODER = ROOT / 'build' / 'native' / 'lz29_encode'
WINE_DLLS = pathlib.Path('/usr/lib/i386-linux-gnu/wine/i386-windows')


# ---------------------------------------------------------------------------------------------
# Data

def x86_code():
    return (WINE_DLLS / 'shlwapi.dll').read_bytes()[:600000]


def ia64_bundles(count, seed):
    rng = random.Random(seed)
    data = bytearray(rng.randbytes(count * 16 + 8))
    for b in range(count):
        at = b * 16
        data[at] = (data[at] & 0xE0) | rng.randrange(0x10, 0x20)
        for k in range(3):
            if rng.random() < 0.6:
                ft._set_bits(data, at * 8 + 41 * k + 5 + 37, 4, 5)
    return bytes(data[:count * 16])


def waveform(samples, channels):
    """16-bit little-endian samples of a few sines per channel, interleaved."""
    out = bytearray()
    for n in range(samples):
        for c in range(channels):
            v = 9000 * math.sin(n * (0.011 + 0.004 * c)) + 3000 * math.sin(n * 0.17 + c)
            out += int(v).to_bytes(2, 'little', signed=True)
    return bytes(out)


def picture(width, height):
    """A 24-bit picture: gradients, a disc and some noise."""
    rng = random.Random(7)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            inside = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (height / 3) ** 2
            r = (x * 255 // width) ^ (0x40 if inside else 0)
            g = (y * 255 // height + rng.randrange(3)) & 0xFF
            b = ((x + y) * 2) & 0xFF if not inside else 0x80
            out += bytes([r & 0xFF, g, b])
    return bytes(out)


def audio8(samples):
    """8-bit unsigned stereo: a chirp on the left, a softer tone with noise on the right."""
    rng = random.Random(8)
    out = bytearray()
    for n in range(samples):
        out.append(int(128 + 100 * math.sin(n * n * 0.00002)) & 0xFF)
        out.append(int(128 + 40 * math.sin(n * 0.05) + rng.randrange(-3, 4)) & 0xFF)
    return bytes(out)


def text():
    parts = []
    for name in sorted((pathlib.Path('/usr/share/cmake-3.25/Help/command')).glob('*.rst'))[:40]:
        parts.append(name.read_bytes())
    data = bytearray(b''.join(parts)[:100000])
    for at in range(1000, len(data), 7919):
        data[at] = 2
    return bytes(data)


# ---------------------------------------------------------------------------------------------
# Programs of our own

def self_checking_program():
    """Checks the machine's operations, every opcode and operand form among them, on values the
    format fixes; then XORs the block with the low byte of a result (0x4C). A failed check gives
    a 4-byte output instead, so the entry fails its CRC."""
    a = fc.Assembler(static=b'\x5A\xA5\x0F\xF0')
    R, I, M = fc.reg, fc.imm, fc.mem
    fail = fc.label('fail')

    def check(operand, value):
        a.emit('cmp', operand, I(value))
        a.emit('jnz', fail)

    a.emit('mov', R(0), I(0x80))
    a.emit('add', R(0), I(0x80), byte=True)       # 0x100: neither Zero nor Carry nor Sign
    a.emit('jz', fail)
    a.emit('jb', fail)
    a.emit('js', fail)
    check(R(0), 0)
    a.emit('mov', R(1), I(5))
    a.emit('sub', R(1), I(7))                     # Carry and Sign
    a.emit('jae', fail)
    a.emit('jns', fc.label('fail', 'relative'))
    check(R(1), 0xFFFFFFFE)
    a.emit('inc', R(1))
    a.emit('inc', R(1))
    a.emit('jnz', fail)
    a.emit('dec', R(1))
    a.emit('jns', fail)
    a.emit('xor', R(1), I(0xFFFF0000))
    a.emit('and', R(1), I(0x0F0F))
    a.emit('or', R(1), I(0x3000))
    a.emit('test', R(1), I(0x8000))
    a.emit('jnz', fail)
    check(R(1), 0x3F0F)
    a.emit('not', R(1))
    a.emit('neg', R(1))                           # Carry
    a.emit('jae', fail)
    check(R(1), 0x3F10)
    a.emit('shl', R(1), I(4))
    a.emit('shr', R(1), I(2))
    a.emit('mov', R(2), I(0x80000000))
    a.emit('sar', R(2), I(4))
    check(R(2), 0xF8000000)
    a.emit('mul', R(1), I(3))
    a.emit('div', R(1), I(16))
    check(R(1), 0x2F4C)
    a.emit('mov', R(2), I(0))
    a.emit('cmp', R(2), I(1))                     # Carry
    a.emit('adc', R(2), I(5))
    check(R(2), 6)
    a.emit('cmp', R(2), I(7))
    a.emit('sbb', R(2), I(1))
    check(R(2), 4)
    a.emit('cmp', R(2), I(4))
    a.emit('ja', fail)
    a.emit('jbe', fc.label('compared', 'relative'))
    a.emit('jmp', fail)
    a.label('compared')
    # Memory in every form, byte moves with extension, exchange.
    a.emit('mov', M(None, 0x30000), I(0x11223344))
    a.emit('mov', R(5), I(0x30000))
    a.emit('movzx', R(6), M(5))
    check(R(6), 0x44)
    a.emit('mov', M(5, 1), I(0x99), byte=True)
    a.emit('movsx', R(6), M(5, 1))
    check(R(6), 0xFFFFFF99)
    a.emit('xchg', R(6), M(None, 0x30000))
    check(R(6), 0x11229944)
    check(M(None, 0x30000), 0xFFFFFF99)
    # The stack.
    a.emit('push', R(6))
    a.emit('push', I(7))
    a.emit('pop', R(5))
    a.emit('pop', R(2))
    check(R(5), 7)
    check(R(2), 0x11229944)
    a.emit('mov', R(0), I(0x55))
    a.emit('pusha')
    a.emit('mov', R(0), I(0))
    a.emit('popa')
    check(R(0), 0x55)
    a.emit('cmp', R(0), R(0))
    a.emit('pushf')
    a.emit('pop', R(5))
    check(R(5), 2)
    a.emit('push', I(1))
    a.emit('popf')
    a.emit('jae', fail)
    a.emit('call', fc.label('sub'))
    check(R(5), 0xABC)
    a.emit('nop')
    # Static data after the header and the user data; the header names the block.
    a.emit('movzx', R(6), M(None, 0x3C044))
    check(R(6), 0x5A)
    check(M(None, 0x3C040), 0x52455355)
    a.emit('cmp', M(3, 0x1C), R(4))
    a.emit('jnz', fail)
    # The transform.
    a.emit('mov', R(0), I(0))
    a.label('loop')
    a.emit('cmp', R(0), R(4))
    a.emit('jae', fc.label('done'))
    a.emit('xor', M(0), R(1), byte=True)
    a.emit('inc', R(0))
    a.emit('jmp', fc.label('loop'))
    a.label('done')
    a.emit('ret')
    a.label('sub')
    a.emit('mov', R(5), I(0xABC))
    a.emit('ret')
    a.label('fail')
    a.emit('mov', M(None, 0x3C01C), I(4))
    a.emit('ret')
    return a.assemble()


def looping_program():
    """Names a 3-byte output, then loops until the budget ends the run."""
    a = fc.Assembler()
    a.emit('mov', fc.mem(None, 0x3C01C), fc.imm(3))
    a.label('forever')
    a.emit('jmp', fc.label('forever'))
    return a.assemble()


def all_static_program():
    """A stored static-data count of 0xFFFFFFFF: everything after it is static data, so the
    program is a lone Ret."""
    a = fc.Assembler(static=b'xyz', static_count=0xFFFFFFFF)
    a.emit('not', fc.mem(0), byte=True)
    return a.assemble()


# ---------------------------------------------------------------------------------------------
# Archives

def single(build):
    """One non-solid entry: build(encoder) packs it and answers the expected output."""
    enc = Lz29Encoder()
    enc.begin_entry()
    expected = build(enc)
    return expected, enc.end_entry()


def filtered(name, data, **params):
    def build(enc):
        ft.add_filtered(enc, data, name, number=1, **params)
        return data
    return single(build)


def custom_entry():
    rng = random.Random(11)
    block = rng.randbytes(5000)
    plain = rng.randbytes(300)

    def build(enc):
        enc.compress(plain)
        enc.filter(fc.Definition(number=1, start=0, length=len(block), code=self_checking_program(),
                                 user_data=b'USER', forms={'length': 'long'}))
        enc.compress(bytes(b ^ 0x4C for b in block))
        return plain + block
    return single(build)


def budget_entry():
    first, between, second = b'0123456789', b'-plain-', b'abcdefghij'

    def build(enc):
        enc.filter(fc.Definition(number=1, start=0, length=10, code=looping_program()))
        enc.compress(first + between)
        enc.filter(fc.Definition(start=0))
        enc.compress(second)
        return first[:3] + between + second
    return single(build)


def static_entry():
    block = b'static data only'

    def build(enc):
        enc.filter(fc.Definition(number=1, start=0, length=len(block), code=all_static_program()))
        enc.compress(block)
        return block
    return single(build)


def chained_entry():
    original = text()[:20000]
    stored = ft.text_escape(ft.delta_forward(original, 3), set(b'QXZ'))

    def build(enc):
        enc.filter(fc.Definition(number=1, start=0, length=len(stored), code=fc.forge_standard('text')))
        enc.filter(fc.Definition(number=2, start=0, length=len(original), registers={0: 3},
                                 code=fc.forge_standard('delta', 1)))
        enc.compress(stored)
        return original
    return single(build)


def standard_archive():
    entries = [
        ('shlwapi_part.dll', filtered('x86_call_jump', x86_code(), block_size=0x20000)),
        ('calls.dll', filtered('x86_call', x86_code()[100000:400000])),
        ('bundles.ia64', filtered('ia64', ia64_bundles(3000, 9), block_size=0x8000)),
        ('wave4.pcm', filtered('delta', waveform(15000, 4), channels=4, block_size=0x1D000)),
        ('picture.rgb', filtered('rgb24', picture(200, 150), row_bytes=600, green_from=0,
                                 block_size=600 * 100)),
        ('stereo.pcm', filtered('audio', audio8(60000), channels=2)),
        ('readme.txt', filtered('text', text(), escaped=set(b'QXZ'))),
        ('custom.bin', custom_entry()),
        ('budget.bin', budget_entry()),
        ('static.bin', static_entry()),
        ('chained.txt', chained_entry()),
    ]
    archive = Archive()
    for name, (data, packed) in entries:
        archive.file(name, data, packed=packed)
    return archive.build(), {name: data for name, (data, packed) in entries}


def solid_archive():
    """Runs that wait: a block that starts beyond the end of its entry, and a block that the end
    of its entry cuts in two (that entry's output stops at the block)."""
    rng = random.Random(12)
    a1, a2 = rng.randbytes(3000), rng.randbytes(500)
    b_plain, block, b_rest = rng.randbytes(100), waveform(400, 2), rng.randbytes(700)
    cut_block, c_tail = audio8(1000), rng.randbytes(50)
    enc = Lz29Encoder()
    packed = []

    enc.begin_entry()
    enc.compress(a1)
    enc.filter(fc.Definition(number=1, start=len(a2) + len(b_plain), length=len(block),
                             registers={0: 4}, code=fc.forge_standard('delta')))
    enc.compress(a2)
    packed.append(enc.end_entry())

    enc.begin_entry(solid=True)
    enc.compress(b_plain + ft.delta_forward(block, 4) + b_rest)
    stored_cut = ft.audio_forward(cut_block, 2)
    enc.filter(fc.Definition(number=2, start=0, length=len(stored_cut), registers={0: 2},
                             code=fc.forge_standard('audio')))
    enc.compress(stored_cut[:800])
    packed.append(enc.end_entry())

    enc.begin_entry(solid=True)
    enc.compress(stored_cut[800:] + c_tail)
    packed.append(enc.end_entry())

    files = {'first.bin': a1 + a2, 'second.bin': b_plain + block + b_rest,
             'third.bin': cut_block + c_tail}
    archive = Archive(solid=True)
    for index, ((name, data), p) in enumerate(zip(files.items(), packed)):
        archive.file(name, data, packed=p, solid=index > 0)
    return archive.build(), files


def hostile_archive():
    """Definitions that must fail their entry, hostile registers, and a good entry after them."""
    rng = random.Random(13)
    data = rng.randbytes(2000)
    nothing = fc.Assembler()
    nothing.emit('ret')

    def entry(define, expected=None, crc=None):
        enc = Lz29Encoder()
        enc.begin_entry()
        enc.compress(data[:500])
        define(enc)
        enc.compress(data[500:])
        return expected or data, enc.end_entry(), crc

    valid = fc.Definition(number=1, start=0, length=100, code=fc.forge_standard('delta'),
                          registers={0: 1})
    flags, body = valid.encode()
    cut = body[:-1]

    def many_runs(enc):
        enc.filter(fc.Definition(number=1, start=100000, length=4, code=nothing.assemble()))
        for _ in range(4096):
            enc.filter(fc.Definition(start=100000))

    negated = data[:500] + bytes((-b) & 0xFF for b in data[500:1500]) + data[1500:]
    entries = [
        ('long_body.bin', entry(lambda e: e.filter(fc.length_fields(flags, 0x8001) + body + bytes(0x8001 - len(body))))),
        ('past_body.bin', entry(lambda e: e.filter(fc.length_fields(flags, len(cut)) + cut))),
        ('many_runs.bin', entry(many_runs)),
        ('huge_channels.bin', entry(lambda e: e.filter(fc.Definition(
            number=1, start=0, length=1000, registers={0: 0x7FFFFFFF}, code=fc.forge_standard('delta'))),
            expected=negated)),
        ('hostile_image.bin', entry(lambda e: e.filter(fc.Definition(
            number=1, start=0, length=1000, registers={0: 0, 1: 0x80000000}, code=fc.forge_standard('rgb24'))),
            crc=crc32(b'not this'))),
    ]
    archive = Archive()
    for name, (expected, packed, crc) in entries:
        kw = {'data_crc': crc} if crc is not None else {}
        archive.file(name, expected, packed=packed, **kw)
    archive.file('good.txt', b'still extracted')
    return archive.build()


def announcing_program(size):
    """Names an output of size bytes from address 0 and clears the rest of the global header, so
    that the output is the block, zeros and the named size wherever it reaches."""
    a = fc.Assembler()
    for at in range(0x3C000, 0x3C040, 4):
        if at != 0x3C01C:
            a.emit('mov', fc.mem(None, at), fc.imm(0))
    a.emit('mov', fc.mem(None, 0x3C01C), fc.imm(size))
    a.emit('ret')
    return a.assemble()


def announced_output(block, size):
    memory = bytearray(0x40000)
    memory[:len(block)] = block
    memory[0x3C01C:0x3C020] = size.to_bytes(4, 'little')
    return bytes(memory[:size])


def oversized_archive():
    """Filters whose outputs reach past their entry's declared size: 64 one-byte blocks that each
    name an output of 0x3FFFF bytes, in an entry declared as 64 bytes (once with the CRC of all
    that the filters name, once with the CRC of its first 64 bytes), and one whose filter output
    ends exactly at the declared size, with plain data decoded after it."""
    rng = random.Random(14)
    data = rng.randbytes(64)
    enc = Lz29Encoder()
    enc.begin_entry()
    for k, byte in enumerate(data):
        enc.filter(fc.Definition(number=1, start=0, length=1, code=announcing_program(0x3FFFF))
                   if k == 0 else fc.Definition(start=0))
        enc.compress(bytes([byte]))
    announcing = enc.end_entry()
    named = b''.join(announced_output(bytes([byte]), 0x3FFFF) for byte in data)

    plain, block, after = rng.randbytes(10), rng.randbytes(10), rng.randbytes(20)
    enc.begin_entry()
    enc.compress(plain)
    enc.filter(fc.Definition(number=1, start=0, length=len(block), code=announcing_program(54)))
    enc.compress(block + after)
    exact = plain + announced_output(block, 54)

    archive = Archive()
    archive.file('named_whole.bin', data, packed=announcing, data_crc=crc32(named))
    archive.file('named_capped.bin', named[:64], packed=announcing)
    archive.file('exact.bin', exact, packed=enc.end_entry())
    return archive.build(), {'named_capped.bin': named[:64], 'exact.bin': exact}


# ---------------------------------------------------------------------------------------------
# Runs

@pytest.fixture(scope='module')
def archives():
    return {'standard': standard_archive(), 'solid': solid_archive()}


@pytest.mark.parametrize('runner', ['host', 'sfx'])
def test_standard_filters_and_programs_of_our_own(runner, archives, build, tmp_path):
    archive, files = archives['standard']
    result, dest = extract(tmp_path, archive, runner)
    assert result.returncode == 0, result.stdout
    # The module logs into its window, which its silent run shows only after an error line.
    if runner == 'host':
        assert result.lines() == ['Extracting %s' % name for name in files]
    for name, data in files.items():
        assert (dest / name).read_bytes() == data, name


def test_runs_that_wait_for_the_next_solid_entry(archives, build, tmp_path):
    archive, files = archives['solid']
    result, dest = extract(tmp_path, archive, 'host')
    assert result.returncode == 0, result.stdout
    for name, data in files.items():
        assert (dest / name).read_bytes() == data, name


def test_definitions_that_fail_their_entry(build, tmp_path):
    result, dest = extract(tmp_path, hostile_archive(), 'host')
    assert result.lines() == [
        'Extracting long_body.bin', 'error: CRC failed in long_body.bin',
        'Extracting past_body.bin', 'error: CRC failed in past_body.bin',
        'Extracting many_runs.bin', 'error: CRC failed in many_runs.bin',
        'Extracting huge_channels.bin',
        'Extracting hostile_image.bin', 'error: CRC failed in hostile_image.bin',
        'Extracting good.txt']
    assert result.returncode == 3
    assert sorted(p.name for p in dest.iterdir()) == ['good.txt', 'huge_channels.bin']
    assert (dest / 'good.txt').read_bytes() == b'still extracted'


def test_libraries_larger_than_the_window_with_the_x86_filter(build, tmp_path):
    """Bulk data from the native encoder tool: a solid chain whose second entry is larger than
    the window, packed with the call and jump filter."""
    if not ENCODER.exists():
        pytest.fail('no encoder tool at %s: build the native tree' % ENCODER)
    pieces = [(WINE_DLLS / 'kernel32.dll').read_bytes(),
              (WINE_DLLS / 'gdi32.dll').read_bytes() + (WINE_DLLS / 'msvcrt.dll').read_bytes()]
    args = [str(ENCODER), '--x86', '131072']
    for i, piece in enumerate(pieces):
        raw = tmp_path / ('piece%d' % i)
        raw.write_bytes(piece)
        args += [str(raw), str(raw) + '.lz29']
    subprocess.run(args, check=True)
    packed = [pathlib.Path(str(tmp_path / ('piece%d' % i)) + '.lz29').read_bytes() for i in range(2)]
    archive = Archive(solid=True)
    archive.file('kernel32.dll', pieces[0], packed=packed[0])
    archive.file('two.dll', pieces[1], packed=packed[1], solid=True)
    result, dest = extract(tmp_path, archive.build(), 'sfx')
    assert result.returncode == 0, result.stdout
    assert (dest / 'kernel32.dll').read_bytes() == pieces[0]
    assert (dest / 'two.dll').read_bytes() == pieces[1]


def test_no_output_past_the_declared_size(build, tmp_path):
    archive, files = oversized_archive()
    result, dest = extract(tmp_path, archive, 'host')
    assert result.lines() == [
        'Extracting named_whole.bin', 'error: CRC failed in named_whole.bin',
        'Extracting named_capped.bin', 'Extracting exact.bin']
    assert result.returncode == 3
    assert sorted(p.name for p in dest.iterdir()) == sorted(files)
    for name, data in files.items():
        assert (dest / name).read_bytes() == data, name


def test_filtered_output_short_of_its_declared_size(build, tmp_path):
    """A filtered entry declared 1,000 bytes longer than its data, with the CRC of its data."""
    data, packed = filtered('delta', waveform(3000, 2), channels=2)
    archive = Archive().file('short.pcm', data, packed=packed, unpacked_size=len(data) + 1000)
    archive.file('good.txt', b'still extracted')
    result, dest = extract(tmp_path, archive.build(), 'host')
    assert result.lines() == ['Extracting short.pcm', 'error: CRC failed in short.pcm',
                              'Extracting good.txt']
    assert result.returncode == 3
    assert sorted(p.name for p in dest.iterdir()) == ['good.txt']
