"""The self-extractor as a user meets it: real windows under Xvfb, driven by tests/hosts/gui_driver.

Each scenario starts the module (or the prompt host) through the driver, which waits for windows
by caption with a timeout, reads and sets control texts, presses buttons and prints what it saw.
"""
import getpass
import re
import shutil
import subprocess
import zlib

import pytest

import os

from conftest import CODE_PAGE_ENV, ROOT
from zefwriter import Archive, write_set

MAIN = 'Orvant self-extracting archive'
REPLACE = 'Confirm file replace'
DEST, BROWSE, PANE, PROGRESS = 101, 102, 103, 104
INSTALL, CANCEL = 1, 2
BOX_TEXT = 65535   # the text of a message box
BOX_OK = 1


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


class Driven:
    def __init__(self, result):
        self.lines = result.lines()
        self.stdout = result.stdout
        self.driver_code = result.returncode

    def value(self, prefix):
        """The rest of the first line that starts with prefix."""
        for line in self.lines:
            if line.startswith(prefix + ' '):
                return line[len(prefix) + 1:]
            if line == prefix:
                return ''
        raise AssertionError('no line %r in:\n%s' % (prefix, self.stdout))

    def values(self, prefix):
        return [line[len(prefix) + 1:] for line in self.lines if line.startswith(prefix + ' ')]

    @property
    def exit(self):
        return int(self.value('exit'))


@pytest.fixture
def drive(build, run):
    driver = build / 'gui_driver.exe'

    def go(command_line, *steps, cwd=None, timeout=60, answers=(), env=None, page='cp1252'):
        args = ['--timeout=%d' % timeout]
        if cwd:
            args.append('--cwd=' + winpath(cwd))
        args += ['--answer=%s:%d' % answer for answer in answers]
        args += ['--run', command_line] + list(steps)
        env = dict(CODE_PAGE_ENV[page], **(env or {}))
        result = Driven(run(driver, *args, timeout=timeout * 3, env=env, encoding=page))
        assert result.driver_code == 0, result.stdout
        return result
    return go


def make_sfx(module, folder, archive, name='setup.exe'):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_bytes(module.read_bytes() + archive)
    return path


def three_files():
    return Archive().file('a.txt', b'new a').file('b.txt', b'new b').file('c.txt', b'new c')


def test_install_into_a_typed_destination(module, drive, tmp_path):
    archive = (Archive().comment('Title=Demo Setup\r\nText=Welcome to the demo\r\n')
               .folder('docs').file('docs\\readme.txt', b'read me').file('top.bin', bytes(range(256))))
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    dest = tmp_path / 'out' / 'new' / 'place'
    seen = drive(winpath(sfx), 'wait:Demo Setup', 'text:%d' % PANE, 'enabled:%d' % DEST,
                 'settext:%d=%s' % (DEST, winpath(dest)), 'click:%d' % INSTALL, 'gone', 'exit',
                 cwd=tmp_path)
    assert seen.value('text %d' % PANE) == 'Welcome to the demo'
    assert seen.value('enabled %d' % DEST) == '1'
    assert seen.exit == 0
    assert (dest / 'docs' / 'readme.txt').read_bytes() == b'read me'
    assert (dest / 'top.bin').read_bytes() == bytes(range(256))


# A destination typed with '/' is created like one typed with '\', however many of its folders
# are new.
SLASH_ROWS = [
    # the destination as typed, relative to the current folder or below it in full
    ('rel/fw', 'rel/fw'),
    ('<cwd>\\fwd/new/sl', 'fwd/new/sl'),
    ('<cwd>/mixed\\new/sl/', 'mixed/new/sl'),
]


@pytest.mark.parametrize('typed,created', SLASH_ROWS, ids=[row[0] for row in SLASH_ROWS])
def test_install_into_a_destination_typed_with_slashes(typed, created, module, drive, tmp_path):
    sfx = make_sfx(module, tmp_path / 'source', Archive().file('a.txt', b'a').build())
    work = tmp_path / 'work'
    work.mkdir()
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, typed.replace('<cwd>', winpath(work))),
                 'click:%d' % INSTALL, 'gone', 'exit', cwd=work)
    assert seen.exit == 0
    assert (work / created / 'a.txt').read_bytes() == b'a'


def test_default_help_then_cancel_before_install(module, drive, tmp_path):
    sfx = make_sfx(module, tmp_path / 'source', Archive().file('a.txt', b'a').build())
    work = tmp_path / 'work'
    work.mkdir()
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'text:%d' % PANE, 'text:%d' % DEST,
                 'progress:%d' % PROGRESS, 'click:%d' % CANCEL, 'gone', 'exit', cwd=work)
    help_text = seen.value('text %d' % PANE)
    assert 'Install' in help_text and 'Browse' in help_text and 'created automatically' in help_text
    # The destination starts as the current folder.
    assert seen.value('text %d' % DEST).lower() == winpath(work).replace('\\', '\\\\').lower()
    assert seen.value('progress %d' % PROGRESS) == '0'
    assert seen.exit == 255
    assert list(work.iterdir()) == []


