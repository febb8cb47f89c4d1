"""Multi-volume sets: split entries, end blocks and volume names."""
import pytest

from zefwriter import Archive, blocks as b, volume_names, write_set
from zefwriter.reference_reader import read_blocks

CONTENT = bytes(range(256)) * 4


def test_entry_split_over_three_volumes():
    volumes = (Archive(new_volume_naming=True).file('first.txt', b'1')
               .file('big.bin', CONTENT, split=[100, 500]).file('last.txt', b'3')
               .build_volumes())
    assert len(volumes) == 3
    read = [read_blocks(v) for v in volumes]
    assert all(blk.check_ok for blocks in read for blk in blocks)
    for blocks in read:
        assert blocks[0].flags & b.MAIN_NEW_VOLUME_NAMING
    parts = [blk for blocks in read for blk in blocks if blk.fields.get('name') == b'big.bin']
    assert [len(p.data) for p in parts] == [100, 500, 424]
    assert b''.join(p.data for p in parts) == CONTENT
    flags = [p.flags & (b.CONTINUED_FROM_PREVIOUS | b.CONTINUES_IN_NEXT) for p in parts]
    assert flags == [b.CONTINUES_IN_NEXT, b.CONTINUES_IN_NEXT | b.CONTINUED_FROM_PREVIOUS,
                     b.CONTINUED_FROM_PREVIOUS]
    # leading parts carry the CRC of their own bytes, the last one that of the whole file
    assert [p.fields['data_crc'] for p in parts] == [
        b.crc32(CONTENT[:100]), b.crc32(CONTENT[100:600]), b.crc32(CONTENT)]
    assert all(p.fields['unpacked_size'] == len(CONTENT) for p in parts)
    ends = [blocks[-1] for blocks in read]
    assert [e.type for e in ends] == [b.END] * 3
    assert [e.flags & b.END_MORE_VOLUMES for e in ends] == [1, 1, 0]
    assert [blk.fields.get('name') for blk in read[2][1:-1]] == [b'big.bin', b'last.txt']


def test_volume_breaks_without_end_blocks_and_given_part_crcs():
    volumes = (Archive().file('a', CONTENT, split=[10], part_crcs=[0xDEADBEEF])
               .volume_break(end_block=False).file('b', b'x').build_volumes())
    assert len(volumes) == 3
    first = read_blocks(volumes[0])
    assert first[1].fields['data_crc'] == 0xDEADBEEF
    assert [blk.type for blk in read_blocks(volumes[1])] == [b.MAIN, b.ENTRY]
    assert not read_blocks(volumes[0])[0].flags & b.MAIN_NEW_VOLUME_NAMING
    with pytest.raises(ValueError):
        Archive().file('a', CONTENT, split=[10]).build()


@pytest.mark.parametrize('numbered', [False, True])
def test_end_blocks_carry_volume_numbers_when_asked(numbered):
    volumes = (Archive(number_volumes=numbered).file('a', CONTENT, split=[10])
               .volume_break().file('b', b'x').build_volumes())
    ends = [read_blocks(v)[-1] for v in volumes]
    assert [e.type for e in ends] == [b.END] * 3
    assert [bool(e.flags & b.END_HAS_VOLUME_NUMBER) for e in ends] == [numbered] * 3
    assert [e.fields.get('volume_number') for e in ends] == ([0, 1, 2] if numbered else [None] * 3)
    assert [e.flags & b.END_MORE_VOLUMES for e in ends] == [1, 1, 0]


def test_encrypted_headers_restart_in_every_volume():
    volumes = (Archive(password='pw', encrypted_headers=True)
               .file('a', CONTENT, split=[512]).build_volumes())
    for volume in volumes:
        blocks = read_blocks(volume, 'pw')
        assert blocks[1].start == 20 and all(blk.check_ok for blk in blocks)


@pytest.mark.parametrize('new, first, names', [
    (False, 'zef', ['set.zef', 'set.z00', 'set.z01']),
    (False, 'exe', ['set.exe', 'set.z00', 'set.z01']),
    (True, 'zef', ['set.part1.zef', 'set.part2.zef', 'set.part3.zef']),
    (True, 'exe', ['set.part1.exe', 'set.part2.zef', 'set.part3.zef']),
])
def test_volume_names(new, first, names):
    assert volume_names('set', 3, new, first) == names


def test_volume_names_count_past_one_digit():
    assert volume_names('s', 12, True)[-3:] == ['s.part10.zef', 's.part11.zef', 's.part12.zef']
    assert volume_names('s', 12)[-1] == 's.z10'


def test_write_set_makes_the_first_volume_a_self_extractor(tmp_path):
    volumes = Archive().file('a', CONTENT, split=[5]).build_volumes()
    paths = write_set(str(tmp_path), 'setup', volumes, module=b'MZ-module')
    assert [p.rsplit('/', 1)[1] for p in paths] == ['setup.exe', 'setup.z00']
    assert (tmp_path / 'setup.exe').read_bytes() == b'MZ-module' + volumes[0]
    assert (tmp_path / 'setup.z00').read_bytes() == volumes[1]
