"""The archive reader under Wine: recognition, every header it decodes, the failure table, a file cut
at every length and encrypted headers. Archives come from the test-side writer; archive_host.exe
reads them with ArchiveReader and prints what it read (see tests/hosts/archive_host.cpp)."""
import pytest

from zefwriter import Archive, ExtendedTime, blocks as b, dos_time, junk

PASSWORD = 'secret'

# Logged texts.
UNEXPECTED_END = 'error: Unexpected end of archive'
MAIN_CORRUPT = 'error: The archive header is corrupt'
UNKNOWN_FORMAT = 'error: The archive is either in unknown format or damaged'
WRONG_PASSWORD = 'CRC failed in the encrypted file %s (wrong password ?)'


def corrupt(name):
    return 'error: The file "%s" header is corrupt' % name


class Read:
    """What the host printed for one archive."""

    def __init__(self, lines):
        self.lines = lines
        self.errors = [line for line in lines if line.startswith('error: ')]
        self.headers = [_fields(line) for line in lines
                        if line.split(' ', 1)[0] in ('entry', 'service', 'end', 'block')]
        self.recognized = None
        for line in lines:
            if line.startswith('recognized'):
                self.recognized = _fields(line)
            elif line == 'not recognized':
                self.recognized = False
        tail = _fields('tail ' + next(line for line in lines if line.startswith('damaged=')))
        self.damaged = tail['damaged'] == '1'
        self.open = tail['open'] == '1'
        self.exit = int(lines[-1].split('=')[1])
        self.asked = lines.count('ask: password')

    def kinds(self):
        return [h['kind'] for h in self.headers]

    def names(self):
        return [h['name'] for h in self.headers if 'name' in h]


def _fields(line):
    kind, _, rest = line.partition(' ')
    out = {'kind': kind}
    for item in rest.split(' '):
        if '=' in item:
            key, value = item.split('=', 1)
            out[key] = value
    for key in ('name', 'own', 'salt'):
        if key in out:
            out[key] = b'' if out[key] == '-' else bytes.fromhex(out[key])
    if 'wide' in out:
        out['wide'] = '' if out['wide'] == '-' else bytes.fromhex(out['wide']).decode('utf-16-le')
    return out



def small_archive(name='a.txt', **kw):
    return Archive(**kw).file(name, b'hello').file('b.txt', b'world').build()


# Recognition -------------------------------------------------------------------------------------

@pytest.mark.parametrize('junk_length, found', [
    (0, True),
    (300 * 1024, True),
    (0x7FFF0, True),
    (0x7FFF1, False),
    (3, False),
    (7, True),
])
def test_signature_search(host, junk_length, found):
    result = host(junk(junk_length) + small_archive())
    if found:
        assert result.recognized['marker'] == str(junk_length)
        assert result.names() == [b'a.txt', b'b.txt']
        assert result.errors == [] and result.exit == 0
    else:
        assert result.recognized is False
        assert result.errors == [] and result.exit == 0


def test_first_of_two_signatures_wins(host):
    first = small_archive('first.txt')
    result = host(junk(100) + first + junk(50, seed=2) + small_archive('second.txt'))
    assert result.recognized['marker'] == '100'
    assert result.names() == [b'first.txt', b'b.txt']


def test_unrecognised_file_through_open_logs_unknown_format(host):
    result = host(junk(1000), '--open')
    assert result.recognized is False
    assert result.errors == [UNKNOWN_FORMAT]
    assert not result.open and result.exit == 0


def test_recognize_or_exit(host):
    assert host(small_archive(), '--or-exit').names() == [b'a.txt', b'b.txt']
    path = host.path / 'junk.zef'
    path.write_bytes(junk(1000))
    result = host.run('--or-exit', path.name)
    assert result.returncode == 2
    assert result.lines() == [UNKNOWN_FORMAT]


@pytest.mark.parametrize('data', [b'', b'Zef!', b.SIGNATURE, b.SIGNATURE + b.main_header()[:9]],
                         ids=['empty', 'short', 'signature only', 'main header cut'])