def big_archive(first_error=False):
    """A small file, a large stored one and a last file: long enough to cancel in the middle."""
    big = bytes(256 << 20)
    archive = Archive()
    if first_error:
        archive.file('broken.txt', b'broken', data_crc=zlib.crc32(b'other'))
    else:
        archive.file('first.txt', b'first')
    return archive.file('big.bin', big).file('last.txt', b'last').build()


def test_cancel_during_extraction_deletes_the_partial_file(module, drive, tmp_path):
    sfx = make_sfx(module, tmp_path / 'source', big_archive())
    dest = tmp_path / 'dest'
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'waittext:%d=Extracting big.bin' % PANE,
                 'enabled:%d' % BROWSE, 'enabled:%d' % DEST, 'enabled:%d' % INSTALL,
                 'click:%d' % CANCEL, 'exit', cwd=tmp_path)
    # Only Cancel answers while the extraction runs.
    assert [seen.value('enabled %d' % i) for i in (BROWSE, DEST, INSTALL)] == ['0', '0', '0']
    assert seen.exit == 255
    assert (dest / 'first.txt').read_bytes() == b'first'
    assert not (dest / 'big.bin').exists()
    assert not (dest / 'last.txt').exists()


def test_cancel_after_an_error_line_ends_in_the_close_state(module, drive, tmp_path):
    sfx = make_sfx(module, tmp_path / 'source', big_archive(first_error=True))
    dest = tmp_path / 'dest'
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'waittext:%d=Extracting big.bin' % PANE,
                 'click:%d' % CANCEL, 'waittext:%d=Close' % INSTALL, 'text:%d' % PANE,
                 'enabled:%d' % INSTALL, 'cpu', 'hold:1500', 'cpu', 'click:%d' % INSTALL, 'exit',
                 cwd=tmp_path)
    assert 'CRC failed in broken.txt' in seen.value('text %d' % PANE)
    assert seen.value('enabled %d' % INSTALL) == '1'
    # The Close state sleeps until the user answers; it does not poll the queue.
    before, after = (int(v) for v in seen.values('cpu'))
    assert after - before < 500
    assert seen.exit == 255
    assert not (dest / 'big.bin').exists()
    assert not (dest / 'last.txt').exists()


def replace_steps(*buttons):
    """Answers one overwrite prompt per button; a tuple presses Rename and answers the rename box."""
    steps = []
    for button in buttons:
        steps += ['wait:' + REPLACE, 'text:101']
        if isinstance(button, tuple):
            new_name, rename_button = button
            steps += ['click:110', 'gone', 'wait:Rename']
            if new_name:
                steps += ['settext:102=' + new_name]
            steps += ['click:%d' % rename_button, 'gone']
        else:
            steps += ['click:%d' % button, 'gone']
    return steps


YES, NO, RENAME, YES_ALL, NO_ALL, PROMPT_CANCEL = 108, 109, 110, 111, 112, 113

OVERWRITE_ROWS = [
    # name, answers, expected contents, exit code (1 when nothing was extracted), prompts shown
    ('yes_no_yes', [YES, NO, YES], {'a.txt': b'new a', 'b.txt': b'old b', 'c.txt': b'new c'}, 0, 3),
    ('yes_to_all', [YES_ALL], {'a.txt': b'new a', 'b.txt': b'new b', 'c.txt': b'new c'}, 0, 1),
    ('no_then_no_to_all', [NO, NO_ALL],
     {'a.txt': b'old a', 'b.txt': b'old b', 'c.txt': b'old c'}, 1, 2),
    ('rename', [('renamed.txt', 1), NO, NO],
     {'a.txt': b'old a', 'renamed.txt': b'new a', 'b.txt': b'old b'}, 0, 3),
    ('rename_cancelled_asks_again', [('', 2), YES, NO, NO],
     {'a.txt': b'new a', 'b.txt': b'old b'}, 0, 4),
]


@pytest.mark.parametrize('row', OVERWRITE_ROWS, ids=[r[0] for r in OVERWRITE_ROWS])
def test_overwrite_prompt(row, module, drive, tmp_path):
    name, answers, expected, code, prompts = row
    dest = tmp_path / 'dest'
    dest.mkdir()
    for letter in 'abc':
        (dest / ('%s.txt' % letter)).write_bytes(b'old ' + letter.encode())
    sfx = make_sfx(module, tmp_path / 'source', three_files().build())
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, *replace_steps(*answers), 'exit', cwd=tmp_path)
    assert seen.exit == code
    shown = seen.values('text 101')
    assert len(shown) == prompts, seen.stdout
    assert all(v.endswith('.txt') for v in shown), shown
    for file_name, data in expected.items():
        assert (dest / file_name).read_bytes() == data, file_name


