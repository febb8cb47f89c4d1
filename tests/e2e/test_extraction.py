"""Whole archives extracted under Wine, through extract_host.exe and through a self-extractor.

Each row names the archive's entries, what the destination holds before, the replies to the
prompts, and what must be found afterwards: files and their contents, log lines, exit code. The
destination is a folder inside a parent folder whose contents, modes and times must never change:
no entry may reach outside the destination.
"""
import os
import stat

import pytest

from conftest import run_module
from zefwriter import Archive, blocks, crc32, write_set
from zefwriter.lz29 import encode, encode_solid

OLD_TIME = 1_000_000_000  # 2001-09-09, set on everything that must stay untouched
MTIME = (2020, 2, 3, 4, 5, 6)
MTIME_UTC = 1580702706  # the same moment as a UTC timestamp


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


class Row:
    def __init__(self, name, archive, *, log, code, files=None, absent=(), before=None,
                 args=(), sfx=True, prompts=None, dest_untouched=False, check=None):
        self.name = name
        self.archive = archive          # callable: the archive bytes
        self.log = log                  # the log lines, prompts left out
        self.code = code
        self.files = files or {}        # path -> bytes, or None for a folder
        self.absent = absent
        self.before = before            # callable(dest) preparing the destination
        self.args = args                # extract_host arguments
        self.sfx = sfx                  # the self-extractor (no replies, no password) applies
        self.prompts = prompts          # extract_host's prompt lines (or their count)
        self.dest_untouched = dest_untouched
        self.check = check              # callable(dest) with further checks


def write(path, data, mtime=OLD_TIME):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    os.utime(path, (mtime, mtime))


def existing(**files):
    def prepare(dest):
        for name, data in files.items():
            if data is None:
                (dest / name).mkdir()
            else:
                write(dest / name, data)
    return prepare


def numbered(count):
    archive = Archive()
    for k in range(count):
        archive.file('f%03d.txt' % k, b'x' * 3000)
    return archive.build()


def check_times_and_modes(dest):
    assert int((dest / 'a.txt').stat().st_mtime) == MTIME_UTC
    assert int((dest / 'dir').stat().st_mtime) == MTIME_UTC
    assert int((dest / 'dir' / 'ro.txt').stat().st_mtime) == MTIME_UTC
    assert not (dest / 'dir' / 'ro.txt').stat().st_mode & stat.S_IWUSR
    assert (dest / 'a.txt').stat().st_mode & stat.S_IWUSR


TEXT = b'compressible text, compressible text, compressible text\n' * 40
CONTENT_1024 = bytes(range(256)) * 4


def solid_chain(names, pieces, flags=None):
    archive = Archive(solid=True)
    for index, (name, piece, packed) in enumerate(zip(names, pieces, encode_solid(pieces))):
        archive.file(name, piece, packed=packed, solid=index > 0, flags=(flags or {}).get(name, 0))
    return archive.build()


WIDE_FOLDER = '\u041f\u0430\u043f\u043a\u0430'


def old_folder(name):
    def prepare(dest):
        (dest / name).mkdir()
        os.utime(dest / name, (OLD_TIME, OLD_TIME))
    return prepare


def times_are(dest, times):
    for name, mtime in times.items():
        assert int((dest / name).stat().st_mtime) == mtime, name


def check_existing_folder(dest):
    assert int((dest / 'd').stat().st_mtime) == MTIME_UTC


def solid_chain_around(middle):
    """A solid chain of two compressed files with the entry that middle adds between them."""
    first, last = encode_solid([TEXT, TEXT + b'end'])
    archive = Archive(solid=True).file('a.txt', TEXT, packed=first)
    middle(archive)
    return archive.file('b.txt', TEXT + b'end', packed=last, solid=True).build()


def read_only_file(name, data):
    def prepare(dest):
        write(dest / name, data)
        os.chmod(dest / name, stat.S_IREAD)
    return prepare


def writable(path):
    assert path.stat().st_mode & stat.S_IWUSR


LONG_NAME = '\\'.join('%02d' % k + 'f' * 93 for k in range(11)) + '\\target.txt'


def deep_name(length, leaf='end.txt'):
    """A relative name of exactly length characters: numbered folders of 95 characters, then leaf."""
    folders, left = [], length - len(leaf)
    while left > 96:
        folders.append('%02d' % len(folders) + 'd' * 93)
        left -= 96
    folders.append('%02d' % len(folders) + 'd' * (left - 3))
    return '\\'.join(folders) + '\\' + leaf


def deep_file_and_folder(length, wide):
    name = deep_name(length)
    return (Archive().file(name, b'deep', wide=wide, mtime=MTIME, attrs=0x21)
            .folder(name.rsplit('\\', 1)[0], wide=wide, mtime=MTIME).build())


def deep_times_and_modes(length):
    def check(dest):
        path = dest / deep_name(length).replace('\\', '/')
        assert int(path.stat().st_mtime) == MTIME_UTC and not path.stat().st_mode & stat.S_IWUSR
        assert int(path.parent.stat().st_mtime) == MTIME_UTC
    return check


