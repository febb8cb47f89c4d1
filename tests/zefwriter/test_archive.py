"""Whole archives from the builder, read back with the reference reader."""
import struct
import zlib

import pytest

from zefwriter import Archive, ExtendedTime, blocks as b, dos_time
from zefwriter.archive import derive
from zefwriter.reference_reader import ArchiveError, aes_cbc_decrypt, entries, read_blocks

PASSWORD = 'secret'


def by_type(blocks, block_type):
    return [blk for blk in blocks if blk.type == block_type]


def test_files_and_folders_read_back_with_their_fields():
    data = (Archive()
            .file('docs/readme.txt', b'Read me first.\r\n', mtime=(2024, 5, 17, 10, 30, 12),
                  attrs=0x21)
            .folder('docs', mtime=(2023, 1, 2, 3, 4, 6))
            .file('empty.txt', b'')
            .file('unix.sh', b'#!/bin/sh\n', host=3, attrs=0o100755 << 16)
            .build())
    blocks = read_blocks(data)
    assert all(blk.check_ok for blk in blocks)
    assert [blk.type for blk in blocks] == [b.MAIN, b.ENTRY, b.ENTRY, b.ENTRY, b.ENTRY, b.END]
    readme, folder, empty, unix = entries(data)
    assert readme.fields['name'] == b'docs/readme.txt'
    assert readme.data == b'Read me first.\r\n'
    assert readme.fields['data_crc'] == zlib.crc32(b'Read me first.\r\n')
    assert readme.fields['dos_time'] == dos_time(2024, 5, 17, 10, 30, 12)
    assert readme.fields['attributes'] == 0x21
    assert readme.flags & b.DIRECTORY == 0
    assert folder.flags & b.DIRECTORY == b.DIRECTORY
    assert folder.fields['attributes'] == 0x10 and folder.data == b''
    assert empty.fields['data_crc'] == 0 and empty.fields['unpacked_size'] == 0
    assert unix.fields['host'] == 3
    assert data.endswith(b.end_header())


@pytest.mark.parametrize('name, kwargs, narrow, wide, simple', [
    ('\u041e\u0442\u0447\u0435\u0442.txt', {}, b'?????.txt', '\u041e\u0442\u0447\u0435\u0442.txt', False),
    ('plain.txt', dict(wide=True), b'plain.txt', 'plain.txt', False),
    ('plain.txt', dict(wide='\u00e9t\u00e9.txt'), b'plain.txt', '\u00e9t\u00e9.txt', False),
    ('\u6587.txt', dict(simple_wide=True), b'?.txt', '\u6587.txt', True),
])
def test_wide_names_ride_after_the_narrow_name(name, kwargs, narrow, wide, simple):
    (entry,) = entries(Archive().file(name, b'x', **kwargs).build())
    assert entry.flags & b.HAS_WIDE_NAME
    assert entry.fields['name'] == narrow
    assert entry.fields['wide_name'] == wide
    assert (set(entry.fields['wide_codes']) == {2}) == simple


def test_comment_goes_first_unless_placed():
    data = (Archive().file('a.txt', b'a').comment('Title=Demo\r\n')
            .comment('late', in_place=True).build())
    blocks = read_blocks(data)
    assert [(blk.type, blk.fields.get('name')) for blk in blocks[1:-1]] == [
        (b.SERVICE, b'CMT'), (b.ENTRY, b'a.txt'), (b.SERVICE, b'CMT')]
    assert blocks[1].data == b'Title=Demo\r\n' and blocks[3].data == b'late'
    assert blocks[1].fields['data_crc'] == b.crc32(b'Title=Demo\r\n')


def test_wide_comment_and_embedded_comment():
    wide = read_blocks(Archive().comment('\u00e9\u20ac', wide=True).build())[1]
    assert wide.fields['attributes'] & b.WIDE_TEXT
    assert wide.data == '\u00e9\u20ac'.encode('utf-16-le')

    main = read_blocks(Archive().comment('old', embedded=True).file('a', b'1').build())[0]
    assert main.flags & b.MAIN_EMBEDDED_COMMENT and main.check_ok
    assert main.header[13 + 2] == b.COMMENT and main.header.endswith(b'old')