def test_file_without_a_readable_main_header_is_not_an_archive(host, data):
    result = host(data, '--open')
    assert result.recognized is False
    assert UNKNOWN_FORMAT in result.errors
    assert not result.open


@pytest.mark.parametrize('layout, has_comment', [
    ('after main', True),
    ('after an entry', False),
    ('embedded', True),
    ('none', False),
])
def test_comment_counts_only_right_after_the_main_header(host, layout, has_comment):
    archive = Archive()
    if layout == 'after main':
        archive.file('x.txt', b'x').comment('Title=T')
    elif layout == 'after an entry':
        archive.file('x.txt', b'x').comment('Title=T', in_place=True)
    elif layout == 'embedded':
        archive.comment('Title=T', embedded=True).file('x.txt', b'x')
    else:
        archive.file('x.txt', b'x')
    result = host(archive.build())
    assert result.recognized['comment'] == ('1' if has_comment else '0')
    # The scan leaves the reader at the first block after the main header.
    assert result.headers[0]['kind'] == ('service' if layout == 'after main' else 'entry')


# Headers as decoded ------------------------------------------------------------------------------

def test_entry_fields_times_sizes_salt_and_names(host):
    times = dict(mtime=ExtendedTime(remainder=0x123456, precision=3),
                 ctime=ExtendedTime(dos=dos_time(2020, 2, 29, 23, 59, 58), remainder=0xAB0000,
                                    precision=1, plus_second=True),
                 atime=ExtendedTime(dos=dos_time(2001, 1, 2, 3, 4, 6), precision=0))
    archive = (Archive()
               .file('t.txt', b'abc', mtime=(2024, 5, 17, 10, 30, 20), times=times,
                     salt=bytes(range(1, 9)))
               .file('big.bin', b'', unpacked_size=(5 << 32) | 7)
               .file('unknown.bin', b'', unpacked_size=0xFFFFFFFF)
               .file('Привет/мир.txt', b'w')
               .file('dir/Ωmega', b'w', wide='dir/Ωmega', simple_wide=True)
               .file('x', b'w', flags=b.HAS_WIDE_NAME, name_field=b'no-nul-at-all')
               .file('partial.txt', b'p', flags=b.PARTIAL_HEADER_CRC, trailing=b'\x01\x02\x03'))
    result = host(archive.build())
    assert result.errors == [] and result.exit == 0 and not result.damaged
    t, big, unknown, cyrillic, omega, no_nul, partial = result.headers[:7]

    assert t['mtime'] == '2024-05-17T10:30:20.1193046'  # 0x123456 units
    # One stored byte counts 65536 units; the stored second is one more than the DOS time's.
    assert t['ctime'] == '2020-02-29T23:59:59.%07d' % 0xAB0000
    assert t['atime'] == '2001-01-02T03:04:06.0000000'
    assert t['arctime'] == '-'
    assert t['salt'] == bytes(range(1, 9))

    assert int(big['unpacked']) == (5 << 32) | 7 and int(big['flags'], 16) & b.HAS_HIGH_SIZES
    assert int(unknown['unpacked']) == 0x7FFFFFFF00000000

    assert cyrillic['wide'] == 'Привет\\мир.txt'
    assert cyrillic['name'] == b'??????\\???.txt'
    assert omega['wide'] == 'dir\\Ωmega'
    # No NUL in the name field: no wide name, and the flag is cleared.
    assert no_nul['wide'] == '' and not int(no_nul['flags'], 16) & b.HAS_WIDE_NAME
    assert no_nul['name'] == b'no-nul-at-all'
    assert partial['name'] == b'partial.txt'


