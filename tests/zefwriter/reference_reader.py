"""A plain reader of Zef archives, used to check what the writer produces.

It walks the blocks as the format defines them, verifies every check value, decrypts encrypted
headers with an independent AES (python3-cryptography) and decodes wide names, without sharing
any code with the writer apart from the key derivation.
"""
import struct
import zlib
from dataclasses import dataclass, field

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SIGNATURE = b'Zef!\x1a\x07\x00'
SEARCH_LIMIT = 0x80000 - 16


def aes_cbc_decrypt(key, iv, data):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def derive(password, salt):
    from . import crypto
    return crypto.derive_key(password, salt)


def check16(data):
    return (zlib.crc32(data) & 0xFFFFFFFF) & 0xFFFF


def decode_wide_name(narrow_field, encoded, capacity=1024):
    """The decoder of the encoded wide name, returning (text, codes used)."""
    n = narrow_field + b'\0'
    m = len(encoded)
    if m < 1:
        return '', []
    high = encoded[0]
    i, out, codes = 1, [], []
    flag, left = 0, 0
    while i < m and len(out) < capacity:
        if left == 0:
            flag, left = encoded[i], 8
            i += 1
        code = flag >> 6
        codes.append(code)
        if code == 0:
            out.append(encoded[i])
            i += 1
        elif code == 1:
            out.append(high << 8 | encoded[i])
            i += 1
        elif code == 2:
            out.append(encoded[i] | encoded[i + 1] << 8)
            i += 2
        else:
            length = encoded[i]
            i += 1
            if length & 0x80:
                shift = encoded[i]
                i += 1
                for _ in range((length & 0x7F) + 2):
                    if len(out) >= capacity:
                        break
                    j = len(out)
                    out.append(((n[j] + shift) & 0xFF) | high << 8)
            else:
                for _ in range(length + 2):
                    if len(out) >= capacity:
                        break
                    out.append(n[len(out)])
        flag = (flag << 2) & 0xFF
        left -= 2
    out = out[:capacity - 1]
    if 0 in out:
        out = out[:out.index(0)]
    return bytes(b for u in out for b in (u & 0xFF, u >> 8)).decode('utf-16-le'), codes


@dataclass
class Block:
    start: int
    type: int
    flags: int
    header: bytes            # decrypted header bytes, HeaderSize long
    check_ok: bool
    data: bytes = b''
    fields: dict = field(default_factory=dict)
    salt: bytes = None       # the salt in front of an encrypted header
    stored_header: bytes = b''


class ArchiveError(Exception):
    pass


def find_marker(data):
    if data[:7] == SIGNATURE:
        return 0
    at = data.find(SIGNATURE, 7, 7 + SEARCH_LIMIT)
    if at < 0:
        raise ArchiveError('no signature')
    return at


def _times(header, pos, dos_time):
    (tflags,) = struct.unpack_from('<H', header, pos)
    pos += 2
    times = []
    for i in range(4):
        group = (tflags >> (12 - 4 * i)) & 15
        if not group & 8:
            times.append(None)
            continue
        dos = dos_time
        if i > 0:
            (dos,) = struct.unpack_from('<I', header, pos)
            pos += 4
        n = group & 3
        remainder = 0
        for j in range(n):
            remainder |= header[pos + j] << (8 * (3 - n + j))
        pos += n
        times.append(dict(dos=dos, remainder=remainder, plus_second=bool(group & 4)))
    return times, pos


def _entry_fields(header, block_type):
    f = {}
    (f['packed_size'], f['unpacked_size'], f['host'], f['data_crc'], f['dos_time'], f['version'],
     f['method'], f['name_length'], f['attributes']) = struct.unpack_from('<IIBIIBBHI', header, 7)
    flags = struct.unpack_from('<H', header, 3)[0]
    pos = 32
    high_p = high_u = 0
    if flags & 0x0100:
        high_p, high_u = struct.unpack_from('<II', header, pos)
        pos += 8
    f['full_packed_size'] = high_p << 32 | f['packed_size']
    f['full_unpacked_size'] = high_u << 32 | f['unpacked_size']
    name_field = header[pos:pos + f['name_length']]
    pos += f['name_length']
    f['name_field'] = name_field
    f['name'] = name_field.split(b'\0')[0]
    f['wide_name'] = None
    if block_type == 0x74 and flags & 0x0200 and b'\0' in name_field:
        narrow = f['name']
        f['wide_name'], f['wide_codes'] = decode_wide_name(name_field,
                                                           name_field[len(narrow) + 1:])
    if block_type == 0x7A:
        own = len(header) - 32 - f['name_length'] - (8 if flags & 0x0400 else 0)
        f['own_data'] = header[pos:pos + own] if own > 0 else b''
        pos += max(own, 0)
    if flags & 0x0400:
        f['salt'] = header[pos:pos + 8]
        pos += 8
    if flags & 0x1000:
        f['times'], pos = _times(header, pos, f['dos_time'])
    f['end_of_fields'] = pos
    return f


def read_blocks(data, password=None):
    """Every block of the (first) archive in data, in order, as Block records."""
    marker = find_marker(data)
    pos = marker + 7
    check, btype, flags, size = struct.unpack_from('<HBHH', data, pos)
    if btype != 0x73:
        raise ArchiveError('no main header')
    covered = 13 if flags & 0x0002 else size
    main = data[pos:pos + size]
    blocks = [Block(pos, btype, flags, main, check == check16(main[2:covered]))]
    encrypted = bool(flags & 0x0080)
    pos += size
    while pos < len(data):
        start = pos
        salt = None
        if encrypted:
            salt = data[pos:pos + 8]
            pos += 8
            key, iv = derive(password, salt)
            first = aes_cbc_decrypt(key, iv, data[pos:pos + 16])
            size = struct.unpack_from('<H', first, 5)[0]
            padded = -(-size // 16) * 16
            stored = data[pos:pos + padded]
            header = aes_cbc_decrypt(key, iv, stored)[:size]
            pos += padded
        else:
            size = struct.unpack_from('<H', data, pos + 5)[0]
            header = stored = data[pos:pos + size]
            pos += size
        check, btype, flags = struct.unpack_from('<HBH', header)
        if size < 7:
            raise ArchiveError('header size below 7')
        fields = {}
        data_size = 0
        covered = size
        if btype in (0x74, 0x7A):
            fields = _entry_fields(header, btype)
            data_size = fields['full_packed_size']
            if flags & 0x0008:
                covered = fields['end_of_fields']
        elif btype == 0x7B:
            pos_field = 7
            if flags & 0x0002:
                fields['archive_crc'] = struct.unpack_from('<I', header, pos_field)[0]
                pos_field += 4
            if flags & 0x0008:
                fields['volume_number'] = struct.unpack_from('<H', header, pos_field)[0]
        elif btype != 0x73 and flags & 0x8000:
            data_size = struct.unpack_from('<I', header, 7)[0]
        if btype == 0x75:
            covered = 13
        ok = check == check16(header[2:covered])
        if encrypted:
            # every encrypted header is also tested over its whole length
            ok = ok and check == check16(header[2:])
        block = Block(start, btype, flags, header, ok, data[pos:pos + data_size], fields, salt,
                      stored)
        blocks.append(block)
        pos += data_size
        if btype == 0x7B:
            break
    return blocks


def entries(data, password=None):
    return [blk for blk in read_blocks(data, password) if blk.type == 0x74]