def posix(name):
    return name.replace('\\', '/')


ROWS = [
    Row('zero_byte_entry',
        lambda: Archive().file('empty.txt', b'').build(),
        files={'empty.txt': b''}, log=['Extracting empty.txt'], code=0),
    # The folder entry follows its contents, as files created in a folder change its time.
    Row('times_in_utc_and_attributes',
        lambda: Archive().file('a.txt', b'hello', mtime=MTIME)
        .file('dir\\ro.txt', b'locked', mtime=MTIME, attrs=0x21).folder('dir', mtime=MTIME)
        .build(),
        files={'a.txt': b'hello', 'dir': None, 'dir/ro.txt': b'locked'},
        log=['Extracting a.txt', 'Extracting dir\\ro.txt', 'Extracting dir'], code=0,
        check=check_times_and_modes),
    Row('stored_copy_stops_at_the_unpacked_size',
        lambda: Archive().file('cut.txt', b'abcdef', unpacked_size=3, data_crc=crc32(b'abc'))
        .file('next.txt', b'n').build(),
        files={'cut.txt': b'abc', 'next.txt': b'n'},
        log=['Extracting cut.txt', 'Extracting next.txt'], code=0),
    # A size of 2^63 or more is still an unsigned size: the copy writes what it read, no more,
    # and three bytes are not the size declared. (Taken as negative, its low 32 bits asked for up
    # to 2 GB from the 64 KB buffer.)
    Row('stored_size_with_the_top_bit_set_small_low_word',
        lambda: Archive().file('huge.txt', b'abc', unpacked_size=(1 << 63) | 0x1000,
                               data_crc=crc32(b'abc')).file('next.txt', b'n').build(),
        files={'next.txt': b'n'}, absent=['huge.txt'],
        log=['Extracting huge.txt', 'error: CRC failed in huge.txt', 'Extracting next.txt'], code=3),
    Row('stored_size_with_the_top_bit_set_large_low_word',
        lambda: Archive().file('huge.txt', b'abc', unpacked_size=(1 << 63) | 0x7FFFFFF0,
                               data_crc=crc32(b'abc')).file('next.txt', b'n').build(),
        files={'next.txt': b'n'}, absent=['huge.txt'],
        log=['Extracting huge.txt', 'error: CRC failed in huge.txt', 'Extracting next.txt'], code=3),
    Row('crc_mismatch_leaves_no_file',
        lambda: Archive().file('bad.txt', b'data', data_crc=crc32(b'other'))
        .file('good.txt', b'fine').build(),
        files={'good.txt': b'fine'}, absent=['bad.txt'],
        log=['Extracting bad.txt', 'error: CRC failed in bad.txt', 'Extracting good.txt'],
        code=3),
    Row('encrypted_right_password',
        lambda: Archive(password='secret').file('s.txt', b'secret data', encrypt=True)
        .file('t.txt', b'more secrets', encrypt=True).build(),
        args=['--password=secret'], sfx=False,
        files={'s.txt': b'secret data', 't.txt': b'more secrets'},
        log=['Extracting s.txt', 'Extracting t.txt'], prompts=['? password s.txt'], code=0),
    Row('encrypted_wrong_password_asked_once',
        lambda: Archive(password='secret').file('s.txt', b'secret data', encrypt=True)
        .file('t.txt', b'more secrets', encrypt=True).build(),
        args=['--password=wrong'], sfx=False, absent=['s.txt', 't.txt'],
        log=['Extracting s.txt',
             'error: CRC failed in the encrypted file s.txt (wrong password ?)',
             'Extracting t.txt',
             'error: CRC failed in the encrypted file t.txt (wrong password ?)'],
        prompts=['? password s.txt'], code=3),
    # Cancel at the password prompt is a cancel wherever it comes, unless an error came first.
    Row('encrypted_password_cancelled',
        lambda: Archive(password='secret').file('s.txt', b'secret data', encrypt=True)
        .file('plain.txt', b'plain').build(),
        absent=['s.txt', 'plain.txt'], log=['Extracting s.txt'], code=255),
    Row('encrypted_password_cancelled_after_a_plain_entry',
        lambda: Archive(password='secret').file('plain.txt', b'plain')
        .file('s.txt', b'secret data', encrypt=True).file('last.txt', b'last').build(),
        files={'plain.txt': b'plain'}, absent=['s.txt', 'last.txt'], log=['Extracting plain.txt', 'Extracting s.txt'],
        code=255),
    Row('encrypted_password_cancelled_after_a_damaged_entry',
        lambda: Archive(password='secret').file('bad.txt', b'data', data_crc=crc32(b'other'))
        .file('s.txt', b'secret data', encrypt=True).build(),
        absent=['bad.txt', 's.txt'], log=['Extracting bad.txt', 'error: CRC failed in bad.txt', 'Extracting s.txt'],
        code=3),
    Row('encrypted_below_version_29_gets_no_key',
        lambda: Archive(password='secret')
        .file('old.txt', b'old secret', encrypt=True, version=20).build(),
        args=['--password=secret'], sfx=False, absent=['old.txt'],
        log=['Extracting old.txt',
             'error: CRC failed in the encrypted file old.txt (wrong password ?)'], code=3),
    Row('unknown_method_then_next_entry',
        lambda: Archive().file('m.txt', b'xyz', version=20, method=0x33)
        .file('next.txt', b'ok').build(),
        files={'next.txt': b'ok'}, absent=['m.txt'],
        log=['Extracting m.txt', 'error: Unknown method in m.txt', 'Extracting next.txt'],
        code=1),
    Row('parent_references_dropped',
        lambda: Archive().file('dir\\..\\..\\x', b'1').build(),
        files={'x': b'1'}, log=['Extracting x'], code=0),
    Row('drive_dropped',
        lambda: Archive().file('C:\\x\\y.txt', b'2').build(),
        files={'x/y.txt': b'2'}, log=['Extracting x\\y.txt'], code=0),
    Row('server_share_dropped',
        lambda: Archive().file('\\\\srv\\share\\x', b'3').build(),
        files={'x': b'3'}, log=['Extracting x'], code=0),
    # A trailing parent reference (or a dots-only name) is stripped with everything before it:
    # the name left is empty.
    Row('dot_dot_file_refused',
        lambda: Archive().file('..', b'4').build(),
        log=['Extracting ', 'error: Cannot create '], code=9, dest_untouched=True),
    Row('dot_dot_folder_refused',
        lambda: Archive().folder('..', mtime=MTIME, attrs=0x11).build(),
        log=['Extracting ', 'error: Cannot create folder '], code=9, dest_untouched=True),
    Row('folder_climbing_back_refused',
        lambda: Archive().folder('a\\..\\..', mtime=MTIME).build(),
        log=['Extracting ', 'error: Cannot create folder '], code=9, dest_untouched=True),
    Row('trailing_parent_refused',
        lambda: Archive().folder('a\\..', mtime=MTIME, attrs=0x11).build(),
        log=['Extracting ', 'error: Cannot create folder '], code=9, dest_untouched=True),
    Row('drive_relative_parent_refused',
        lambda: Archive().file('C:..', b'5').build(),
        log=['Extracting ', 'error: Cannot create '], code=9, dest_untouched=True),
    Row('dots_only_folder_refused',
        lambda: Archive().folder('...', mtime=MTIME, attrs=0x11).build(),
        log=['Extracting ', 'error: Cannot create folder '], code=9, dest_untouched=True),
    Row('dot_folder_refused',
        lambda: Archive().folder('.', mtime=MTIME, attrs=0x11).build(),
        log=['Extracting .', 'error: Cannot create folder .'], code=9, dest_untouched=True),
    Row('dot_in_the_middle_is_harmless',
        lambda: Archive().file('a\\.\\b.txt', b'6').build(),
        files={'a/b.txt': b'6'}, log=['Extracting a\\.\\b.txt'], code=0),
    Row('fullwidth_dots_stay_literal',
        lambda: Archive().folder('\uff0e\uff0e', mtime=MTIME, attrs=0x11)
        .file('\uff0e\uff0e\uff3cx', b'7').build(),
        files={'\uff0e\uff0e': None, '\uff0e\uff0e\uff3cx': b'7'},
        log=['Extracting ??', 'Extracting ???x'], code=0),
    Row('wide_name_outside_code_page',
        lambda: Archive().file('\u041f\u0440\u0438\u0432\u0435\u0442.txt', b'hi').build(),
        files={'\u041f\u0440\u0438\u0432\u0435\u0442.txt': b'hi'},
        log=['Extracting ??????.txt'], code=0),
    # A folder made under its wide name gets its time through that name, and the log names it;
    # what stands under its narrow name is left alone.
    Row('wide_only_folder_gets_its_time',
        lambda: Archive().folder('plain', wide=WIDE_FOLDER, mtime=MTIME).build(),
        files={WIDE_FOLDER: None}, absent=['plain'], log=['Extracting ?????'], code=0,
        check=lambda dest: times_are(dest, {WIDE_FOLDER: MTIME_UTC})),
    Row('wide_folder_beside_a_narrow_namesake_folder',
        lambda: Archive().folder('plain', wide=WIDE_FOLDER, mtime=MTIME).build(),
        before=old_folder('plain'), files={WIDE_FOLDER: None, 'plain': None},
        log=['Extracting ?????'], code=0,
        check=lambda dest: times_are(dest, {WIDE_FOLDER: MTIME_UTC, 'plain': OLD_TIME})),
    Row('wide_folder_beside_a_narrow_namesake_file',
        lambda: Archive().folder('plain', wide=WIDE_FOLDER, mtime=MTIME).build(),
        before=existing(plain=b'file'), files={WIDE_FOLDER: None, 'plain': b'file'},
        log=['Extracting ?????'], code=0,
        check=lambda dest: times_are(dest, {WIDE_FOLDER: MTIME_UTC, 'plain': OLD_TIME})),
    Row('folder_blocked_by_file_replaced',
        lambda: Archive().folder('d').file('d\\x.txt', b'in').build(),
        before=existing(d=b'blocking file'), args=['--replies=Y'], sfx=False,
        files={'d': None, 'd/x.txt': b'in'}, prompts=['? overwrite d'],
        log=['Extracting d', 'Extracting d\\x.txt'], code=0),
    Row('folder_blocked_by_file_kept',
        lambda: Archive().folder('d').file('other.txt', b'o').build(),
        before=existing(d=b'blocking file'), args=['--replies=N'],
        files={'d': b'blocking file', 'other.txt': b'o'},
        log=['Extracting d', 'error: Cannot create folder d', 'Extracting other.txt'], code=9),
    Row('existing_folder_gets_its_time',
        lambda: Archive().folder('d', mtime=MTIME).build(),
        before=existing(d=None), files={'d': None}, log=['Extracting d'], code=0,
        check=check_existing_folder),
    Row('bad_character_repaired',
        lambda: Archive().file('a|b.txt', b'pipe').build(),
        files={'a_b.txt': b'pipe'}, absent=['a|b.txt'],
        log=['Extracting a|b.txt', 'error: Cannot create a|b.txt'], code=9),
    Row('bad_character_in_a_wide_name_repaired_under_the_ansi_name',
        lambda: Archive().file('a|b\u0416.txt', b'wide pipe').build(),
        files={'a_b_.txt': b'wide pipe'},
        log=['Extracting a|b?.txt', 'error: Cannot create a|b?.txt'], code=9),
    # A ':' left after the strip could only name an alternate stream (of the destination folder,
    # or of another file): it is repaired like a forbidden character, in both names.
    Row('stream_colon_first_repaired',
        lambda: Archive().file(':x', b'first').folder(':d', mtime=MTIME).build(),
        files={'_x': b'first', '_d': None}, absent=[':x', ':d'],
        log=['Extracting _x', 'Extracting _d'], code=0),
    Row('stream_colon_inside_repaired',
        lambda: Archive().file('dir\\a', b'host').file('dir\\a:s', b'stream').build(),
        files={'dir/a': b'host', 'dir/a_s': b'stream'}, absent=['dir/a:s'],
        log=['Extracting dir\\a', 'Extracting dir\\a_s'], code=0),
    Row('stream_colon_in_a_wide_name_repaired',
        lambda: Archive().file('w\u0416:s.txt', b'wide').file('d\\:x', b'component').build(),
        files={'w\u0416_s.txt': b'wide', 'd/_x': b'component'}, absent=['w\u0416:s.txt', 'd/:x'],
        log=['Extracting w?_s.txt', 'Extracting d\\_x'], code=0),
    # A device name exists, so the overwrite question comes first.
    Row('device_name_ends_the_run',
        lambda: Archive().file('nul', b'data').file('after.txt', b'x').build(),
        args=['--replies=Y'], sfx=False, absent=['after.txt'], prompts=['? overwrite nul'],
        log=['Extracting nul', 'error: Write error in the file nul. Probably the disk is full'],
        code=5),
    Row('reserved_name_skipped_in_solid_archive',
        lambda: Archive(solid=True).file('a.txt', b'a').file('__zef_x', b'hidden')
        .file('b.txt', b'b').build(),
        files={'a.txt': b'a', 'b.txt': b'b'}, absent=['__zef_x'],
        log=['Extracting a.txt', 'Skipping __zef_x', 'Extracting b.txt'], code=0),
    Row('reserved_name_passed_over_silently',
        lambda: Archive().file('a.txt', b'a').file('__zef_x', b'hidden').file('b.txt', b'b')
        .build(),
        files={'a.txt': b'a', 'b.txt': b'b'}, absent=['__zef_x'],
        log=['Extracting a.txt', 'Extracting b.txt'], code=0),
    Row('refused_name_in_solid_archive_keeps_going',
        lambda: Archive(solid=True).file('..', b'x').file('b.txt', b'b').build(),
        files={'b.txt': b'b'}, log=['Extracting ', 'error: Cannot create ', 'Extracting b.txt'],
        code=9),
    Row('compressed_entry',
        lambda: Archive().file('c.txt', TEXT, packed=encode(TEXT)).build(),
        files={'c.txt': TEXT}, log=['Extracting c.txt'], code=0),
    Row('compressed_entry_failing_its_check_is_deleted',
        lambda: Archive().file('c.txt', TEXT, packed=encode(TEXT), data_crc=crc32(b'x')).build(),
        absent=['c.txt'], log=['Extracting c.txt', 'error: CRC failed in c.txt'], code=3),
    Row('solid_chain_continues_over_a_skipped_entry',
        lambda: solid_chain(['a.txt', '__zef_x', 'b.txt'], [TEXT, TEXT[::-1], TEXT + b'end']),
        files={'a.txt': TEXT, 'b.txt': TEXT + b'end'}, absent=['__zef_x'],
        log=['Extracting a.txt', 'Skipping __zef_x', 'Extracting b.txt'], code=0),
    Row('solid_chain_continues_over_a_refused_entry',
        lambda: solid_chain(['a.txt', '..', 'b.txt'], [TEXT, TEXT[::-1], TEXT + b'end']),
        files={'a.txt': TEXT, 'b.txt': TEXT + b'end'},
        log=['Extracting a.txt', 'Extracting ', 'error: Cannot create ', 'Extracting b.txt'],
        code=9),
    Row('solid_chain_continues_over_a_declined_entry',
        lambda: solid_chain(['a.txt', 'b.txt', 'c.txt'], [TEXT, TEXT[::-1], TEXT + b'end']),
        before=existing(**{'b.txt': b'old b'}), prompts=['? overwrite b.txt'],
        files={'a.txt': TEXT, 'b.txt': b'old b', 'c.txt': TEXT + b'end'},
        log=['Extracting a.txt', 'Extracting b.txt', 'Extracting c.txt'], code=0),
    # A name that ends in a version number is taken only when a mask names it exactly, which "*"
    # never does; in a solid chain it still goes through the decoder.
    Row('version_suffixed_entry_skipped_in_a_solid_chain',
        lambda: solid_chain(['a.txt', 'v.txt;2', 'b.txt'], [TEXT, TEXT[::-1], TEXT + b'end'],
                            flags={'v.txt;2': blocks.HAS_VERSION_SUFFIX}),
        files={'a.txt': TEXT, 'b.txt': TEXT + b'end'}, absent=['v.txt;2'],
        log=['Extracting a.txt', 'Skipping v.txt;2', 'Extracting b.txt'], code=0),
    Row('volume_label_passed_over_silently',
        lambda: Archive().file('DISK1', attrs=0x08).file('b.txt', b'b').build(),
        files={'b.txt': b'b'}, absent=['DISK1'], log=['Extracting b.txt'], code=0),
    # An old method has no decoder here: the entry is passed through without touching the
    # decoder's state, so the next solid entry still continues from the one before.
    Row('unknown_method_in_a_solid_chain',
        lambda: solid_chain_around(
            lambda archive: archive.file('m.txt', b'xyz', version=20, method=0x33, solid=True)),
        files={'a.txt': TEXT, 'b.txt': TEXT + b'end'}, absent=['m.txt'],
        log=['Extracting a.txt', 'Extracting m.txt', 'error: Unknown method in m.txt',
             'Extracting b.txt'], code=1),
    Row('av_block_stops_the_archive',
        lambda: Archive().file('a.txt', b'a').service('AV', b'x').file('b.txt', b'b').build(),
        files={'a.txt': b'a'}, absent=['b.txt'], log=['Extracting a.txt'], code=0),
    Row('mark_76_stops_the_archive',
        lambda: Archive().file('a.txt', b'a').mark(0x76).file('b.txt', b'b').build(),
        files={'a.txt': b'a'}, absent=['b.txt'], log=['Extracting a.txt'], code=0),
    Row('mark_79_stops_the_archive',
        lambda: Archive().file('a.txt', b'a').mark(0x79).file('b.txt', b'b').build(),
        files={'a.txt': b'a'}, absent=['b.txt'], log=['Extracting a.txt'], code=0),
    Row('other_service_blocks_passed_over',
        lambda: Archive().file('a.txt', b'a').service('XYZ', b'x').file('b.txt', b'b').build(),
        files={'a.txt': b'a', 'b.txt': b'b'}, log=['Extracting a.txt', 'Extracting b.txt'],
        code=0),
    # Data shorter than its declared size fails as damaged, though its CRC is right: whether the
    # final size was reserved before the data (the packed size, times 2048, exceeds it; the
    # reserved tail reads as zeros) or not (beyond that ratio, or after a damaged header).
    Row('stored_data_short_of_a_reserved_size',
        lambda: Archive().file('r.txt', CONTENT_1024, unpacked_size=2000).file('next.txt', b'n')
        .build(),
        files={'next.txt': b'n'}, absent=['r.txt'],
        log=['Extracting r.txt', 'error: CRC failed in r.txt', 'Extracting next.txt'], code=3),
    Row('stored_data_short_of_a_size_beyond_the_ratio',
        lambda: Archive().file('r.txt', b'A', unpacked_size=3000).build(),
        absent=['r.txt'], log=['Extracting r.txt', 'error: CRC failed in r.txt'], code=3),
    Row('stored_data_short_after_a_damaged_header',
        lambda: Archive().file('a.txt', b'a').service('XYZ', b'', check=0x1234)
        .file('r.txt', b'A', unpacked_size=1000).build(),
        files={'a.txt': b'a'}, absent=['r.txt'],
        log=['Extracting a.txt', 'error: The file "XYZ- ???" header is corrupt',
             'Extracting r.txt', 'error: CRC failed in r.txt'], code=3),
    Row('compressed_data_short_of_its_declared_size',
        lambda: Archive().file('c.txt', TEXT, packed=encode(TEXT), unpacked_size=len(TEXT) + 976)
        .file('next.txt', b'n').build(),
        files={'next.txt': b'n'}, absent=['c.txt'],
        log=['Extracting c.txt', 'error: CRC failed in c.txt', 'Extracting next.txt'], code=3),
    # An unpacked size of 0xFFFFFFFF without high sizes is unknown: the data decides.
    Row('unknown_sizes_take_what_the_data_gives',
        lambda: Archive().file('s.txt', CONTENT_1024, unpacked_size=0xFFFFFFFF)
        .file('c.txt', TEXT, packed=encode(TEXT), unpacked_size=0xFFFFFFFF).build(),
        files={'s.txt': CONTENT_1024, 'c.txt': TEXT}, log=['Extracting s.txt', 'Extracting c.txt'],
        code=0),
    Row('encrypted_headers_password_serves_entries',
        lambda: Archive(password='secret', encrypted_headers=True)
        .file('s.txt', b'secret data', encrypt=True).build(),
        args=['--password=secret'], sfx=False, files={'s.txt': b'secret data'},
        log=['Extracting s.txt'], prompts=1, code=0),
    Row('entry_split_across_volumes',
        lambda: Archive().file('a.txt', b'0123456789' * 100, split=[400]).file('b.txt', b'b')
        .build_volumes(),
        files={'a.txt': b'0123456789' * 100, 'b.txt': b'b'},
        log=['Extracting a.txt', 'Extracting from {stem}.z00', 'Extracting b.txt'], code=0),
    Row('end_block_leads_to_the_next_volume',
        lambda: Archive().file('a.txt', b'a').volume_break().file('b.txt', b'b').build_volumes(),
        files={'a.txt': b'a', 'b.txt': b'b'},
        log=['Extracting a.txt', 'Extracting from {stem}.z00', 'Extracting b.txt'], code=0),
    Row('missing_volume_fails_the_split_entry',
        lambda: Archive().file('a.txt', b'0123456789' * 100, split=[400]).file('b.txt', b'b')
        .build_volumes()[:1],
        absent=['a.txt', 'b.txt'], log=['Extracting a.txt', 'error: CRC failed in a.txt'],
        code=3),
    # A name longer than the 1,023 characters kept is refused, never written under its cut form:
    # eleven folders of 95 characters and a file, as the wide name of a short narrow one, and as
    # a narrow name alone.
    *[Row('name_longer_than_kept_refused_%s' % kind,
          lambda wide=wide, narrow=narrow: Archive().file(narrow, b'long', wide=wide)
          .file('next.txt', b'n').build(),
          files={'next.txt': b'n'}, absent=[LONG_NAME.split('\\')[0]],
          log=[('Extracting ' + LONG_NAME)[:1023], 'error: ' + ('Cannot create ' + LONG_NAME)[:1023],
               'Extracting next.txt'], code=9)
      for kind, narrow, wide in (('wide', 'target.txt', LONG_NAME), ('narrow', LONG_NAME, False))],
    # A name stored narrow reaches as deep as the same name stored wide: past MAX_PATH up to the
    # 1,023 characters kept, with the time and attributes of the file and of its folder; one
    # character more is refused in either form.
    *[Row('deep_%s_name_of_%d' % (kind, length),
          lambda length=length, wide=wide: deep_file_and_folder(length, wide),
          files={posix(deep_name(length)): b'deep'},
          log=[('Extracting ' + deep_name(length))[:1023],
               ('Extracting ' + deep_name(length).rsplit('\\', 1)[0])[:1023]],
          code=0, check=deep_times_and_modes(length))
      for kind, wide in (('narrow', False), ('wide', True)) for length in (300, 1023)],
    *[Row('deep_%s_name_of_1024_refused' % kind,
          lambda wide=wide: Archive().file(deep_name(1024), b'deep', wide=wide)
          .file('next.txt', b'n').build(),
          files={'next.txt': b'n'}, absent=[deep_name(1024).split('\\')[0]],
          log=[('Extracting ' + deep_name(1024))[:1023],
               'error: ' + ('Cannot create ' + deep_name(1024))[:1023], 'Extracting next.txt'],
          code=9)
      for kind, wide in (('narrow', False), ('wide', True))],
    Row('deep_narrow_name_failing_its_check_is_deleted',
        lambda: Archive().file(deep_name(300), b'deep', data_crc=crc32(b'other')).build(),
        files={posix(deep_name(300).rsplit('\\', 1)[0]): None}, absent=[posix(deep_name(300))],
        log=['Extracting ' + deep_name(300), 'error: CRC failed in ' + deep_name(300)], code=3),
    Row('deep_narrow_name_replaced',
        lambda: Archive().file(deep_name(300), b'new').build(),
        before=read_only_file(posix(deep_name(300)), b'old'), args=['--replies=Y'], sfx=False,
        files={posix(deep_name(300)): b'new'}, prompts=['? overwrite ' + deep_name(300)],
        log=['Extracting ' + deep_name(300)], code=0,
        check=lambda dest: writable(dest / posix(deep_name(300)))),
    # A name that cannot be created (a file stands where its folder belongs) is logged by the form
    # its calls used. A wide name's second try under the repaired narrow name adds no line; a
    # narrow name's repaired form is named when it fails too.
    *[Row('%s_name_that_cannot_be_created' % kind,
          lambda narrow=narrow, wide=wide: Archive().file('block', b'file').file(narrow, b'x', wide=wide)
          .build(),
          files={'block': b'file'},
          log=['Extracting block', 'Extracting ' + failed[0]] + ['error: Cannot create ' + n for n in failed],
          code=9)
      for kind, narrow, wide, failed in (
          ('wide', 'block\\?.txt', 'block\\\u0416.txt', ['block\\?.txt']),
          ('narrow', 'block\\a|b.txt', False, ['block\\a|b.txt', 'block\\a_b.txt']))],
    Row('nothing_extracted',
        lambda: Archive().build(), log=[], code=1, dest_untouched=True),
    Row('cancel_during_fifth_of_hundred',
        lambda: numbered(100), args=['--cancel-at=5'], sfx=False,
        files={'f%03d.txt' % k: b'x' * 3000 for k in range(4)},
        absent=['f%03d.txt' % k for k in range(4, 100)],
        log=['Extracting f%03d.txt' % k for k in range(5)], code=255),
]


