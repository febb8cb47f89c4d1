"""Entries with PPMd blocks, extracted under Wine by the extraction host (and by a self-extractor).

The test-side encoder (zefwriter.ppmd, written from the format's description apart from the
product's model) packs each entry, so the extracted files show that the product's model, its
restarts and its escape codes agree with an independent one byte for byte: every order class on
text, random and zero data, a small memory that restarts the model several times, PPMd and LZ
blocks in turn, solid chains that go on with the model, filters defined on either side, and
damaged entries that fail alone.
"""
import pathlib
import random

import pytest

from conftest import extract
from zefwriter import Archive
from zefwriter import filter_code as fc
from zefwriter import filter_transforms as ft
from zefwriter.lz29 import Lz29Encoder
from zefwriter.ppmd import PpmdWriter

LICENCES = pathlib.Path('/usr/share/common-licenses')


def licence_text():
    return b''.join(p.read_bytes() for p in sorted(LICENCES.iterdir()) if p.is_file())


def ppmd_entry(data, order, memory_mb):
    """One non-solid entry: a single PPMd block with a new model, ended by the end-of-data code.
    Answers the packed bytes and how often the model restarted."""
    lz = Lz29Encoder()
    pp = PpmdWriter(lz)
    lz.begin_entry(lz_tables=False)
    pp.begin_block(order=order, memory_mb=memory_mb)
    pp.compress(data)
    restarts = pp.restarts
    pp.end_entry()
    packed = lz.end_entry()
    assert lz.entry_output == data
    return packed, restarts


# ---------------------------------------------------------------------------------------------
# Archives

def orders_archive():
    """Orders 2, 3, 4, 6, 8, 16 and 64 on text, random and zero data in 1 MB, one large text
    entry whose model restarts several times, and models of 64 and 256 MB."""
    text = licence_text()
    rng = random.Random(21)
    files, archive = {}, Archive()
    for order in (2, 3, 4, 6, 8, 16, 64):
        start = rng.randrange(len(text) - 30000)
        for kind, data in (('text', text[start:start + 30000]), ('random', rng.randbytes(8000)),
                           ('zeros', bytes(20000))):
            name = 'o%d_%s.bin' % (order, kind)
            files[name] = data
            archive.file(name, data, packed=ppmd_entry(data, order, 1)[0])
    big = text[:200000]
    packed, restarts = ppmd_entry(big, 16, 1)
    assert restarts >= 3
    files['restarts.txt'] = big
    archive.file('restarts.txt', big, packed=packed)
    for mb in (64, 256):
        data = text[mb * 100:mb * 100 + 5000]
        files['memory%d.txt' % mb] = data
        archive.file('memory%d.txt' % mb, data, packed=ppmd_entry(data, 6, mb)[0])
    return archive.build(), files


def mixed_archive():
    """A solid chain of entries that switch between LZ and PPMd blocks.

    first.txt: LZ, PPMd (new model, every escape code), LZ again, PPMd going on with the model
        and a new escape byte; stored.bin between; then
    second.txt: only a PPMd block that goes on with the model;
    third.txt: an LZ block first (a PPMd block never leaves tables for the next entry), a delta
        filter defined in LZ bits over bytes that PPMd decodes, and one defined in PPMd bytes over
        bytes that LZ decodes;
    fourth.txt: not solid, but its PPMd block still goes on with the model, with escape byte 2.
    """
    text = licence_text()
    rng = random.Random(22)
    lz = Lz29Encoder()
    pp = PpmdWriter(lz)
    files, packed = {}, {}

    lz.begin_entry()
    lz.compress(text[0:20000])
    pp.begin_block(order=6, memory_mb=16)
    pp.compress(text[20000:40000])
    for code in (1, 7, 255):
        pp.literal(2, code=code)
    pp.long_match(32, 2)
    pp.long_match(287, 5000)
    pp.byte_run(4)
    pp.byte_run(259)
    pp.text(b'after the runs')
    pp.end_block()
    lz.lz_block()
    lz.compress(text[40000:50000])
    pp.begin_block(escape=ord('e'))
    pp.compress(text[50000:60000])
    pp.long_match(100, 30000)
    pp.end_entry()
    packed['first.txt'] = lz.end_entry()
    files['first.txt'] = lz.entry_output

    lz.begin_entry(solid=True, lz_tables=False)
    pp.begin_block()
    pp.compress(text[60000:80000])
    pp.end_entry()
    packed['second.txt'] = lz.end_entry()
    files['second.txt'] = lz.entry_output

    block_a = ft.delta_forward(text[80000:81000], 1)
    block_b = bytes(rng.randrange(60, 70) for _ in range(2000))
    lz.begin_entry(solid=True)
    lz.compress(text[81000:83000])
    lz.filter(fc.Definition(number=1, start=500, length=len(block_a), registers={0: 1},
                            code=fc.forge_standard('delta')))
    lz.compress(text[83000:83500])
    pp.begin_block()
    pp.compress(block_a)
    pp.filter_definition(fc.definition_bytes(fc.Definition(
        number=2, start=300, length=len(block_b), registers={0: 2}, code=fc.forge_standard('delta', 1))))
    pp.compress(text[84000:84300])
    pp.end_block()
    lz.lz_block()
    lz.compress(ft.delta_forward(block_b, 2))
    lz.compress(text[85000:86000])
    packed['third.txt'] = lz.end_entry()
    files['third.txt'] = (text[81000:83500] + text[80000:81000] + text[84000:84300] + block_b +
                          text[85000:86000])
    assert len(lz.entry_output) == len(files['third.txt'])

    lz.begin_entry(lz_tables=False)
    pp.begin_block()
    pp.compress(text[90000:100000] + b'\x02\x02')
    pp.end_entry()
    packed['fourth.txt'] = lz.end_entry()
    files['fourth.txt'] = lz.entry_output

    archive = Archive(solid=True)
    archive.file('first.txt', files['first.txt'], packed=packed['first.txt'])
    archive.file('stored.bin', b'stored between compressed entries')
    archive.file('second.txt', files['second.txt'], packed=packed['second.txt'], solid=True)
    archive.file('third.txt', files['third.txt'], packed=packed['third.txt'], solid=True)
    archive.file('fourth.txt', files['fourth.txt'], packed=packed['fourth.txt'])
    files['stored.bin'] = b'stored between compressed entries'
    return archive.build(), files