@pytest.mark.parametrize('host_system, version, attrs, flags, expected', [
    (2, 20, 0x21, 0, 0x21),            # Windows attributes kept
    (3, 20, 0x81A4, 0, 0x81A4),        # other hosts keep theirs until extraction maps them
    (5, 20, 0x41ED, b.DIRECTORY, 0x41ED),
    (6, 20, 0x81A4, 0, 0x20),          # from host 6 on they are replaced at once
    (7, 20, 0x41ED, b.DIRECTORY, 0x10),
    (0, 15, 0x10, 0, 0x10),            # an old folder without directory bits
])
def test_host_system_attributes(host, host_system, version, attrs, flags, expected):
    data = Archive().file('x', b'', host=host_system, version=version, attrs=attrs, flags=flags).build()
    entry = host(data).headers[0]
    assert int(entry['attr'], 16) == expected
    if version < 20 and attrs & 0x10:
        assert int(entry['flags'], 16) & b.DIRECTORY == b.DIRECTORY


def test_service_blocks_marks_and_unknown_types(host):
    archive = (Archive()
               .file('a.txt', b'hello')
               .stream('alt', b'stream data')
               .service('RR', b'', own_data=bytes(range(16)))
               .service('XH', b'x', own_data=b'OWN', high_sizes=True, salt=b'S' * 8)
               .service('XT', b'x', own_data=b'TIMES', times=dict(mtime=ExtendedTime(precision=2)))
               .mark(b.MARK76, data=b'0123456789')
               .other(0x77, flags=b.HAS_DATA_SIZE, data=b'abcdefghij')
               .other(0x77, body=b'1234')
               .other(b.COMMENT, flags=b.HAS_DATA_SIZE, body=b'\0' * 6, data=b'xyz')
               .file('last.txt', b'z'))
    result = host(archive.end(archive_crc=0x12345678, volume_number=3).build())
    assert result.errors == [] and result.exit == 0
    assert result.kinds() == ['entry', 'service', 'service', 'service', 'service', 'block', 'block',
                              'block', 'block', 'entry', 'end']
    # Type 0x77 with HeaderSize 11: passed over with its 10 data bytes, or alone without the flag.
    sized, bare = result.headers[6:8]
    assert int(sized['next']) - int(sized['start']) == 21
    assert int(bare['next']) - int(bare['start']) == 11
    stm, rr, xh, xt = result.headers[1:5]
    assert stm['name'] == b'STM' and stm['own'] == 'alt'.encode('utf-16-le')
    assert rr['own'] == bytes(range(16))
    # Own data by the layout rule would run 8 bytes past these headers: it stops at the header.
    assert xh['own'] == b'OWN' and xh['salt'] == b'S' * 8
    assert xt['own'].startswith(b'TIMES')
    assert result.headers[-1] == {'kind': 'end', 'start': result.headers[-1]['start'], 'flags': '000a',
                                  'crc': '12345678', 'volume': '3'}


def test_known_entry_header(host):
    header = bytes.fromhex('7D2B7400802500050000000500000002'
                           '86A6103600000000143005002000000061'
                           '2E747874')
    result = host(Archive().block(header, b'hello').build())
    entry = result.headers[0]
    assert (entry['name'], entry['crc'], entry['version'], entry['method'], entry['attr']) == \
        (b'a.txt', '3610a686', '20', '30', '00000020')
    assert int(entry['next']) - int(entry['start']) == 37 + 5
    assert result.errors == [] and result.exit == 0


def test_name_field_longer_than_4095_bytes(host):
    name = b'n' * 5000
    header = b.entry_header(name, salt=b'SALTSALT')
    result = host(Archive().block(header).build())
    entry = result.headers[0]
    assert entry['name'] == b'n' * 1023
    # The fields after the name are taken from the 4096th byte of the name field on.
    assert entry['salt'] == b'n' * 8


# The failure table -------------------------------------------------------------------------------

def test_damaged_main_header(host):
    data = Archive(main_check=0x1234).file('a.txt', b'x').build()
    tolerated = host(data)
    assert tolerated.errors == [MAIN_CORRUPT] and tolerated.names() == [b'a.txt']
    assert tolerated.exit == 0
    strict = host(data, '--strict')
    assert strict.errors == [MAIN_CORRUPT] and strict.recognized is False
    opened = host(data, '--open')
    assert opened.errors == [MAIN_CORRUPT, UNKNOWN_FORMAT] and not opened.open and opened.exit == 0