def test_security_and_stream_blocks_follow_their_entry():
    data = (Archive().file('a.txt', b'main').acl(b'\x01\x00\x04\x80' + bytes(16))
            .stream(':Zone.Identifier:$DATA', b'[ZoneTransfer]\r\n').build())
    _, entry, acl, stm, _ = read_blocks(data)
    assert acl.fields['name'] == b'ACL' and acl.data.startswith(b'\x01\x00\x04\x80')
    assert stm.fields['name'] == b'STM'
    assert stm.fields['own_data'].decode('utf-16-le') == ':Zone.Identifier:$DATA'
    assert stm.data == b'[ZoneTransfer]\r\n' and stm.check_ok


def test_marks_and_unknown_blocks_are_passed_over_with_their_data():
    data = (Archive().mark(b.MARK76).mark(b.MARK79, data=b'abc')
            .other(0x77, data=bytes(10)).other(0x78, body=b'xyz')
            .file('after.txt', b'!').build())
    blocks = read_blocks(data)
    assert [blk.type for blk in blocks] == [b.MAIN, 0x76, 0x79, 0x77, 0x78, b.ENTRY, b.END]
    assert blocks[2].data == b'abc' and blocks[3].data == bytes(10)
    assert blocks[3].flags & b.HAS_DATA_SIZE and len(blocks[3].header) == 11
    assert not blocks[4].flags & b.HAS_DATA_SIZE
    assert blocks[5].data == b'!'


def test_compressed_entry_takes_callers_packed_bytes():
    (entry,) = entries(Archive().file('c.bin', b'unpacked text', packed=b'\x11\x22\x33').build())
    assert entry.data == b'\x11\x22\x33'
    assert (entry.fields['version'], entry.fields['method']) == (29, 0x33)
    assert entry.fields['unpacked_size'] == 13
    assert entry.fields['data_crc'] == b.crc32(b'unpacked text')


@pytest.mark.parametrize('salt', [b'ABCDEFGH', None])
def test_encrypted_entry_data_is_padded_and_decrypts(salt):
    content = b'seventeen bytes!!'
    arc = Archive(password=PASSWORD).file('s.txt', content, encrypt=True, salt=salt)
    (entry,) = entries(arc.build())
    assert entry.flags & b.ENCRYPTED
    assert bool(entry.flags & b.HAS_SALT) == (salt is not None)
    assert entry.fields.get('salt') == salt
    assert entry.fields['version'] == 29
    assert entry.fields['packed_size'] == 32 and entry.fields['unpacked_size'] == 17
    key, iv = derive(PASSWORD, salt)
    assert aes_cbc_decrypt(key, iv, entry.data)[:17] == content


def test_encrypted_headers_one_salt_and_chain_per_header():
    salts = [bytes([k]) * 8 for k in range(1, 10)]
    arc = Archive(password=PASSWORD, encrypted_headers=True, header_salt=lambda k: salts[k])
    arc.comment('Title=x').file('a' * 13, bytes(100)).folder('d').mark(b.MARK76)
    data = arc.build()
    blocks = read_blocks(data, PASSWORD)
    assert all(blk.check_ok for blk in blocks)
    assert [blk.salt for blk in blocks[1:]] == salts[:len(blocks) - 1]
    entry = blocks[2]
    assert len(entry.header) == 45
    assert blocks[3].start - entry.start == 8 + 48 + 100
    # every stored header is whole AES blocks, and nothing of it is in the clear
    for blk in blocks[1:]:
        assert len(blk.stored_header) % 16 == 0
        assert blk.header[2:7] not in blk.stored_header
    assert b'aaaaaaaaaaaaa' not in data