def test_overwrite_prompt_shows_both_files_and_cancel_ends_the_run(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    dest.mkdir()
    (dest / 'a.txt').write_bytes(b'old a, longer')
    sfx = make_sfx(module, tmp_path / 'source', three_files().build())
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:' + REPLACE, 'text:101', 'text:104', 'text:105',
                 'text:107', 'click:%d' % PROMPT_CANCEL, 'wait:' + MAIN,
                 'waittext:%d=Close' % INSTALL, 'click:%d' % INSTALL, 'exit', cwd=tmp_path)
    assert seen.value('text 101') == 'a.txt'
    assert seen.value('text 104') == '13 bytes'
    assert seen.value('text 105') == '5 bytes'
    assert seen.value('text 107').startswith('modified on ')
    assert seen.exit == 255
    assert (dest / 'a.txt').read_bytes() == b'old a, longer'
    assert not (dest / 'b.txt').exists()


def test_overwrite_prompt_shows_the_file_written_under_the_wide_name(module, drive, tmp_path):
    """The entry's narrow name is that of another file beside the one its wide name writes. The
    name's ANSI form, data?.bin, would match each of the namesakes data0.bin ... data9.bin (other
    sizes, other dates) as a wildcard: only the wide-named file's own size and date may show."""
    dest = tmp_path / 'dest'
    dest.mkdir()
    (dest / 'readme.txt').write_bytes(b'narrow file')
    wide = dest / 'data\u0416.bin'
    wide.write_bytes(b'wide')
    noon = 1308139200  # 2011-06-15 12:00 UTC
    os.utime(wide, (noon, noon))
    for digit in range(10):
        namesake = dest / ('data%d.bin' % digit)
        namesake.write_bytes(b'n' * (10 + digit))
        os.utime(namesake, (noon - (digit + 1) * 400 * 86400,) * 2)
    archive = Archive().file('readme.txt', b'new data', wide='data\u0416.bin').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:' + REPLACE, 'text:101', 'text:104', 'text:106',
                 'click:%d' % YES, 'exit', cwd=tmp_path, env={'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'})
    assert seen.value('text 101') == 'data?.bin'
    assert seen.value('text 104') == '4 bytes'
    assert seen.value('text 106').startswith('modified on 6/15/2011')
    assert seen.exit == 0
    assert wide.read_bytes() == b'new data'
    assert (dest / 'readme.txt').read_bytes() == b'narrow file'


def test_overwrite_prompt_finds_a_narrow_name_past_max_path(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    name = '\\'.join('%02d' % k + 'd' * 93 for k in range(3)) + '\\old.txt'
    old = dest / name.replace('\\', '/')
    old.parent.mkdir(parents=True)
    old.write_bytes(b'old a, longer')
    sfx = make_sfx(module, tmp_path / 'source', Archive().file(name, b'new').build())
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:' + REPLACE, 'text:104', 'click:%d' % YES, 'exit',
                 cwd=tmp_path)
    assert seen.value('text 104') == '13 bytes'
    assert seen.exit == 0
    assert old.read_bytes() == b'new'


def test_wrong_password_then_the_right_one(module, drive, tmp_path):
    archive = Archive(password='right').file('secret.txt', b'secret data', encrypt=True).build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    dest = tmp_path / 'dest'
    start = ['wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)), 'click:%d' % INSTALL,
             'wait:Enter password', 'text:102']

    wrong = drive(winpath(sfx), *start, 'settext:101=wrong', 'click:1', 'wait:Error',
                  'text:%d' % BOX_TEXT, 'click:%d' % BOX_OK, 'wait:' + MAIN, 'text:%d' % PANE,
                  'text:%d' % INSTALL, 'click:%d' % INSTALL, 'exit', cwd=tmp_path)
    assert wrong.value('text 102') == 'secret.txt'
    assert wrong.value('text %d' % PANE).split('\\n')[:2] == [
        'Extracting secret.txt', 'CRC failed in the encrypted file secret.txt (wrong password ?)']
    assert wrong.value('text %d' % BOX_TEXT).startswith('Some installation files are corrupt.')
    assert wrong.value('text %d' % INSTALL) == 'Close'
    assert wrong.exit == 3
    assert not (dest / 'secret.txt').exists()

    right = drive(winpath(sfx), *start, 'settext:101=right', 'click:1', 'gone', 'exit', cwd=tmp_path)
    assert right.exit == 0
    assert (dest / 'secret.txt').read_bytes() == b'secret data'


