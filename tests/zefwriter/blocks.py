"""Byte-level constructors for Zef archive blocks.

Every function here returns the bytes of one header (or one whole block) and takes every field
as an argument, so that tests can build sound blocks and, just as easily, damaged ones: a wrong
check value, a HeaderSize that lies, fields cut off, bytes left over after the last field.
"""
import struct
import zlib

SIGNATURE = b'Zef!\x1a\x07\x00'

# Block types.
MAIN = 0x73
ENTRY = 0x74
COMMENT = 0x75
MARK76 = 0x76
MARK79 = 0x79
SERVICE = 0x7A
END = 0x7B

# Flag of the types whose data area is announced by a 32-bit size at offset 7.
HAS_DATA_SIZE = 0x8000

# Main block flags.
MAIN_EMBEDDED_COMMENT = 0x0002
MAIN_SOLID = 0x0008
MAIN_NEW_VOLUME_NAMING = 0x0010
MAIN_ENCRYPTED_HEADERS = 0x0080

# Entry and service flags.
CONTINUED_FROM_PREVIOUS = 0x0001
CONTINUES_IN_NEXT = 0x0002
ENCRYPTED = 0x0004
PARTIAL_HEADER_CRC = 0x0008
SOLID = 0x0010
DIRECTORY = 0x00E0
HAS_HIGH_SIZES = 0x0100
HAS_WIDE_NAME = 0x0200
HAS_SALT = 0x0400
HAS_VERSION_SUFFIX = 0x0800
HAS_EXTENDED_TIMES = 0x1000

# End block flags.
END_MORE_VOLUMES = 0x0001
END_HAS_DATA_CRC = 0x0002
END_ZERO_TAIL = 0x0004
END_HAS_VOLUME_NUMBER = 0x0008

# Service sub-flag (the Attributes field of a service header).
WIDE_TEXT = 0x0001

METHOD_STORED = 0x30
HOST_WIN32 = 2
MAIN_HEADER_SIZE = 13
ENTRY_FIXED_SIZE = 32


def crc32(data):
    """The standard CRC-32 (complemented), as stored in DataCrc fields."""
    return zlib.crc32(data) & 0xFFFFFFFF


def header_check(header, end=None):
    """Check value over header[2:end] (the whole header when end is None)."""
    return crc32(header[2:end]) & 0xFFFF


def prefix(check, block_type, flags, header_size):
    return struct.pack('<HBHH', check, block_type, flags, header_size)


def finish(body, check=None, covered=None):
    """Writes the check value into body[0:2]; covered limits the checked range (exclusive end)."""
    if check is None:
        check = header_check(body, covered)
    return struct.pack('<H', check) + body[2:]


def _sized(block_type, flags, rest, header_size):
    """Prefix (with a zero check) and rest, HeaderSize taken from the real length unless given."""
    size = 7 + len(rest) if header_size is None else header_size
    return prefix(0, block_type, flags, size) + rest


def main_header(flags=0, reserved16=0, reserved32=0, embedded=b'', check=None, header_size=None):
    """The main header; embedded is a whole comment block stored inside it (old style comment)."""
    if embedded:
        flags |= MAIN_EMBEDDED_COMMENT
    body = _sized(MAIN, flags, struct.pack('<HI', reserved16, reserved32) + embedded, header_size)
    covered = MAIN_HEADER_SIZE if flags & MAIN_EMBEDDED_COMMENT else None
    return finish(body, check, covered)


def comment_block(text, flags=0, check=None, header_size=None):
    """A comment block whose text is held inside its header.

    Only the first 13 bytes of such a block are ever read; after the prefix they hold the text's
    length, a version, a method and the low half of the text's CRC, and the text follows.
    """
    meta = struct.pack('<HBBH', len(text), 20, METHOD_STORED, crc32(text) & 0xFFFF)
    body = _sized(COMMENT, flags, meta + text, header_size)
    return finish(body, check, MAIN_HEADER_SIZE)


def end_header(flags=0, archive_crc=None, volume_number=None, trailing=b'', check=None,
               header_size=None):
    """The end block. The optional fields are written when given and flagged automatically."""
    rest = b''
    if archive_crc is not None:
        flags |= END_HAS_DATA_CRC
        rest += struct.pack('<I', archive_crc)
    if volume_number is not None:
        flags |= END_HAS_VOLUME_NUMBER
        rest += struct.pack('<H', volume_number)
    return finish(_sized(END, flags, rest + trailing, header_size), check)