def three_old():
    return existing(**{'a.txt': b'old a', 'b.txt': b'old b', 'c.txt': b'old c'})


def three_new():
    return Archive().file('a.txt', b'new a').file('b.txt', b'new b').file('c.txt', b'new c').build()


WIDE_DATA = 'data\u0416.bin'


def narrow_and_wide_namesakes(dest):
    write(dest / 'readme.txt', b'narrow file')
    os.chmod(dest / 'readme.txt', stat.S_IREAD)
    write(dest / WIDE_DATA, b'wide')


def read_only(path):
    assert not path.stat().st_mode & stat.S_IWUSR


EXTRACTING_ABC = ['Extracting a.txt', 'Extracting b.txt', 'Extracting c.txt']

ROWS += [
    Row('overwrite_yes_no_yes', three_new, before=three_old(), args=['--replies=Y,N,Y'],
        sfx=False, files={'a.txt': b'new a', 'b.txt': b'old b', 'c.txt': b'new c'},
        prompts=['? overwrite a.txt', '? overwrite b.txt', '? overwrite c.txt'],
        log=EXTRACTING_ABC, code=0),
    Row('overwrite_yes_to_all', three_new, before=three_old(), args=['--replies=A'], sfx=False,
        files={'a.txt': b'new a', 'b.txt': b'new b', 'c.txt': b'new c'},
        prompts=['? overwrite a.txt'], log=EXTRACTING_ABC, code=0),
    Row('overwrite_no_to_all', three_new, before=three_old(), args=['--replies=S'], sfx=False,
        files={'a.txt': b'old a', 'b.txt': b'old b', 'c.txt': b'old c'},
        prompts=['? overwrite a.txt'], log=EXTRACTING_ABC, code=1),
    Row('every_file_declined', three_new, before=three_old(),
        files={'a.txt': b'old a', 'b.txt': b'old b', 'c.txt': b'old c'},
        log=EXTRACTING_ABC, code=1),
    Row('overwrite_rename_then_cancel', three_new, before=three_old(),
        args=['--replies=R:renamed.txt,R:sub\\b2.txt,C'], sfx=False,
        files={'a.txt': b'old a', 'renamed.txt': b'new a', 'b.txt': b'old b',
               'sub/b2.txt': b'new b', 'c.txt': b'old c'},
        prompts=['? overwrite a.txt', '? overwrite b.txt', '? overwrite c.txt'],
        log=EXTRACTING_ABC, code=255),
    Row('read_only_file_replaced',
        lambda: Archive().file('a.txt', b'new a').build(),
        before=read_only_file('a.txt', b'old a'), args=['--replies=Y'], sfx=False,
        files={'a.txt': b'new a'}, prompts=['? overwrite a.txt'], log=['Extracting a.txt'],
        code=0, check=lambda dest: writable(dest / 'a.txt')),
    # The narrow name of an entry may name another file than its wide name, which the file is
    # written under: the question and the log name that file, and the narrow namesake is left as
    # it was, read-only bit included.
    Row('replace_question_names_the_file_written_under_the_wide_name',
        lambda: Archive().file('readme.txt', b'new data', wide=WIDE_DATA).build(),
        before=narrow_and_wide_namesakes, args=['--replies=Y'], sfx=False,
        files={'readme.txt': b'narrow file', WIDE_DATA: b'new data'},
        prompts=['? overwrite data?.bin'], log=['Extracting data?.bin'], code=0,
        check=lambda dest: read_only(dest / 'readme.txt')),
    # Without the wide calls (the Windows 9x family) the narrow name is the file written.
    Row('replace_question_names_the_narrow_file_without_wide_calls',
        lambda: Archive().file('readme.txt', b'new data', wide=WIDE_DATA).build(),
        before=narrow_and_wide_namesakes, args=['--windows9x', '--replies=Y'], sfx=False,
        files={'readme.txt': b'new data', WIDE_DATA: b'wide'},
        prompts=['? overwrite readme.txt'], log=['Extracting readme.txt'], code=0),
    Row('rename_to_a_taken_name_asks_again',
        lambda: Archive().file('docs\\old.txt', b'new').build(),
        before=existing(**{'docs/old.txt': b'old', 'docs/new.txt': b'other'}),
        args=['--replies=R:new.txt,R:third.txt'], sfx=False,
        files={'docs/old.txt': b'old', 'docs/new.txt': b'other', 'docs/third.txt': b'new'},
        prompts=['? overwrite docs\\old.txt', '? overwrite docs\\new.txt'],
        log=['Extracting docs\\old.txt'], code=0),
]