# An empty password cannot open an encrypted entry: OK on an empty field is answered as Cancel is.
@pytest.mark.parametrize('button', [1, 2], ids=['ok_empty', 'cancel'])
def test_password_prompt_left_empty_ends_the_run_as_cancelled(button, module, drive, build, tmp_path):
    marker_log = tmp_path / 'marker.log'
    archive = (Archive(password='pw').comment('Setup=setup.exe\r\n')
               .file('setup.exe', (build / 'setup_marker.exe').read_bytes()).file('plain.txt', b'plain')
               .file('secret.txt', b'secret', encrypt=True).build())
    sfx = make_sfx(module, tmp_path / 'source', archive)
    dest = tmp_path / 'dest'
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:Enter password', 'click:%d' % button, 'gone',
                 'absent:' + MAIN, 'exit', cwd=tmp_path,
                 answers=[('Error', BOX_OK)], env={'ZEF_MARKER_LOG': winpath(marker_log)})
    assert seen.exit == 255
    assert not any(line.startswith('answered') for line in seen.lines), seen.stdout
    assert (dest / 'plain.txt').read_bytes() == b'plain'
    assert not (dest / 'secret.txt').exists()
    assert not marker_log.exists()


SUMMARY_ROWS = [
    # name, archive, exit code, start of the summary text, error line
    ('checksum', lambda: Archive().file('bad.txt', b'data', data_crc=zlib.crc32(b'else')),
     3, 'Some installation files are corrupt.', 'CRC failed in bad.txt'),
    ('create', lambda: Archive().file('a|b.txt', b'pipe'),
     9, 'Some files could not be created.', 'Cannot create '),
    ('other', lambda: Archive().file('odd.bin', b'xyz', packed=b'xyz', version=36),
     1, 'Errors encountered while performing the operation', 'Unknown method in odd.bin'),
]


@pytest.mark.parametrize('row', SUMMARY_ROWS, ids=[r[0] for r in SUMMARY_ROWS])
def test_logged_errors_end_in_the_summary_and_close(row, module, drive, tmp_path):
    name, archive, code, summary, error = row
    sfx = make_sfx(module, tmp_path / 'source', archive().file('good.txt', b'good').build())
    dest = tmp_path / 'dest'
    seen = drive(winpath(sfx), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:Error', 'text:%d' % BOX_TEXT, 'click:%d' % BOX_OK,
                 'wait:' + MAIN, 'text:%d' % INSTALL, 'text:%d' % PANE, 'progress:%d' % PROGRESS,
                 'click:%d' % INSTALL, 'exit', cwd=tmp_path)
    assert seen.value('text %d' % BOX_TEXT).startswith(summary)
    assert seen.value('text %d' % INSTALL) == 'Close'
    assert error in seen.value('text %d' % PANE)
    assert int(seen.value('progress %d' % PROGRESS)) > 0
    assert seen.exit == code
    assert (dest / 'good.txt').read_bytes() == b'good'


def test_silent_switch_shows_no_window(module, drive, tmp_path):
    sfx = make_sfx(module, tmp_path / 'source', Archive().file('a.txt', b'a').build())
    dest = tmp_path / 'dest'
    dest.mkdir()
    seen = drive('"%s" /S' % winpath(sfx), cwd=dest, answers=[(MAIN, CANCEL), ('Error', BOX_OK)])
    assert seen.lines == ['exit 0']
    assert (dest / 'a.txt').read_bytes() == b'a'


def test_silent_switch_after_an_error_shows_the_summary(module, drive, tmp_path):
    archive = Archive().file('bad.txt', b'data', data_crc=1).file('a.txt', b'a').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    dest = tmp_path / 'dest'
    dest.mkdir()
    seen = drive('"%s" -s' % winpath(sfx), 'wait:Error', 'click:%d' % BOX_OK, 'wait:' + MAIN,
                 'text:%d' % INSTALL, 'click:%d' % INSTALL, 'exit', cwd=dest)
    assert seen.value('text %d' % INSTALL) == 'Close'
    assert seen.exit == 3
    assert (dest / 'a.txt').read_bytes() == b'a'


def test_window_shown_after_a_silent_runs_errors_selects_nothing(module, drive, tmp_path):
    """The hidden window shows with the lines it kept, the caret after the last, nothing selected."""
    archive = Archive()
    for k in range(40):
        archive.file('f%02d.txt' % k, b'data', **({'data_crc': 1} if k % 10 == 3 else {}))
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    dest = tmp_path / 'dest'
    dest.mkdir()
    seen = drive('"%s" /s' % winpath(sfx), 'wait:Error', 'click:%d' % BOX_OK, 'wait:' + MAIN,
                 'idle', 'text:%d' % PANE, 'sel:%d' % PANE, 'click:%d' % INSTALL, 'exit', cwd=dest)
    lines = seen.value('text %d' % PANE).split('\\n')
    assert lines[:2] == ['Extracting f00.txt', 'Extracting f01.txt']
    assert 'CRC failed in f33.txt' in lines and lines[-2:] == ['Extracting f39.txt', '']
    start, end = (int(v) for v in seen.value('sel %d' % PANE).split())
    # Every line but the last ends in a break of two characters.
    assert start == end == sum(len(line) + 2 for line in lines[:-1])
    assert seen.exit == 3


