"""Security descriptors ("ACL") and alternate streams ("STM") restored after their entry, under
Wine: streams become sibling files named "host:stream", and SetFileSecurity maps the
discretionary list onto the mode bits. What Wine cannot show (owner and system list written,
privileges, the 9x family) goes through extract_host's recorders (--security, --windows9x).
"""
import os
import stat

import pytest

from zefwriter import Archive, blocks as b, security as sd
from zefwriter.lz29 import encode

MTIME_UTC = 1580702706
MTIME = (2020, 2, 3, 4, 5, 6)
READ_ONLY = sd.descriptor(sd.ADMINISTRATORS, sd.ADMINISTRATORS, None,
                          sd.acl(sd.ace(sd.ACCESS_ALLOWED, sd.FILE_GENERIC_READ, sd.EVERYONE)))
FULL = sd.descriptor(sd.ADMINISTRATORS, sd.ADMINISTRATORS,
                     sd.acl(sd.ace(sd.SYSTEM_AUDIT, sd.FILE_ALL_ACCESS, sd.EVERYONE)),
                     sd.acl(sd.ace(sd.ACCESS_ALLOWED, sd.FILE_ALL_ACCESS, sd.EVERYONE)))
WRITE_BITS = stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


@pytest.fixture
def extract(build, run, tmp_path):
    """Extracts an archive into parent/dest; answers (log lines, prompt lines, code, dest)."""
    def go(archive, *args):
        parent = tmp_path / 'parent'
        dest = parent / 'dest'
        dest.mkdir(parents=True)
        (parent / 'sentinel.txt').write_bytes(b'must stay')
        path = tmp_path / 'set.zef'
        path.write_bytes(archive)
        result = run(build / 'extract_host.exe', *args, winpath(path), cwd=dest,
                     env={'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'})
        # Nothing ever lands beside the destination.
        assert sorted(p.name for p in parent.iterdir()) == ['dest', 'sentinel.txt']
        lines = result.lines()
        return ([l for l in lines if not l.startswith('? ')],
                [l for l in lines if l.startswith('? ')], result.returncode, dest)
    return go


def test_streams_land_beside_their_host_which_keeps_its_times_and_read_only_bit(extract):
    archive = (Archive()
               .file('notes.txt', b'text', attrs=0x21, mtime=MTIME)
               .stream(':author', b'me').stream(':rev:$DATA', b'7')
               .folder('dir', mtime=MTIME).stream(':s', b'folder stream')
               .file('a', b'1').stream(':s', TEXT, packed=encode(TEXT))
               .build())
    log, _, code, dest = extract(archive)
    assert log == ['Extracting notes.txt', 'Extracting dir', 'Extracting a'] and code == 0
    assert (dest / 'notes.txt:author').read_bytes() == b'me'
    assert (dest / 'notes.txt:rev:$DATA').read_bytes() == b'7'
    assert (dest / 'dir:s').read_bytes() == b'folder stream'
    # A one-character host is written as '.\a:s', never as the drive 'a:'.
    assert (dest / 'a:s').read_bytes() == TEXT
    notes = (dest / 'notes.txt').stat()
    assert int(notes.st_mtime) == MTIME_UTC and not notes.st_mode & stat.S_IWUSR
    assert (dest / 'notes.txt').read_bytes() == b'text'
    assert int((dest / 'dir').stat().st_mtime) == MTIME_UTC


TEXT = b'stream text that compresses well. ' * 200


# (stream block arguments, what must exist afterwards, log after 'Extracting a.txt', code)
STREAM_FAILURES = {
    'crc_failure': (dict(data_crc=0), [], 3),
    # Without encrypted headers the reader holds no password: passed over without a trace.
    'encrypted_without_password': (dict(encrypt=True, password='pw'), [], 0),
    'stored_shorter_than_its_size': (dict(unpacked_size=50, data_crc=b.crc32(b'data')), [], 3),
}


@pytest.mark.parametrize('name', list(STREAM_FAILURES))
def test_stream_whose_data_fails_leaves_nothing(extract, name):
    kw, _, want_code = STREAM_FAILURES[name]
    archive = Archive().file('a.txt', b'a').stream(':s', b'data', **kw).build()
    log, _, code, dest = extract(archive)
    assert log == ['Extracting a.txt'] and code == want_code
    assert sorted(os.listdir(dest)) == ['a.txt']


def test_blocks_after_a_failed_entry_are_not_applied(extract):
    archive = (Archive().file('bad.txt', b'x', data_crc=1).stream(':s', b'data')
               .acl(READ_ONLY).build())
    log, prompts, code, dest = extract(archive, '--security=granted')
    assert log == ['Extracting bad.txt', 'error: CRC failed in bad.txt'] and code == 3
    assert prompts == [] and os.listdir(dest) == []


HOSTILE_PARTS = [':..\\..\\x', '\\..\\x', '..\\x', ':', '::$DATA', ':a:', ':a:b', ':a\\b',
                 ':a/b', ':/x', 'x', ':a:$DATAX', ':..\\sentinel.txt',
                 # The system drops trailing dots and spaces: each of these names the host itself.
                 ':.', ':..', ': ', ':. .', ': :$DATA']