def test_entry_header_check_failure_is_reported_and_read_on(host):
    data = (Archive().file('first.txt', b'').file('bad.txt', b'x', check=0xBEEF)
            .file('good.txt', b'y').build())
    result = host(data)
    assert result.errors == [corrupt('bad.txt')]
    assert result.names() == [b'first.txt', b'bad.txt', b'good.txt']
    assert result.damaged and result.exit == 1


def test_first_block_is_also_read_by_the_comment_scan(host):
    result = host(Archive().file('bad.txt', b'x', check=0xBEEF).build())
    assert result.errors == [corrupt('bad.txt')] * 2
    assert result.names() == [b'bad.txt'] and result.exit == 1


def test_damaged_service_header_is_renamed_and_not_taken_for_a_comment(host):
    data = Archive().comment('Title=T', check=0xBEEF).file('a.txt', b'x').build()
    result = host(data)
    assert result.recognized['comment'] == '0'
    assert result.headers[0]['name'] == b'CMT- ???'
    assert result.errors.count(corrupt('CMT- ???')) == 2  # once by the scan, once by the read
    assert result.exit == 1 and result.damaged


def test_long_damaged_service_name_stays_inside_its_field(host):
    data = Archive().service(b'S' * 1100, b'', check=0xBEEF).file('a.txt', b'x').build()
    result = host(data)
    name = result.headers[0]['name']
    assert len(name) == 1023 and name.endswith(b'- ???')
    assert result.names()[-1] == b'a.txt'


def _after_first(header=None, build=None):
    archive = Archive().file('first.txt', b'')
    return (build(archive) if build else archive.block(header)).build()


def _entry_with_header_size(size):
    return _after_first(b.entry_header(b'a.txt', packed_size=0, header_size=size))


@pytest.mark.parametrize('data, expected_errors, code, names', [
    (_entry_with_header_size(5), ['???'], 3, []),
    # A header too short for its own fixed fields.
    (_entry_with_header_size(20), ['???'], 3, []),
    (_after_first(b.entry_header(b'top', packed_size=1 << 63)), ['???'], 3, []),
    (_after_first(b.entry_header(b'wrap', packed_size=(1 << 63) - 10)), ['???'], 3, []),
    (_after_first(build=lambda a: a.other(0x77, flags=b.HAS_DATA_SIZE, data_size=0xFFFFFFF0)),
     [None], 1, []),
    (_after_first(build=lambda a: a.file('cut.txt', b'x', packed_size=1000).end(False)),
     [None], 1, [b'cut.txt']),
    # So far beyond the end that the system refuses to seek there.
    (_after_first(build=lambda a: a.file('far.txt', b'x', packed_size=1 << 61)),
     [None], 1, [b'far.txt']),
    (_after_first(build=lambda a: a.file('fine.txt', b'x').end(False)), [], 0, [b'fine.txt']),
], ids=['header size 5', 'header size 20', 'packed size top bit', 'packed size wraps',
        'data size beyond the end', 'data beyond the end', 'data far beyond the end',
        'no end block'])
def test_failure_table(host, data, expected_errors, code, names):
    result = host(data)
    wanted = [corrupt('???') if e == '???' else UNEXPECTED_END for e in expected_errors]
    assert result.errors == wanted
    assert result.exit == code
    assert result.names() == [b'first.txt'] + names
    assert result.damaged == (code == 3)


def test_damage_stays_marked_after_sound_headers(host):
    data = Archive().file('bad', b'', check=1).file('good1', b'').file('good2', b'').build()
    result = host(data)
    assert result.names() == [b'bad', b'good1', b'good2'] and result.damaged


# A file cut at every length ----------------------------------------------------------------------