def test_a_long_windowed_run_keeps_every_first_error_line_and_the_last_lines(module, drive, tmp_path):
    """1,100 entries fail, 1,300 more are extracted: the pane keeps the first thousand error lines
    and then the last lines, each in its order."""
    archive = Archive().comment('Silent=2\r\n')
    for k in range(2400):
        archive.file('f%04d.txt' % k, b'%d' % k, **({'data_crc': 1} if k < 1100 else {}))
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    dest = tmp_path / 'dest'
    dest.mkdir()
    seen = drive(winpath(sfx), 'wait:Error', 'click:%d' % BOX_OK, 'wait:' + MAIN,
                 'text:%d' % PANE, 'click:%d' % INSTALL, 'exit', cwd=dest, timeout=300)
    assert seen.exit == 3
    shown = seen.value('text %d' % PANE).split('\\n')
    assert shown[-1] == ''
    shown = shown[:-1]
    log = []
    for k in range(2400):
        log.append('Extracting f%04d.txt' % k)
        if k < 1100:
            log.append('CRC failed in f%04d.txt' % k)
    first_errors = [line for line in log if line.startswith('CRC')][:1000]
    assert [line for line in shown if line.startswith('CRC')][:1000] == first_errors
    assert shown[-1000:] == log[-1000:]
    assert len(shown) <= 1000 + 1500


def peak_memory_of_a_run(build, program, *args, cwd):
    """Runs a Windows program and answers its exit code and its peak resident memory in KB.

    /usr/bin/time forks the program from a small process: a process forked from the test runner
    would count the runner's memory as its own."""
    report = cwd.parent / (cwd.name + '.peak')
    command = ['/usr/bin/time', '-f', '%M', '-o', str(report), str(ROOT / 'scripts' / 'wine-run'),
               '--build', str(build), str(program)] + list(args)
    proc = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=600)
    return proc.returncode, int(report.read_text().split()[-1])


def test_a_long_silent_run_takes_the_memory_of_a_short_one(module, build, tmp_path):
    """Each entry logs a line; the window (hidden until the end) must not hold more for more entries."""
    peaks = {}
    for count in (1000, 11000):
        archive = Archive()
        for folder in range(100):
            archive.folder('dir%02d' % folder)
        for k in range(count):
            archive.file('dir%02d\\file%06d.txt' % (k % 100, k), b'%d' % k)
        sfx = make_sfx(module, tmp_path / ('source%d' % count), archive.build())
        dest = tmp_path / ('dest%d' % count)
        dest.mkdir()
        code, peaks[count] = peak_memory_of_a_run(build, sfx, '/s', cwd=dest)
        assert code == 0
        written = [p for p in dest.rglob('*') if p.is_file()]
        assert len(written) == count
        assert (dest / 'dir99' / ('file%06d.txt' % (count - 1))).read_bytes() == b'%d' % (count - 1)
    # Each line held by the pane took several KB under Wine: 10,000 more lines, tens of MB more.
    assert peaks[11000] - peaks[1000] < 16 * 1024, peaks


def test_silent_command_of_the_script_runs_without_a_window(module, drive, tmp_path):
    dest = tmp_path / 'script dest'
    archive = Archive().comment('Silent=1\nPath=%s\n' % winpath(dest)).file('a.txt', b'a').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive(winpath(sfx), cwd=tmp_path, answers=[(MAIN, CANCEL), ('Error', BOX_OK)])
    assert seen.lines == ['exit 0']
    assert (dest / 'a.txt').read_bytes() == b'a'


# UTF-8 as the ANSI code page: U+0939 takes three bytes, so every limit in bytes may fall inside one.
HA = '\u0939'


def test_long_title_and_destination_in_utf8_end_with_whole_characters(module, drive, tmp_path):
    """The caption keeps what a script line holds (4095 bytes with its name), the destination
    1023 bytes: each cut falls inside a character, and a control given the cut character would
    show the memory after the text."""
    script = 'Title=XT%s\r\nPath=.\\a%s\r\n' % (HA * 1400, HA * 400)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script.encode('utf-8'))
                   .file('a.txt', b'a').build())
    seen = drive(winpath(sfx), 'waitprefix:XT', 'text:%d' % DEST, 'click:%d' % CANCEL, 'exit',
                 cwd=tmp_path, page='utf-8')
    assert seen.value('window') == 'XT' + HA * 1362
    assert seen.value('text %d' % DEST) == 'a' + HA * 340
    assert seen.exit == 255