def raw_block(block_type, flags=0, body=b'', data=b'', data_size=None, check=None,
              header_size=None):
    """Any other block (marks, comment blocks, unknown types) with an optional data area.

    With HasDataSize in flags the 32-bit data size is written at offset 7 (len(data) unless
    data_size says otherwise); body follows it. The whole header is covered by the check.
    """
    rest = body
    if flags & HAS_DATA_SIZE:
        size = len(data) if data_size is None else data_size
        rest = struct.pack('<I', size) + body
    return finish(_sized(block_type, flags, rest, header_size), check) + data


class ExtendedTime:
    """One of the four times of the extended-time field.

    dos: the DOS date and time (ignored for the modification time, which uses DosTime);
    remainder: the 100 ns units after the second (a 24-bit count of which the top `precision`
    bytes are stored); plus_second: the stored second is one more than the DOS time says.
    """

    def __init__(self, dos=0, remainder=0, precision=3, plus_second=False):
        if not 0 <= precision <= 3:
            raise ValueError('precision is 0 to 3 bytes')
        self.dos = dos
        self.remainder = remainder
        self.precision = precision
        self.plus_second = plus_second

    def group(self):
        return 8 | (4 if self.plus_second else 0) | self.precision

    def stored_remainder(self):
        """The bytes written for the remainder: its top `precision` bytes of three."""
        n = self.precision
        return bytes((self.remainder >> (8 * (3 - n + j))) & 0xFF for j in range(n))


def extended_times(mtime=None, ctime=None, atime=None, arctime=None):
    """The extended-time field: a 16-bit flag word, then per present time its data."""
    flags = 0
    out = b''
    for i, t in enumerate((mtime, ctime, atime, arctime)):
        if t is None:
            continue
        flags |= t.group() << (12 - 4 * i)
        if i > 0:
            out += struct.pack('<I', t.dos)
        out += t.stored_remainder()
    return struct.pack('<H', flags) + out


def entry_header(name, *, block_type=ENTRY, flags=0, packed_size=0, unpacked_size=0,
                 host=HOST_WIN32, data_crc=0, dos_time=0, version=20, method=METHOD_STORED,
                 attributes=0x20, own_data=b'', salt=None, times=None, trailing=b'',
                 name_length=None, high_sizes=None, check=None, header_size=None):
    """An entry (or, with block_type=SERVICE, a service) header.

    name: the whole name field (narrow name, NUL and encoded wide name already joined).
    Sizes are 64-bit; HasHighSizes is set when either does not fit in 32 bits or when
    high_sizes is True (high_sizes=False forbids it). salt and times (the bytes of
    extended_times) set their flags. The check covers the whole header, or with
    PartialHeaderCrc everything but `trailing`, unless check gives the value.
    """
    large = packed_size >> 32 or unpacked_size >> 32
    if high_sizes is None:
        high_sizes = bool(large)
    if high_sizes:
        flags |= HAS_HIGH_SIZES
    elif large:
        raise ValueError('sizes above 32 bits need the high words')
    if salt is not None:
        flags |= HAS_SALT
    if times is not None:
        flags |= HAS_EXTENDED_TIMES
    fixed = struct.pack('<IIBIIBBHI', packed_size & 0xFFFFFFFF, unpacked_size & 0xFFFFFFFF, host,
                        data_crc, dos_time, version, method,
                        len(name) if name_length is None else name_length, attributes)
    rest = fixed
    if high_sizes:
        rest += struct.pack('<II', packed_size >> 32, unpacked_size >> 32)
    rest += name + own_data
    if salt is not None:
        if len(salt) != 8:
            raise ValueError('a salt is 8 bytes')
        rest += salt
    if times is not None:
        rest += times
    body = _sized(block_type, flags, rest + trailing, header_size)
    covered = None
    if flags & PARTIAL_HEADER_CRC:
        covered = 7 + len(rest)
    return finish(body, check, covered)


def dos_time(year, month, day, hour=0, minute=0, second=0):
    """DOS date and time of a local time (two-second resolution, odd seconds round down)."""
    return ((second >> 1) | minute << 5 | hour << 11 | day << 16 | month << 21
            | (year - 1980) << 25)