def _rich_archive(**kw):
    return (Archive(**kw)
            .comment('Title=Sweep')
            .file('dir/Привет.txt', b'hello world', salt=b'12345678',
                  times=dict(mtime=ExtendedTime(remainder=0x10203, precision=3),
                             ctime=ExtendedTime(dos=dos_time(2022, 1, 1), precision=1)))
            .folder('dir')
            .service('XH', b'', own_data=b'OWN', high_sizes=True)
            .mark(b.MARK79, data=b'mark')
            .file('big', b'', unpacked_size=1 << 40)
            .end(archive_crc=1, volume_number=0)
            .build())


def _sweep(host, data, *args, mode='--sweep'):
    path = host.path / 'sweep.zef'
    path.write_bytes(data)
    result = host.run(mode, *args, path.name, timeout=600)
    assert result.returncode == 0, result.stdout[-2000:]
    runs = {}
    current = None
    for line in result.lines():
        if line.startswith(('cut=', 'flip=')):
            current = int(line.split('=')[1])
            runs[current] = []
        else:
            runs[current].append(line)
    count = len(data) if mode == '--flip-sweep' else len(data) + 1
    assert sorted(runs) == list(range(count))
    return {at: Read(lines) for at, lines in runs.items()}


def test_truncation_sweep(host):
    data = _rich_archive()
    whole = host(data)
    assert whole.errors == [] and whole.exit == 0
    for length, result in _sweep(host, data).items():
        if length == len(data):
            assert result.errors == [] and result.exit == 0
            continue
        for error in result.errors:
            assert error == UNEXPECTED_END or error.startswith('error: The file "'), (length, error)
        if corrupt('???') in result.errors:
            assert result.exit == 3, length
        elif result.errors:
            assert result.exit == 1, length
        else:
            assert result.exit == 0, length
        if length < 7 + 13:
            assert result.recognized is False, length
        # No header is made up from bytes that are not there.
        assert result.kinds() == whole.kinds()[:len(result.kinds())], length


def test_truncation_sweep_with_encrypted_headers(host):
    data = _rich_archive(password=PASSWORD, encrypted_headers=True)
    for length, result in _sweep(host, data, '--password=' + PASSWORD).items():
        assert result.asked <= 1, length
        for error in result.errors:
            assert error in (UNEXPECTED_END, corrupt('???')) or error.startswith('error: The file "') \
                or error.startswith('error: CRC failed in the encrypted file'), (length, error)


@pytest.mark.parametrize('encrypted', [False, True], ids=['plain', 'encrypted headers'])
def test_every_single_byte_damage_is_survived(host, encrypted):
    kw = dict(password=PASSWORD, encrypted_headers=True) if encrypted else {}
    data = _rich_archive(**kw)
    for at, result in _sweep(host, data, '--password=' + PASSWORD, mode='--flip-sweep').items():
        assert result.exit in (0, 1, 3), (at, result.lines)
        if result.exit == 3:
            assert result.damaged, at


# Encrypted headers -------------------------------------------------------------------------------

def _encrypted(**kw):
    return (Archive(password=PASSWORD, encrypted_headers=True, **kw)
            .comment('Title=Secret')
            .file('a.txt', b'hello', salt=b'ABCDEFGH')
            .file('b.txt', b'world'))


def test_encrypted_headers_with_the_right_password(host):
    result = host(_encrypted().build(), '--password=' + PASSWORD)
    assert result.recognized['encrypted'] == '1' and result.recognized['comment'] == '1'
    assert result.asked == 1
    assert result.names() == [b'CMT', b'a.txt', b'b.txt']
    assert result.headers[1]['salt'] == b'ABCDEFGH'
    assert result.kinds()[-1] == 'end'
    assert result.errors == [] and result.exit == 0


def test_encrypted_header_layout(host):
    # A 45-byte header takes 8 + 48 bytes, and its 100 data bytes follow.
    data = (Archive(password=PASSWORD, encrypted_headers=True)
            .file('abcdefghi.txt', b'd' * 100).build())
    entry = host(data, '--password=' + PASSWORD).headers[0]
    assert int(entry['next']) - int(entry['start']) == 156