def test_wide_script_in_utf8_keeps_its_tail(module, drive, tmp_path):
    """A script stored wide takes three bytes a character in UTF-8: its lines after a long title
    still act."""
    script = 'Title=XT%s\r\nPath=.\\sub\r\n' % (HA * 200)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script, wide=True)
                   .file('a.txt', b'a').build())
    seen = drive('"%s" /S' % winpath(sfx), cwd=tmp_path, answers=[('Error', BOX_OK)], page='utf-8')
    assert seen.lines == ['exit 0']
    assert (tmp_path / 'sub' / 'a.txt').read_bytes() == b'a'
    assert not (tmp_path / 'a.txt').exists()


SILENT_ROWS = [
    # script lines, destination field enabled, Browse enabled
    ('Silent=2', '0', '1'),
    ('Silent', '0', '1'),
    ('Silent=5', '1', '1'),
]


@pytest.mark.parametrize('row', SILENT_ROWS, ids=[r[0] for r in SILENT_ROWS])
def test_unattended_modes_press_install_and_report_an_inaccessible_destination(
        row, module, drive, tmp_path):
    script, dest_enabled, browse_enabled = row
    blocker = tmp_path / 'blocker'
    blocker.write_bytes(b'a file where a folder should be')
    target = winpath(blocker / 'sub')
    archive = Archive().comment('%s\nPath=%s\n' % (script, target)).file('a.txt', b'a').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive(winpath(sfx), 'wait:Error', 'text:%d' % BOX_TEXT, 'wait:' + MAIN,
                 'enabled:%d' % DEST, 'enabled:%d' % BROWSE, 'text:%d' % DEST, 'wait:Error',
                 'click:%d' % BOX_OK, 'exit', cwd=tmp_path)
    assert seen.value('text %d' % BOX_TEXT) == '"%s"\\nfolder is not accessible' % target.replace('\\', '\\\\')
    assert seen.value('enabled %d' % DEST) == dest_enabled
    assert seen.value('enabled %d' % BROWSE) == browse_enabled
    assert seen.exit == 1
    assert not (tmp_path / 'a.txt').exists()


def test_script_with_every_command_kind(module, drive, build, run, tmp_path):
    dest = tmp_path / 'dest'
    dest.mkdir()
    (dest / 'a.txt').write_bytes(b'old a')
    log = tmp_path / 'marker.log'
    script = '\r\n'.join([
        'Title=Every command',
        'Text',
        '{',
        'Welcome   ',
        '  to the setup',
        '}',
        'Path=%s' % winpath(dest),
        'Overwrite=1',
        'Setup=setup.exe /q',
        'Presetup=prepare.exe',
        'Delete=old.txt',
        'Shortcut=D, app.exe, Zef every command, Demo, Demo',
        'License=Terms',
        '{',
        'Some terms',
        '}',
        'ExtSign=abc',
        'SavePath',
        'TempMode',
        'Silent=0',
        # The tail of an overlong line, and a value too long after expansion, are no commands.
        'x' * 5000 + 'Title=Hijacked',
        'Title=%ZEFBIG%%ZEFBIG%',
        'title =Not a command',
    ])
    marker = (build / 'setup_marker.exe').read_bytes()
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('a.txt', b'new a')
                   .file('b.txt', b'b').file('setup.exe', marker).build())
    home = build / 'wine' / 'prefix' / 'drive_c' / 'users' / getpass.getuser()
    try:
        seen = drive(winpath(sfx), 'wait:Terms', 'text:101', 'click:1', 'wait:Every command',
                     'text:%d' % PANE, 'text:%d' % DEST, 'enabled:%d' % BROWSE, 'enabled:%d' % DEST,
                     'click:%d' % INSTALL, 'gone', 'exit', cwd=tmp_path,
                     env={'ZEFBIG': 'y' * 3000, 'ZEF_MARKER_LOG': winpath(log)})
        licence, destination = seen.values('text 101')   # the licence text, then the destination
        assert 'Some terms' in licence
        # The block's lines lose their trailing spaces; shown as plain text, line breaks and runs
        # of spaces fold into single spaces.
        assert seen.value('text %d' % PANE) == 'Welcome to the setup '
        # TempMode: a fresh temporary folder, Browse and the field disabled; Silent=0 waits for Install.
        temp = destination.replace('\\\\', '\\')
        assert re.search(r'\\Temp\\ZefSFX\d+$', temp), temp
        assert seen.value('enabled %d' % BROWSE) == '0'
        assert seen.value('enabled %d' % DEST) == '0'
        assert seen.exit == 0
        # Setup ran from the temporary folder, which is gone; the Path destination was not used.
        lines = log.read_text().splitlines()
        assert 'setup.exe cwd ' + temp in lines
        assert 'setup.exe files a.txt|b.txt|setup.exe' in lines
        assert [line for line in lines if line.startswith('setup.exe args ')][0].endswith(' /q')
        assert not (build / 'wine' / 'prefix' / 'drive_c' / temp[3:].replace('\\', '/')).exists()
        assert (dest / 'a.txt').read_bytes() == b'old a'
        assert (home / 'Desktop' / 'Zef every command' / 'Demo.lnk').exists()
    finally:
        shutil.rmtree(home / 'Desktop' / 'Zef every command', ignore_errors=True)
        run('reg', 'delete', 'HKCU\\Software\\Orvant SFX', '/v', re.sub(r'[:\\\\/]', '%', winpath(dest)), '/f')