@pytest.mark.parametrize('part', HOSTILE_PARTS)
def test_hostile_stream_part_writes_nothing(extract, part):
    archive = Archive().file('a.txt', b'a').stream(part, b'evil').file('b.txt', b'b').build()
    log, _, code, dest = extract(archive)
    assert log == ['Extracting a.txt', 'error: The file "a.txt%s" header is corrupt' % part,
                   'Extracting b.txt']
    assert code == 3
    assert sorted(os.listdir(dest)) == ['a.txt', 'b.txt']
    assert not (dest.parent.parent / 'x').exists()


def test_stream_part_without_own_data_names_nothing(extract):
    archive = (Archive().file('a.txt', b'a').stream(':first', b'1')
               .service('STM', b'second').build())
    log, _, code, dest = extract(archive)
    assert log == ['Extracting a.txt', 'error: The file "a.txt" header is corrupt'] and code == 3
    assert sorted(os.listdir(dest)) == ['a.txt', 'a.txt:first']


@pytest.mark.parametrize('part_length, refused', [
    (1018, False),  # 'a.txt' and the part: 1023 units, which fit the 1024-unit buffer
    (1019, True),
])
def test_stream_path_must_fit_whole(extract, part_length, refused):
    part = ':' + 's' * (part_length - 1)
    archive = Archive().file('a.txt', b'a').stream(part, b'data').build()
    log, _, code, dest = extract(archive)
    assert log[0] == 'Extracting a.txt' and len(log) == 2
    if refused:
        assert log[1].startswith('error: The file "a.txt:sss') and code == 3
    else:
        # Not cut and not refused: the system is asked, and no file system takes such a name.
        assert log[1].startswith('error: Cannot create a.txt:sss') and code == 9
    assert sorted(os.listdir(dest)) == ['a.txt']


def test_descriptor_sets_the_access_that_wine_maps_onto_mode_bits(extract):
    archive = (Archive().file('r.txt', b'r').acl(READ_ONLY).file('w.txt', b'w').acl(FULL)
               .folder('dir').acl(READ_ONLY).build())
    log, _, code, dest = extract(archive)
    assert log == ['Extracting r.txt', 'Extracting w.txt', 'Extracting dir'] and code == 0
    assert not (dest / 'r.txt').stat().st_mode & WRITE_BITS
    assert (dest / 'w.txt').stat().st_mode & WRITE_BITS == WRITE_BITS


def test_malformed_descriptor_is_refused(extract):
    broken = bytearray(READ_ONLY)
    broken[16] = 0xF0  # the discretionary list's offset points past the data
    archive = Archive().file('a.txt', b'a').acl(bytes(broken)).acl(b'').build()
    log, prompts, code, dest = extract(archive, '--security=granted')
    assert log == ['Extracting a.txt', 'error: The file "a.txt" header is corrupt'] and code == 3
    # Neither the malformed nor the empty descriptor reaches the system.
    assert prompts == []


@pytest.mark.parametrize('mode, flags, code', [
    ('granted', 15, 0),   # owner, group, discretionary and system lists
    ('no-sacl', 7, 0),    # without SeSecurityPrivilege the system list is not written
    ('refused', 15, 1),   # the system refuses: no line, exit code 1
])
def test_descriptor_flags_privileges_and_name_form(extract, mode, flags, code):
    archive = (Archive().file('a.txt', b'a').acl(FULL).acl(READ_ONLY)
               .file('Ωmega.txt', b'w', wide=True).acl(FULL).build())
    log, prompts, got_code, _ = extract(archive, '--security=' + mode)
    assert log[0] == 'Extracting a.txt' and len(log) == 2
    # The privileges are asked for once per process, before the first descriptor.
    # On the NT family every name is set through the wide call, a narrow one converted.
    assert prompts[:4] == ['? privilege SeSecurityPrivilege', '? privilege SeRestorePrivilege',
                           '? security W %d a.txt' % flags, '? security W %d a.txt' % flags]
    assert len(prompts) == 5 and prompts[4].startswith('? security W %d ' % flags)
    assert prompts[4].endswith('mega.txt')
    assert got_code == code


def test_narrow_name_past_max_path_gets_its_descriptor_and_stream(extract):
    name = '\\'.join('%02d' % k + 'd' * 93 for k in range(3)) + '\\notes.txt'
    archive = (Archive().file(name, b'text', attrs=0x21, mtime=MTIME).acl(FULL)
               .stream(':author', b'me').build())
    log, prompts, code, dest = extract(archive, '--security=granted')
    assert log == ['Extracting ' + name] and code == 0
    # Past MAX_PATH the system is given the full path in its long form.
    [call] = prompts[2:]
    assert call.startswith('? security W 15 \\\\?\\') and call.endswith('\\dest\\' + name)
    path = dest / name.replace('\\', '/')
    assert (path.parent / 'notes.txt:author').read_bytes() == b'me'
    assert int(path.stat().st_mtime) == MTIME_UTC and not path.stat().st_mode & stat.S_IWUSR


def test_nothing_is_restored_on_the_9x_family(extract):
    archive = Archive().file('a.txt', b'a').acl(FULL).stream(':s', b'data').build()
    log, prompts, code, dest = extract(archive, '--security=granted', '--windows9x')
    assert log == ['Extracting a.txt'] and code == 0 and prompts == []
    assert sorted(os.listdir(dest)) == ['a.txt']