def test_wrong_password_fails_every_encrypted_header_check():
    data = Archive(password=PASSWORD, encrypted_headers=True).file('a.txt', b'1').build()

    assert read_blocks(data, PASSWORD)[1].check_ok
    # A wrong key reads a garbage header: a size past the data (the cipher refuses a part
    # block), one below 7, fields cut short, or a failed check.
    try:
        wrong_ok = read_blocks(data, 'Secret')[1].check_ok
    except (ValueError, ArchiveError, struct.error):
        wrong_ok = False
    assert not wrong_ok


def test_zero_tail_end_block():
    arc = (Archive(password=PASSWORD, encrypted_headers=True).file('a.txt', b'1')
           .end(archive_crc=0x12345678, volume_number=0, trailing=bytes(5), zero_stored_tail=True))
    data = arc.build()
    assert data.endswith(bytes(7))
    end = read_blocks(data, PASSWORD)[-1]
    assert end.type == b.END and not end.check_ok
    end_start = end.start
    assert len(data) - end_start == 8 + 32          # a 7+4+2+5 = 18-byte header spans two blocks
    key, iv = derive(PASSWORD, data[end_start:end_start + 8])
    header = aes_cbc_decrypt(key, iv, data[end_start + 8:])
    # the first block decrypts; the zeroed tail spoils the second one and with it the check
    assert header[2] == b.END and struct.unpack_from('<H', header, 3)[0] & b.END_ZERO_TAIL


def test_partial_check_with_trailing_bytes():
    times = dict(mtime=ExtendedTime(remainder=0x000102))
    plain = Archive().file('p.txt', b'1', flags=b.PARTIAL_HEADER_CRC, times=times,
                           trailing=b'\x01\x02\x03').build()
    (entry,) = entries(plain)
    assert entry.check_ok
    assert entry.header.endswith(b'\x01\x02\x03')
    assert b.header_check(entry.header) != struct.unpack_from('<H', entry.header)[0]
    encrypted = Archive(password=PASSWORD, encrypted_headers=True).file(
        'p.txt', b'1', flags=b.PARTIAL_HEADER_CRC, trailing=b'\x01\x02\x03').build()
    assert not entries(encrypted, PASSWORD)[0].check_ok


def test_extended_times_read_back():
    times = dict(mtime=ExtendedTime(remainder=1234567, plus_second=True),
                 ctime=ExtendedTime(dos=dos_time(2020, 2, 29, 23, 59, 58), remainder=0x0A0000,
                                    precision=1),
                 arctime=ExtendedTime(dos=dos_time(2021, 1, 1), precision=0))
    (entry,) = entries(Archive().file('t', b'', mtime=(2022, 3, 4, 5, 6, 8), times=times).build())
    mtime, ctime, atime, arctime = entry.fields['times']
    assert mtime == dict(dos=dos_time(2022, 3, 4, 5, 6, 8), remainder=1234567 & 0xFFFFFF,
                         plus_second=True)
    assert ctime == dict(dos=dos_time(2020, 2, 29, 23, 59, 58), remainder=0x0A0000,
                         plus_second=False)
    assert atime is None
    assert arctime['remainder'] == 0


def test_solid_flags_and_header_overrides():
    data = (Archive(solid=True)
            .file('a', b'1').file('b', b'2', solid=True)
            .file('c', b'3', check=0x1234)
            .file('huge', b'', unpacked_size=0xFFFFFFFF)
            .file('big', b'', packed_size=1 << 63, high_sizes=True)
            .build())
    blocks = read_blocks(data)     # the read stops at the huge entry's data
    assert blocks[0].flags & b.MAIN_SOLID
    a, bb, c, huge, big = blocks[1:]
    assert not a.flags & b.SOLID and bb.flags & b.SOLID
    assert not c.check_ok and a.check_ok
    assert huge.fields['unpacked_size'] == 0xFFFFFFFF and not huge.flags & b.HAS_HIGH_SIZES
    assert big.fields['full_packed_size'] == 1 << 63


def test_raw_bytes_and_prebuilt_blocks_go_in_unchanged():
    damaged = b.entry_header(b'x', header_size=5)
    data = Archive().raw(b'JUNK').block(damaged).end(False).build()
    assert data.endswith(b'JUNK' + damaged)