def test_next_volume_prompt_finds_a_moved_volume(module, drive, tmp_path):
    content = bytes(range(256)) * 3
    volumes = (Archive().file('first.txt', b'1').file('big.bin', content, split=[100, 300])
               .file('last.txt', b'3').build_volumes())
    source, moved, dest = tmp_path / 'source', tmp_path / 'moved', tmp_path / 'dest'
    source.mkdir()
    moved.mkdir()
    paths = write_set(str(source), 'setup', volumes, module=module)
    for path in paths[1:]:
        os.rename(path, moved / os.path.basename(path))
    seen = drive(winpath(paths[0]), 'wait:' + MAIN, 'settext:%d=%s' % (DEST, winpath(dest)),
                 'click:%d' % INSTALL, 'wait:Next volume is required', 'text:101',
                 'settext:101=' + winpath(moved / os.path.basename(paths[1])), 'click:1', 'gone',
                 'exit', cwd=tmp_path)
    assert seen.value('text 101').lower().endswith('setup.z00')
    assert seen.exit == 0
    assert (dest / 'big.bin').read_bytes() == content
    assert (dest / 'last.txt').read_bytes() == b'3'


# The prompts on their own, raised by the prompt host.

@pytest.fixture
def prompt_host(build):
    return winpath(build / 'prompt_host.exe')


NEXT_VOLUME_ROWS = [
    ('ok_unchanged', [], 1, 'setup.z02'),
    ('ok_edited', ['settext:101=D:\\disks\\setup.z02'], 1, 'D:\\\\disks\\\\setup.z02'),
    ('cancel', ['settext:101=ignored.z02', 'click:2', 'exit'], 0, 'setup.z02'),
]


@pytest.mark.parametrize('row', NEXT_VOLUME_ROWS, ids=[r[0] for r in NEXT_VOLUME_ROWS])
def test_next_volume_prompt(row, prompt_host, drive, tmp_path):
    name, steps, result, volume = row
    if not steps or steps[-1] != 'exit':
        steps = steps + ['click:1', 'exit']
    seen = drive(prompt_host + ' nextvol setup.z02', 'wait:Next volume is required', 'text:101',
                 *steps, cwd=tmp_path)
    assert seen.value('text 101') == 'setup.z02'
    assert seen.value('nextvol') == '%d %s' % (result, volume.replace('\\\\', '\\'))


def test_next_volume_browse_opens_the_picker_on_the_expected_name(prompt_host, drive, tmp_path):
    seen = drive(prompt_host + ' nextvol setup.z02', 'wait:Next volume is required', 'click:102',
                 'wait:Next volume', 'click:2', 'gone', 'wait:Next volume is required', 'click:1',
                 'exit', cwd=tmp_path)
    assert seen.value('nextvol') == '1 setup.z02'


def test_password_prompt_asks_until_a_password_is_given(prompt_host, drive, tmp_path):
    seen = drive(prompt_host + ' password archive\\secret.txt 3', 'wait:Enter password', 'text:102',
                 'click:1', 'gone', 'wait:Enter password', 'settext:101=pw', 'click:1', 'exit',
                 cwd=tmp_path)
    assert seen.value('text 102') == 'archive\\\\secret.txt'
    # The empty answer is a refusal, as Cancel is; the first password given is kept.
    assert seen.values('password') == ['0  cancel', '1 pw', '1 pw']


def test_password_prompt_cancel(prompt_host, drive, tmp_path):
    seen = drive(prompt_host + ' password secret.txt 1', 'wait:Enter password', 'settext:101=typed',
                 'click:2', 'exit', cwd=tmp_path)
    assert seen.values('password') == ['0  cancel']


# The sizes of the overwrite question are grouped with the locale's whole thousand separator: a
# no-break space, under UTF-8 as the ANSI code page, is two bytes. (Georgian takes UTF-8 for want
# of an ANSI code page of its own; the test names only files of ASCII names.)
SEPARATOR_ROWS = [
    ('comma', 'cp1252', {}, '7,654,321 bytes'),
    ('no_break_space', 'utf-8', {'ZEF_WINE_LANG': 'ka_GE.UTF-8'}, '7\u00a0654\u00a0321 bytes'),
]


