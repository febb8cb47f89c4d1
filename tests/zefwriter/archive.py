"""A small builder of whole Zef archives (and multi-volume sets) for tests.

    Archive().file('a.txt', b'data', mtime=(2024, 5, 17, 10, 30, 0)).folder('dir') \\
             .comment('Title=Demo').build()

Every method appends one block (or, for a split entry, one block per volume) and returns the
builder. Keyword arguments expose every header field, so a test can also build the damaged or
unusual headers it needs; `block` and `raw` take bytes made with the constructors of `blocks`.
"""
import datetime
import functools
import itertools

from . import blocks as b
from . import wide_names

DEFAULT_MTIME = (2021, 6, 15, 12, 30, 10)
DEFAULT_HEADER_SALT = bytes.fromhex('1122334455667788')
DEFAULT_DATA_SALT = bytes.fromhex('8877665544332211')
PADDING_BYTE = 0xA5
_DEFAULT = object()


@functools.lru_cache(maxsize=64)
def derive(password, salt):
    """(key, iv) for a password and a salt (or None); derivations are slow, so they are kept."""
    from . import crypto
    return crypto.derive_key(password, salt)


def pad16(data, fill=0):
    return data + bytes([fill]) * (-len(data) % 16)


def to_dos_time(mtime):
    """A DOS date and time from an int (taken as is), a datetime or a (y, m, d, h, mi, s) tuple."""
    if isinstance(mtime, int):
        return mtime
    if isinstance(mtime, datetime.datetime):
        mtime = (mtime.year, mtime.month, mtime.day, mtime.hour, mtime.minute, mtime.second)
    return b.dos_time(*mtime)


def narrow_name(name):
    """The stored narrow form of a name: bytes as given, text in the OEM code page."""
    if isinstance(name, bytes):
        return name
    return name.encode('cp437', errors='replace')


def _needs_wide(name):
    if isinstance(name, bytes):
        return False
    try:
        name.encode('cp437')
        return False
    except UnicodeEncodeError:
        return True


def _times_field(times):
    if times is None or isinstance(times, bytes):
        return times
    return b.extended_times(**times)


class _Block:
    """One block: its plain header and its data area (already encrypted when the entry is)."""

    def __init__(self, header, data=b'', zero_stored_tail=False):
        self.header = header
        self.data = data
        self.zero_stored_tail = zero_stored_tail


class _Raw:
    def __init__(self, data):
        self.data = data


class _VolumeBreak:
    def __init__(self, end_block):
        self.end_block = end_block