def damaged_archive():
    """Damaged PPMd entries fail their CRC, and only they: bytes flipped, data cut short, a first
    byte that cannot be decoded, and a solid entry after it that would go on with the model that
    byte left unusable; a new model in the next entry extracts."""
    text = licence_text()[:40000]
    good, _ = ppmd_entry(text[:10000], 6, 1)
    flipped = bytearray(good)
    for at in (100, 900, 2000):
        flipped[at] ^= 0x10
    lz = Lz29Encoder()
    pp = PpmdWriter(lz)
    lz.begin_entry(lz_tables=False)
    pp.begin_block(order=6, memory_mb=1)
    pp.compress(text[20000:30000])
    pp.end_entry()
    lz.end_entry()
    lz.begin_entry(solid=True, lz_tables=False)
    pp.begin_block()
    pp.compress(text[30000:31000])
    pp.end_entry()
    going_on = lz.end_entry()

    archive = Archive(solid=True)
    archive.file('flipped.txt', text[:10000], packed=bytes(flipped))
    archive.file('cut.txt', text[:10000], packed=good[:len(good) // 2])
    archive.file('failed.txt', b'x', packed=bytes([0xA5, 0x00, 0xFF, 0xFF, 0xFF, 0xFF]))
    archive.file('going_on.txt', text[30000:31000], packed=going_on, solid=True)
    archive.file('good.txt', text[:10000], packed=good)
    return archive.build()


# ---------------------------------------------------------------------------------------------
# Runs

def test_every_order_class_restarts_and_memory_sizes(build, tmp_path):
    archive, files = orders_archive()
    result, dest = extract(tmp_path, archive)
    assert result.returncode == 0, result.stdout
    for name, data in files.items():
        assert (dest / name).read_bytes() == data, name


@pytest.fixture(scope='module')
def mixed():
    return mixed_archive()


@pytest.mark.parametrize('runner', ['host', 'sfx'])
def test_lz_and_ppmd_blocks_in_turn_across_a_solid_chain(runner, mixed, build, tmp_path):
    archive, files = mixed
    result, dest = extract(tmp_path, archive, runner)
    assert result.returncode == 0, result.stdout
    for name, data in files.items():
        assert (dest / name).read_bytes() == data, name


def test_damaged_ppmd_entries_fail_alone(build, tmp_path):
    result, dest = extract(tmp_path, damaged_archive())
    assert result.lines() == [
        'Extracting flipped.txt', 'error: CRC failed in flipped.txt',
        'Extracting cut.txt', 'error: CRC failed in cut.txt',
        'Extracting failed.txt', 'error: CRC failed in failed.txt',
        'Extracting going_on.txt', 'error: CRC failed in going_on.txt',
        'Extracting good.txt']
    assert result.returncode == 3
    assert sorted(p.name for p in dest.iterdir()) == ['good.txt']
    assert (dest / 'good.txt').read_bytes() == licence_text()[:10000]
