"""Header bytes and check values of single blocks."""
import struct

import pytest

from zefwriter import blocks as b
from zefwriter import Archive

A_TXT_HEADER = bytes.fromhex(
    '7D2B7400802500050000000500000002'
    '86A6103600000000143005002000000061'
    '2E747874')


def test_known_headers_and_checks():
    main = b.main_header()
    assert main == bytes.fromhex('CF90') + bytes.fromhex('7300000D00000000000000')

    end = b.end_header(flags=0x4000)
    assert end == bytes.fromhex('C43D') + bytes.fromhex('7B00400700')

    entry = b.entry_header(b'a.txt', flags=0x8000, packed_size=5, unpacked_size=5,
                           data_crc=b.crc32(b'hello'), dos_time=0)
    assert len(entry) == 37
    assert entry == A_TXT_HEADER


def test_builder_lays_out_signature_main_entry_data_end():
    data = Archive().file('a.txt', b'hello', mtime=0, flags=0x8000).build()
    assert data == (b.SIGNATURE + b.main_header() + A_TXT_HEADER + b'hello' + b.end_header())


@pytest.mark.parametrize('kwargs, size, flags', [
    # sizes beyond 32 bits take the high words
    (dict(packed_size=0x1_0000_0005, unpacked_size=0x2_0000_0007), 45, b.HAS_HIGH_SIZES),
    # high words may be written for small sizes too
    (dict(packed_size=5, unpacked_size=5, high_sizes=True), 45, b.HAS_HIGH_SIZES),
    (dict(salt=bytes(range(8))), 45, b.HAS_SALT),
    (dict(times=b.extended_times(b.ExtendedTime())), 42, b.HAS_EXTENDED_TIMES),
])
def test_optional_parts_set_their_flags(kwargs, size, flags):
    header = b.entry_header(b'abcde', **kwargs)
    assert len(header) == size
    assert struct.unpack_from('<H', header, 3)[0] & flags == flags
    assert b.header_check(header) == struct.unpack_from('<H', header)[0]


def test_high_sizes_split_into_low_and_high_words():
    header = b.entry_header(b'x', packed_size=0x1_0000_0005, unpacked_size=0x2_0000_0007)
    low_packed, low_unpacked = struct.unpack_from('<II', header, 7)
    high_packed, high_unpacked = struct.unpack_from('<II', header, 32)
    assert (high_packed, low_packed, high_unpacked, low_unpacked) == (1, 5, 2, 7)
    with pytest.raises(ValueError):
        b.entry_header(b'x', packed_size=1 << 32, high_sizes=False)


def test_partial_check_leaves_out_trailing_bytes():
    times = b.extended_times(b.ExtendedTime(remainder=0x123456))
    header = b.entry_header(b'name', flags=b.PARTIAL_HEADER_CRC, times=times,
                            trailing=b'\x01\x02\x03')
    check = struct.unpack_from('<H', header)[0]
    assert check == b.header_check(header, len(header) - 3)
    assert check != b.header_check(header)


def test_service_own_data_and_salt_fill_the_header():
    own = bytes(range(5))
    salt = b'SALTSALT'
    header = b.entry_header(b'STM', block_type=b.SERVICE, own_data=own, salt=salt)
    assert len(header) == 48
    assert header[32 + 3:32 + 3 + 5] == own
    assert header[-8:] == salt


@pytest.mark.parametrize('time, group, stored', [
    (b.ExtendedTime(remainder=0x030201), 0xB, b'\x01\x02\x03'),
    (b.ExtendedTime(remainder=0x030201, plus_second=True), 0xF, b'\x01\x02\x03'),
    (b.ExtendedTime(remainder=0x070000, precision=1), 0x9, b'\x07'),
    (b.ExtendedTime(remainder=0x070800, precision=2), 0xA, b'\x08\x07'),
    (b.ExtendedTime(precision=0), 0x8, b''),
])
def test_extended_time_groups(time, group, stored):
    assert b.extended_times(time) == struct.pack('<H', group << 12) + stored
    # the other three times carry their DOS time first
    later = b.ExtendedTime(dos=0x11223344, remainder=time.remainder, precision=time.precision,
                           plus_second=time.plus_second)
    assert b.extended_times(None, None, later) == (struct.pack('<H', group << 4)
                                                   + struct.pack('<I', 0x11223344) + stored)


def test_other_blocks_announce_their_data():
    block = b.raw_block(0x77, b.HAS_DATA_SIZE, data=bytes(10))
    assert len(block) == 11 + 10
    assert struct.unpack_from('<HI', block, 5) == (11, 10)
    assert len(b.raw_block(0x77)) == 7


def test_embedded_comment_check_covers_first_13_bytes():
    main = b.main_header(embedded=b.comment_block(b'hello'))
    assert struct.unpack_from('<H', main, 3)[0] & b.MAIN_EMBEDDED_COMMENT
    assert struct.unpack_from('<H', main, 5)[0] == len(main) == 13 + 13 + 5
    assert struct.unpack_from('<H', main)[0] == b.header_check(main, 13)
    inner = main[13:]
    assert inner[2] == b.COMMENT and struct.unpack_from('<H', inner)[0] == b.header_check(inner, 13)