@pytest.mark.parametrize('text_length', [0, 1, 3, 16, 19])
def test_encrypted_comment_block_is_passed_over_with_its_whole_padded_header(host, text_length):
    # Only the first 13 bytes of a comment block are read, but all of it is stored padded.
    data = (Archive(password=PASSWORD, encrypted_headers=True).file('a.txt', b'x')
            .block(b.comment_block(b'c' * text_length)).file('z.txt', b'y').build())
    result = host(data, '--password=' + PASSWORD)
    assert result.errors == [] and result.exit == 0 and result.open
    assert result.kinds() == ['entry', 'block', 'entry', 'end']
    comment = result.headers[1]
    assert int(comment['next']) - int(comment['start']) == 8 + (13 + text_length + 15) // 16 * 16


def test_encrypted_headers_with_a_wrong_password(host):
    result = host(_encrypted().build(), '--password=wrong')
    assert result.errors == ['error: ' + WRONG_PASSWORD % 'archive0.zef']
    assert result.headers == []
    assert not result.open and result.damaged and result.exit == 3
    # Opened for its comment, the archive is not taken once the check closed it.
    opened = host(_encrypted().build(), '--open', '--password=wrong')
    assert opened.errors == ['error: ' + WRONG_PASSWORD % 'archive1.zef']
    assert opened.recognized is False and not opened.open


def test_encrypted_headers_prompt_cancelled(host):
    path = host.path / 'cancel.zef'
    path.write_bytes(_encrypted().build())
    result = host.run(path.name)
    assert result.returncode == 255
    assert 'ask: password' in result.lines()


def test_encrypted_partial_check_with_trailing_bytes_fails_the_whole_header_test(host):
    data = (Archive(password=PASSWORD, encrypted_headers=True)
            .file('p.txt', b'x', flags=b.PARTIAL_HEADER_CRC, trailing=b'\x01\x02\x03').build())
    result = host(data, '--password=' + PASSWORD)
    assert result.errors[-1].startswith('error: CRC failed in the encrypted file')
    assert result.exit == 3 and not result.open


def _long_end(**kw):
    # Prefix 7 + CRC 4 + volume 2 + 5 trailing bytes = 18: the end header spans two AES blocks.
    return dict(archive_crc=0xCAFEBABE, volume_number=1, trailing=b'12345', **kw)


def test_zero_tail_end_block_is_accepted(host):
    data = (Archive(password=PASSWORD, encrypted_headers=True).file('a.txt', b'x')
            .end(zero_stored_tail=True, **_long_end()).build())
    result = host(data, '--password=' + PASSWORD)
    assert result.errors == [] and result.exit == 0 and result.open
    assert result.kinds() == ['entry', 'end']


def test_zeroed_tail_without_the_flag_fails(host):
    data = bytearray(Archive(password=PASSWORD, encrypted_headers=True).file('a.txt', b'x')
                     .end(**_long_end()).build())
    data[-7:] = bytes(7)
    result = host(bytes(data), '--password=' + PASSWORD)
    assert result.names() == [b'a.txt']
    assert result.errors[-1].startswith('error: CRC failed in the encrypted file')
    assert result.exit == 3


# Separators --------------------------------------------------------------------------------------

@pytest.mark.parametrize('lang, expected', [
    (None, b'\x83\\a\\b'),
    # Under code page 932 0x83 opens a two-byte character, but '/' cannot be its second byte:
    # 0x83 stands alone, and the slash after it is a separator too.
    ('ja_JP.UTF-8', b'\x83\\a\\b'),
])
def test_both_slashes_become_backslashes_outside_double_byte_characters(host, lang, expected):
    data = Archive().file(b'\x83/a/b', b'').build()
    env = {'ZEF_WINE_LANG': lang} if lang else None
    assert host(data, env=env).names() == [expected]