@pytest.fixture
def host(build):
    path = build / 'extract_host.exe'
    if not path.exists():
        pytest.fail('no extract_host.exe in %s' % build)
    return path


def snapshot(folder, skip_time=()):
    """Names, times and modes of what a folder holds (the time of names in skip_time left out)."""
    return sorted((p.name, None if p.name in skip_time else p.stat().st_mtime, p.stat().st_mode)
                  for p in folder.iterdir())


def run_row(row, runner, tmp_path, run, host, module):
    parent = tmp_path / 'parent'
    dest = parent / 'dest'
    dest.mkdir(parents=True)
    write(parent / 'sentinel.txt', b'must stay')
    if row.before:
        row.before(dest)
    os.utime(dest, (OLD_TIME, OLD_TIME))
    os.utime(parent, (OLD_TIME, OLD_TIME))
    dest_before = (dest.stat().st_mtime, dest.stat().st_mode, snapshot(dest))
    parent_before = (parent.stat().st_mtime, parent.stat().st_mode, snapshot(parent, ['dest']))

    source = tmp_path / 'source'
    source.mkdir()
    archive = row.archive()
    volumes = archive if isinstance(archive, list) else [archive]
    # File names outside ASCII need a UTF-8 character type for Wine's Unix names.
    env = {'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'}
    if runner == 'host':
        stem = 'data'
        first = write_set(str(source), stem, volumes)[0]
        result = run(host, *row.args, winpath(first), cwd=dest, env=env)
    else:
        stem = 'setup'
        first = write_set(str(source), stem, volumes, module=module)[0]
        result = run_module(first, dest, env, any(line.startswith('error: ') for line in row.log))

    lines = result.lines()
    expected = [line.format(stem=stem) for line in row.log]
    if runner == 'sfx':
        # The module logs into its window, which a silent run shows only after an error line.
        if result.pane is not None:
            assert result.pane == [line.replace('error: ', '', 1) for line in expected], result.stdout
    else:
        assert [line for line in lines if not line.startswith('? ')] == expected, result.stdout
    prompts = [line for line in lines if line.startswith('? ')]
    if runner == 'host' and isinstance(row.prompts, int):
        assert len(prompts) == row.prompts, result.stdout
    elif runner == 'host' and row.prompts is not None:
        assert prompts == row.prompts, result.stdout
    assert result.returncode == row.code, result.stdout

    for name, data in row.files.items():
        path = dest / name
        if data is None:
            assert path.is_dir(), name
        else:
            assert path.is_file(), name
            assert path.read_bytes() == data, name
    for name in row.absent:
        assert not (dest / name).exists(), name
    assert (parent.stat().st_mtime, parent.stat().st_mode, snapshot(parent, ['dest'])) == parent_before
    if row.dest_untouched:
        assert (dest.stat().st_mtime, dest.stat().st_mode, snapshot(dest)) == dest_before
    if row.check:
        row.check(dest)