class Archive:
    """Builder of one archive, or of a multi-volume set when volume breaks are placed."""

    def __init__(self, *, solid=False, new_volume_naming=False, password=None,
                 encrypted_headers=False, header_salt=DEFAULT_HEADER_SALT,
                 data_salt=DEFAULT_DATA_SALT, main_flags=0, reserved16=0, reserved32=0,
                 main_check=None, number_volumes=False):
        """password: used for encrypted headers and for entries made with encrypt=True.
        header_salt: the salt in front of every encrypted header (one derivation for all), or
        a callable(index) giving the salt of the index-th encrypted header of a volume.
        number_volumes: every end block carries the number of its volume, the first one 0.
        """
        flags = main_flags
        if solid:
            flags |= b.MAIN_SOLID
        if new_volume_naming:
            flags |= b.MAIN_NEW_VOLUME_NAMING
        if encrypted_headers:
            if not password:
                raise ValueError('encrypted headers need a password')
            flags |= b.MAIN_ENCRYPTED_HEADERS
        self.main_flags = flags
        self.reserved = (reserved16, reserved32)
        self.main_check = main_check
        self.embedded = b''
        self.password = password
        self.header_salt = header_salt
        self.data_salt = data_salt
        self.number_volumes = number_volumes
        self._front = []
        self._items = []
        self._end = dict(flags=0)

    # Entries ---------------------------------------------------------------------------------

    def file(self, name, data=b'', *, mtime=DEFAULT_MTIME, attrs=0x20, host=b.HOST_WIN32,
             wide=None, simple_wide=False, name_field=None, packed=None, method=None,
             version=None, encrypt=False, password=None, salt=_DEFAULT, solid=False, times=None,
             flags=0, split=None, **fields):
        """A file entry holding `data`.

        wide: None adds the wide name when the name has characters outside the OEM code page,
        True always, False never; a string is stored as the wide name. simple_wide: encode it
        with code 2 only. packed: the compressed bytes of data (method 0x33 and version 29 by
        default; the caller's encoder made them). encrypt: the packed bytes are encrypted with
        the archive's password (or `password`) and `salt` (None: derived without a salt).
        split: packed byte counts of the leading parts of an entry that spans volumes;
        part_crcs: the DataCrc values of those leading parts (None: the CRC of the part).
        Further keyword arguments go to `blocks.entry_header` (check, header_size, trailing,
        packed_size, unpacked_size, data_crc, high_sizes, name_length, ...).
        """
        if name_field is None:
            narrow = narrow_name(name)
            if wide is None:
                wide = _needs_wide(name)
            if wide is True:
                wide = name
            if wide:
                name_field = wide_names.name_field(narrow, wide, simple_wide)
                flags |= b.HAS_WIDE_NAME
            else:
                name_field = narrow
        if solid:
            flags |= b.SOLID
        body, flags, fields = self._payload(data, packed, method, version, encrypt, password,
                                            salt, flags, fields)
        return self._data_block(b.ENTRY, name_field, body, split, flags=flags,
                                dos_time=to_dos_time(mtime), attributes=attrs, host=host,
                                times=_times_field(times), **fields)

    def folder(self, name, *, mtime=DEFAULT_MTIME, attrs=0x10, flags=0, **kw):
        """A folder entry (all three directory bits set)."""
        return self.file(name, b'', mtime=mtime, attrs=attrs, flags=flags | b.DIRECTORY, **kw)

    # Service blocks --------------------------------------------------------------------------

    def service(self, name, data=b'', *, own_data=b'', sub_flags=0, packed=None, method=None,
                version=None, encrypt=False, password=None, salt=_DEFAULT, flags=0, times=None,
                split=None, mtime=0, **fields):
        """A service block named `name` (ASCII) with its data stored (or `packed`).

        The payload arguments are those of `file`; sub_flags fill the Attributes field.
        """
        body, flags, fields = self._payload(data, packed, method, version, encrypt, password,
                                            salt, flags, fields)
        name_bytes = name if isinstance(name, bytes) else name.encode('ascii')
        return self._data_block(b.SERVICE, name_bytes, body, split, flags=flags,
                                attributes=sub_flags, own_data=own_data,
                                times=_times_field(times), dos_time=to_dos_time(mtime),
                                **fields)

    def _payload(self, data, packed, method, version, encrypt, password, salt, flags, fields):
        """The data area and the header fields that follow from how the data is stored."""
        stored = packed is None
        body = data if stored else packed
        if method is None:
            method = b.METHOD_STORED if stored else 0x33
        if version is None:
            version = 29 if (encrypt or not stored) else 20
        if encrypt:
            password = password or self.password
            if not password:
                raise ValueError('encrypted data needs a password')
            if salt is _DEFAULT:
                salt = self.data_salt
            body = encrypt_data(password, salt, body)
            flags |= b.ENCRYPTED
        elif salt is _DEFAULT:
            salt = None
        fields = dict(fields, method=method, version=version, salt=salt)
        fields.setdefault('data_crc', b.crc32(data))
        fields.setdefault('unpacked_size', len(data))
        return body, flags, fields

    def comment(self, text, *, wide=False, in_place=False, embedded=False, **kw):
        """The archive comment as a "CMT" service block.

        It goes right after the main header (where the reader looks for it) unless in_place
        puts it at this point of the sequence. wide stores UTF-16LE text. embedded stores the
        text as an old comment block inside the main header instead.
        """
        if embedded:
            self.embedded = b.comment_block(_text_bytes(text, 'cp437'))
            return self
        if wide:
            data = text.encode('utf-16-le')
            kw['sub_flags'] = kw.get('sub_flags', 0) | b.WIDE_TEXT
        else:
            data = _text_bytes(text, 'cp1252')
        if in_place:
            return self.service('CMT', data, **kw)
        items, self._items = self._items, []
        self.service('CMT', data, **kw)
        self._front += self._items
        self._items = items
        return self

    def acl(self, descriptor, **kw):
        """An NT security descriptor for the entry just before it."""
        return self.service('ACL', descriptor, **kw)

    def stream(self, stream_name, data, **kw):
        """An alternate data stream of the entry just before it; its name is UTF-16LE own data."""
        return self.service('STM', data, own_data=stream_name.encode('utf-16-le'), **kw)

    # Other blocks ----------------------------------------------------------------------------

    def other(self, block_type, *, flags=0, body=b'', data=b'', data_size=None, **kw):
        """A mark (0x76, 0x79), comment block or unknown type, its data area after the header."""
        if data and not flags & b.HAS_DATA_SIZE and data_size is None:
            flags |= b.HAS_DATA_SIZE
        header = b.raw_block(block_type, flags, body, b'',
                             data_size=len(data) if data_size is None else data_size, **kw)
        return self.block(header, data)

    def mark(self, block_type=b.MARK76, **kw):
        return self.other(block_type, **kw)

    def block(self, header, data=b''):
        """A prebuilt header and its data area (the header is encrypted like any other)."""
        self._items.append(_Block(header, data))
        return self

    def raw(self, data):
        """Bytes written verbatim at this point (never encrypted)."""
        self._items.append(_Raw(data))
        return self

    def end(self, present=True, *, flags=0, archive_crc=None, volume_number=None, trailing=b'',
            zero_stored_tail=False, check=None, header_size=None):
        """Shapes the final end block, or leaves it out (present=False).

        zero_stored_tail: with encrypted headers, sets ZeroTail and zeroes the last 7 stored
        bytes of the encrypted end header.
        """
        if not present:
            self._end = None
            return self
        if zero_stored_tail:
            flags |= b.END_ZERO_TAIL
        self._end = dict(flags=flags, archive_crc=archive_crc, volume_number=volume_number,
                         trailing=trailing, check=check, header_size=header_size,
                         zero_stored_tail=zero_stored_tail)
        return self

    def volume_break(self, end_block=True):
        """Ends the current volume here (with an end block announcing more volumes)."""
        self._items.append(_VolumeBreak(end_block))
        return self

    # Output ----------------------------------------------------------------------------------

    def build(self):
        """The archive as bytes; a set with volume breaks must use build_volumes."""
        volumes = self.build_volumes()
        if len(volumes) != 1:
            raise ValueError('the archive spans volumes: use build_volumes()')
        return volumes[0]

    def build_volumes(self):
        """Each volume as bytes: signature, main header, its blocks, an end block."""
        volumes = []
        current = self._start_volume()
        salt_index = itertools.count()
        for item in self._front + self._items:
            if isinstance(item, _VolumeBreak):
                if item.end_block:
                    end = _Block(b.end_header(flags=b.END_MORE_VOLUMES,
                                              volume_number=self._volume_number(len(volumes))))
                    current += self._emit(end, next(salt_index))
                volumes.append(bytes(current))
                current = self._start_volume()
                salt_index = itertools.count()
            elif isinstance(item, _Raw):
                current += item.data
            else:
                current += self._emit(item, next(salt_index))
        if self._end is not None:
            end = dict(self._end)
            if end.get('volume_number') is None:
                end['volume_number'] = self._volume_number(len(volumes))
            zero_tail = end.pop('zero_stored_tail', False)
            current += self._emit(_Block(b.end_header(**end), zero_stored_tail=zero_tail),
                                  next(salt_index))
        volumes.append(bytes(current))
        return volumes

    def _volume_number(self, index):
        return index if self.number_volumes else None

    def _start_volume(self):
        r16, r32 = self.reserved
        main = b.main_header(self.main_flags, r16, r32, self.embedded, check=self.main_check)
        return bytearray(b.SIGNATURE + main)

    def _emit(self, block, index):
        if not self.main_flags & b.MAIN_ENCRYPTED_HEADERS:
            return block.header + block.data
        salt = self.header_salt(index) if callable(self.header_salt) else self.header_salt
        header = encrypt_header(self.password, salt, block.header)
        if block.zero_stored_tail:
            header = header[:-7] + bytes(7)
        return salt + header + block.data

    def _data_block(self, block_type, name_field, body, split, part_crcs=None, **fields):
        """Appends an entry or service block; with split, one part per volume."""
        if not split:
            fields.setdefault('packed_size', len(body))
            header = b.entry_header(name_field, block_type=block_type, **fields)
            self._items.append(_Block(header, body))
            return self
        bounds = list(itertools.accumulate(split))
        if bounds[-1] >= len(body):
            raise ValueError('split leaves nothing for the last part')
        starts = [0] + bounds
        ends = bounds + [len(body)]
        base_flags = fields.pop('flags')
        whole_crc = fields.pop('data_crc')
        for k, (lo, hi) in enumerate(zip(starts, ends)):
            part = body[lo:hi]
            flags = base_flags
            last = k == len(ends) - 1
            if k > 0:
                flags |= b.CONTINUED_FROM_PREVIOUS
                self.volume_break()
            if not last:
                flags |= b.CONTINUES_IN_NEXT
            crc = whole_crc
            if not last and fields.get('version', 20) >= 20:
                given = part_crcs[k] if part_crcs else None
                crc = b.crc32(part) if given is None else given
            header = b.entry_header(name_field, block_type=block_type, packed_size=len(part),
                                    flags=flags, data_crc=crc, **fields)
            self._items.append(_Block(header, part))
        return self


def _text_bytes(text, codec):
    return text if isinstance(text, bytes) else text.encode(codec)


def encrypt_data(password, salt, data):
    """Packed data of an encrypted entry: padded to 16 bytes and encrypted with its own chain."""
    from . import crypto
    key, iv = derive(password, salt)
    return crypto.aes_cbc_encrypt(key, iv, pad16(data))


def encrypt_header(password, salt, header):
    """An encrypted header: padded with filler bytes to 16 and encrypted, chain started afresh."""
    from . import crypto
    key, iv = derive(password, salt)
    return crypto.aes_cbc_encrypt(key, iv, pad16(header, PADDING_BYTE))