@pytest.mark.parametrize('row', SEPARATOR_ROWS, ids=[r[0] for r in SEPARATOR_ROWS])
def test_overwrite_prompt_groups_sizes_with_the_whole_separator(row, prompt_host, drive, tmp_path):
    _, page, env, shown = row
    existing = tmp_path / 'existing.bin'
    existing.write_bytes(b'x' * 7654321)
    seen = drive('%s overwrite %s 7654321 1' % (prompt_host, winpath(existing)), 'wait:' + REPLACE,
                 'text:104', 'text:105', 'click:109', 'exit', cwd=tmp_path, page=page, env=env)
    assert seen.value('text 104') == shown
    assert seen.value('text 105') == shown


def test_overwrite_prompt_of_a_large_entry_and_a_long_rename(prompt_host, drive, tmp_path):
    existing = tmp_path / 'existing.bin'
    existing.write_bytes(b'12345')
    new_name = 'n' * 100
    seen = drive('%s overwrite %s 3000000000 1' % (prompt_host, winpath(existing)),
                 'wait:' + REPLACE, 'text:104', 'text:105', 'text:107', 'click:110', 'wait:Rename',
                 'focus', 'sel:102', 'settext:102=' + new_name, 'click:1', 'exit', cwd=tmp_path)
    # The new name is typed over the old one at once.
    assert seen.value('focus') == '102'
    assert seen.value('sel 102') == '0 %d' % len(winpath(existing))
    assert seen.value('text 104') == '5 bytes'
    assert seen.value('text 105') == '3,000,000,000 bytes'
    assert seen.value('text 107').startswith('modified on 5/17/2024')
    assert seen.value('overwrite') == 'R ' + new_name


# The name typed over a file is taken whole; one that cannot be written whole in the 1024-byte name
# (too long, or with a character outside the code page) is refused with a word, and the prompt stays
# for another. The prompts for a next volume read their name the same way.
def utf8_hex(text):
    return text.encode('utf-8').hex()


TYPED_NAME_ROWS = [
    # id, code page, prompt, steps that type the name, what the box says (or None), the answer
    ('devanagari_with_extension', 'utf-8', 'overwrite', ['settext:102=' + HA * 26 + '.txt'], None,
     'overwrite R ' + HA * 26 + '.txt'),
    ('longest_name', 'cp1252', 'overwrite', ['settext:102=' + 'n' * 1023], None, 'overwrite R ' + 'n' * 1023),
    ('too_long', 'cp1252', 'overwrite', ['settext:102=' + 'n' * 1024], 'Cannot create ' + 'n' * 1009,
     'overwrite R short.txt'),
    ('outside_the_code_page', 'cp1252', 'overwrite', ['setutf8:102=' + utf8_hex(HA + '.txt')],
     'Cannot create ?.txt', 'overwrite R short.txt'),
    ('too_long_in_utf8', 'utf-8', 'overwrite', ['settext:102=' + HA * 342], 'Cannot create ' + HA * 336,
     'overwrite R short.txt'),
    ('volume_too_long', 'cp1252', 'nextvol', ['settext:101=' + 'v' * 1100], 'Cannot open ' + 'v' * 1011,
     'nextvol 1 short.txt'),
    ('volume_outside_the_code_page', 'cp1252', 'nextvol', ['setutf8:101=' + utf8_hex('\u4e00.z02')],
     'Cannot open ?.z02', 'nextvol 1 short.txt'),
]


@pytest.mark.parametrize('row', TYPED_NAME_ROWS, ids=[r[0] for r in TYPED_NAME_ROWS])
def test_a_typed_name_is_taken_whole_or_refused_with_a_word(row, prompt_host, drive, tmp_path):
    _, page, prompt, typing, refusal, answer = row
    existing = tmp_path / 'existing.bin'
    existing.write_bytes(b'old')
    if prompt == 'overwrite':
        command = '%s overwrite %s 3 1' % (prompt_host, winpath(existing))
        steps = ['wait:' + REPLACE, 'click:110', 'wait:Rename']
        field, caption = 102, 'Rename'
    else:
        command = prompt_host + ' nextvol setup.z02'
        steps = ['wait:Next volume is required']
        field, caption = 101, 'Next volume is required'
    steps += typing + ['click:1']
    if refusal:
        steps += ['wait:Error', 'text:%d' % BOX_TEXT, 'click:1', 'gone', 'wait:' + caption,
                  'settext:%d=short.txt' % field, 'click:1']
    seen = drive(command, *steps, 'exit', cwd=tmp_path, page=page, timeout=30)
    if refusal:
        assert seen.value('text %d' % BOX_TEXT) == refusal
    kind, answered = answer.split(' ', 1)
    assert seen.value(kind) == answered
    assert seen.exit == 0