@pytest.mark.parametrize('row', ROWS, ids=[r.name for r in ROWS])
def test_extract_host(row, tmp_path, run, host, module):
    run_row(row, 'host', tmp_path, run, host, module)


SFX_ROWS = [r for r in ROWS if r.sfx]


@pytest.mark.parametrize('row', SFX_ROWS, ids=[r.name for r in SFX_ROWS])
def test_self_extractor(row, tmp_path, run, host, module):
    run_row(row, 'sfx', tmp_path, run, host, module)


# A destination given as a path of its own, as long as a current folder may be: a narrow name
# below it reaches past MAX_PATH as it does below the folder a run starts in.
@pytest.mark.parametrize('runner', ['host', 'sfx'])
def test_deep_narrow_name_under_a_destination_path(runner, tmp_path, run, host, module):
    parent = tmp_path / 'parent'
    dest = parent / ('p' * (200 - len(winpath(parent))))
    name = deep_name(300)
    source = tmp_path / 'source'
    source.mkdir()
    if runner == 'host':
        dest.mkdir(parents=True)
        first = write_set(str(source), 'data', [Archive().file(name, b'deep').build()])[0]
        result = run(host, winpath(first), cwd=dest)
        assert result.lines() == ['Extracting ' + name], result.stdout
    else:
        archive = Archive().comment('Path=%s\r\n' % winpath(dest)).file(name, b'deep').build()
        first = write_set(str(source), 'setup', [archive], module=module)[0]
        result = run_module(first, tmp_path, {}, False)
    assert result.returncode == 0
    assert (dest / posix(name)).read_bytes() == b'deep'


def test_archive_that_cannot_be_opened(tmp_path, run, host):
    missing = tmp_path / 'missing.zef'
    result = run(host, winpath(missing), cwd=tmp_path)
    assert result.lines() == ['error: Cannot open %s' % winpath(missing)]
    assert result.returncode == 6
