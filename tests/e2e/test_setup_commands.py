"""The script commands that reach outside the self-extractor, run for real under Wine and Xvfb:
the licence window, temporary-folder mode, Presetup and Setup programs, Delete, Shortcut and SavePath.

Programs that the scripts start are copies of the setup marker (tests/programs/setup_marker.cpp),
which logs how it was started; shortcuts are read back by tests/hosts/link_reader; the saved
destinations by Wine's reg tool.
"""
import getpass
import os
import pathlib
import re
import shutil
import threading
import time

import pytest

from zefwriter import Archive, write_set
from test_long_translations import cut, splits_a_character
from test_windowed_run import BOX_OK, BOX_TEXT, CANCEL, DEST, INSTALL, MAIN, drive, make_sfx, winpath  # noqa: F401

LICENSE_ACCEPT, LICENSE_DECLINE, LICENSE_TEXT = 1, 2, 101
IDYES, IDNO = 6, 7
CSIDL = {'P': 2, 'S': 11, 'T': 7, 'D': 16}


def dest_text(path):
    """A path as the driver prints a control text."""
    return winpath(path).replace('\\', '\\\\')


@pytest.fixture
def marker(build):
    return (build / 'setup_marker.exe').read_bytes()


@pytest.fixture
def unix(build):
    """The Unix path of a Windows path on drive C: (the prefix) or Z: (the root)."""
    def convert(path):
        drive_letter, rest = path[0].upper(), path[3:].replace('\\', '/')
        if drive_letter == 'Z':
            return pathlib.Path('/' + rest)
        assert drive_letter == 'C', path
        return build / 'wine' / 'prefix' / 'drive_c' / rest
    return convert


class MarkerLog:
    """The marker's log: (program, key, value) in the order written."""

    def __init__(self, path):
        self.path = path

    def entries(self):
        if not self.path.exists():
            return []
        rows = []
        for line in self.path.read_bytes().decode('cp1252').splitlines():
            name, key, *value = line.split(' ', 2)
            rows.append((name, key, value[0] if value else ''))
        return rows

    def value(self, name, key):
        values = [v for n, k, v in self.entries() if n == name and k == key]
        assert len(values) == 1, (name, key, self.entries())
        return values[0]

    def keys(self, name):
        return [k for n, k, _ in self.entries() if n == name]

    def wait_end(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while 'end' not in self.keys(name):
            assert time.monotonic() < deadline, self.entries()
            time.sleep(0.05)


@pytest.fixture
def log(tmp_path):
    return MarkerLog(tmp_path / 'marker.log')


def marker_env(log, **extra):
    env = {'ZEF_MARKER_LOG': winpath(log.path)}
    env.update({'ZEF_MARKER_' + k.upper(): str(v) for k, v in extra.items()})
    return env


# The licence window.

def licence_sfx(module, tmp_path, dest, extra=''):
    script = ('Title=Licensed setup\r\nLicense=Terms of use\r\n{\r\nYou may install this program.\r\n'
              '}\r\nPath=%s\r\n%s' % (winpath(dest), extra))
    return make_sfx(module, tmp_path / 'source', Archive().comment(script).file('a.txt', b'a').build())


def test_licence_accepted_then_installed(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    sfx = licence_sfx(module, tmp_path, dest)
    seen = drive(winpath(sfx), 'wait:Terms of use', 'text:%d' % LICENSE_TEXT, 'enabled:%d' % LICENSE_ACCEPT,
                 'click:%d' % LICENSE_ACCEPT, 'wait:Licensed setup', 'click:%d' % INSTALL, 'gone', 'exit',
                 cwd=tmp_path)
    assert 'You may install this program.' in seen.value('text %d' % LICENSE_TEXT)
    assert seen.exit == 0
    assert (dest / 'a.txt').read_bytes() == b'a'


def test_licence_declined_installs_nothing(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    sfx = licence_sfx(module, tmp_path, dest)
    seen = drive(winpath(sfx), 'wait:Terms of use', 'click:%d' % LICENSE_DECLINE, 'exit', cwd=tmp_path)
    assert seen.exit == 255
    assert not dest.exists()


def test_licence_is_not_shown_with_the_silent_switch(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    sfx = licence_sfx(module, tmp_path, dest)
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path, answers=[('Terms of use', LICENSE_DECLINE)])
    assert seen.lines == ['exit 0']
    assert (dest / 'a.txt').read_bytes() == b'a'


# Temporary-folder mode.

def temp_sfx(module, marker, folder, script):
    archive = (Archive().comment(script).file('setup.exe', marker).folder('data')
               .file('data\\readme.txt', b'read me'))
    return make_sfx(module, folder, archive.build())


def check_ran_in_a_temporary_folder(log, unix, args_tail):
    """The marker ran from a fresh temporary folder that is gone now; answers that folder."""
    folder = log.value('setup.exe', 'cwd')
    assert re.search(r'\\Temp\\ZefSFX\d+$', folder), folder
    assert log.value('setup.exe', 'files') == 'data|setup.exe'
    assert log.value('setup.exe', 'args').endswith(args_tail)
    assert log.keys('setup.exe')[-1] == 'end'   # waited for before the folder went
    assert not unix(folder).exists()
    return folder


def test_temp_mode_runs_setup_from_the_temporary_folder_and_removes_it(module, marker, drive, log, unix,
                                                                         tmp_path):
    sfx = temp_sfx(module, marker, tmp_path / 'source', 'TempMode\r\nSetup=setup.exe /q\r\n')
    seen = drive(winpath(sfx), cwd=tmp_path, env=marker_env(log, wait_ms=500))
    assert seen.exit == 0
    check_ran_in_a_temporary_folder(log, unix, 'setup.exe" /q')


def test_temp_mode_removes_its_folder_after_a_console_setup_program(module, drive, unix, tmp_path):
    """A console program's host holds the folder as its current folder for a moment after the
    program has ended: the folder goes once it lets go."""
    archive = Archive().comment('TempMode\r\nSetup=cmd /c exit\r\n').folder('data').file('data\\a.txt', b'a')
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    before = temp_folders(unix)
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert temp_folders(unix) == before


QUESTION_ROWS = [
    # answer, exit code
    (IDNO, 255),
    (IDYES, 0),
]


@pytest.mark.parametrize('answer,code', QUESTION_ROWS, ids=['no', 'yes'])
def test_temp_mode_question(answer, code, module, marker, drive, log, unix, tmp_path):
    script = 'TempMode=Extract to a temporary folder?\\nSetup starts next.@Temp setup\r\nSetup=setup.exe\r\n'
    sfx = temp_sfx(module, marker, tmp_path / 'source', script)
    temp = unix('C:\\users\\%s\\Temp' % getpass.getuser())
    before = sorted(p.name for p in temp.iterdir())
    seen = drive(winpath(sfx), 'wait:Temp setup', 'text:%d' % BOX_TEXT, 'click:%d' % answer, 'exit',
                 cwd=tmp_path, env=marker_env(log))
    assert seen.value('text %d' % BOX_TEXT) == 'Extract to a temporary folder?\\nSetup starts next.'
    assert seen.exit == code
    if answer == IDNO:
        assert log.entries() == []
    else:
        check_ran_in_a_temporary_folder(log, unix, 'setup.exe"')
    assert sorted(p.name for p in temp.iterdir()) == before


def test_temp_mode_asks_nothing_with_the_silent_switch(module, marker, drive, log, unix, tmp_path):
    script = 'TempMode=Extract to a temporary folder?@Temp setup\r\nSetup=setup.exe\r\n'
    sfx = temp_sfx(module, marker, tmp_path / 'source', script)
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path, env=marker_env(log),
                 answers=[('Temp setup', IDNO)])
    assert seen.lines == ['exit 0']
    check_ran_in_a_temporary_folder(log, unix, 'setup.exe" /s')


@pytest.mark.parametrize('licence_button,code', [(LICENSE_DECLINE, 255), (LICENSE_ACCEPT, 0)],
                         ids=['declined', 'accepted'])
def test_folder_named_like_the_prefix_survives(licence_button, code, module, marker, drive, log, unix,
                                               tmp_path):
    """The setup file sits in the user's own folder, whose name begins like a temporary folder's."""
    users = tmp_path / 'ZefSFX downloads'
    script = 'TempMode\r\nLicense\r\n{\r\nTerms\r\n}\r\nSetup=setup.exe\r\n'
    sfx = temp_sfx(module, marker, users, script)
    (users / 'notes.txt').write_bytes(b'the user\'s notes')
    seen = drive(winpath(sfx), 'wait:License', 'click:%d' % licence_button, 'exit', cwd=users,
                 env=marker_env(log))
    assert seen.exit == code
    assert sorted(p.name for p in users.iterdir()) == ['notes.txt', 'setup.exe']
    if code == 0:
        check_ran_in_a_temporary_folder(log, unix, 'setup.exe"')


def run_held_by_setup(sfx, drive, log, unix, tmp_path, while_held, answers=()):
    """Runs sfx, whose Setup program is the marker, and calls while_held with the temporary folder
    while the marker holds the run; answers what the driver saw."""
    release = tmp_path / 'release'
    ended = {}
    runner = threading.Thread(target=lambda: ended.update(
        seen=drive(winpath(sfx), cwd=tmp_path, env=marker_env(log, release=winpath(release)), answers=answers)))
    runner.start()
    try:
        deadline = time.monotonic() + 60
        while not (log.path.exists() and b' files ' in log.path.read_bytes()):
            assert time.monotonic() < deadline
            time.sleep(0.05)
        while_held(unix(log.value('setup.exe', 'cwd')))
    finally:
        release.write_bytes(b'')
        runner.join()
    return ended['seen']


def temp_folders(unix):
    temp = unix('C:\\users\\%s\\Temp' % getpass.getuser())
    return {path for path in temp.iterdir() if path.name.startswith('ZefSFX')}


def swap_for_link(folder, target):
    """Moves folder aside and puts a link to target under its name; answers where it went."""
    moved = folder.parent / (folder.name + '-moved')
    folder.rename(moved)
    folder.symlink_to(target)
    return moved


SWAP_ROWS = [
    # what holds the run, the answer to the question, whether the link's target holds a file
    ('question', IDYES, True),
    ('question', IDNO, False),
    ('setup', None, True),
]


@pytest.mark.parametrize('holder,answer,filled', SWAP_ROWS, ids=['question-yes', 'question-no', 'setup'])
def test_temp_mode_leaves_a_link_put_in_place_of_its_folder(holder, answer, filled, module, marker, drive,
                                                             log, unix, tmp_path):
    """While the question or the Setup program holds the run, the temporary folder is replaced by a
    link to another folder: nothing is extracted into that folder and nothing of it is removed."""
    other = tmp_path / 'other'
    other.mkdir()
    if filled:
        (other / 'keep.txt').write_bytes(b'keep')
    before = temp_folders(unix)
    swapped = []

    def swap(folder):
        swapped.append((folder, swap_for_link(folder, other)))

    try:
        if holder == 'setup':
            sfx = temp_sfx(module, marker, tmp_path / 'source', 'TempMode\r\nSetup=setup.exe\r\n')
            seen = run_held_by_setup(sfx, drive, log, unix, tmp_path, swap, answers=[('Error', 1)])
        else:
            script = 'TempMode=Extract?@Temp setup\r\nSetup=setup.exe\r\n'
            sfx = temp_sfx(module, marker, tmp_path / 'source', script)
            signal = tmp_path / 'swapped'
            ended = {}
            runner = threading.Thread(target=lambda: ended.update(seen=drive(
                winpath(sfx), 'wait:Temp setup', 'waitfile:' + winpath(signal), 'click:%d' % answer, 'exit',
                cwd=tmp_path, env=marker_env(log), answers=[('Error', 1)])))
            runner.start()
            try:
                deadline = time.monotonic() + 60
                while not temp_folders(unix) - before:
                    assert time.monotonic() < deadline
                    time.sleep(0.02)
                swap((temp_folders(unix) - before).pop())
            finally:
                signal.write_bytes(b'')
                runner.join()
            seen = ended['seen']
        assert sorted(p.name for p in other.iterdir()) == (['keep.txt'] if filled else [])
        folder = swapped[0][0]
        assert folder.is_symlink() and folder.resolve() == other
        if answer == IDNO:
            assert seen.exit == 255
            assert 'answered Error 1' not in seen.lines
        else:
            assert seen.exit == 1
            assert 'answered Error 1' in seen.lines
        if holder == 'question':
            assert log.entries() == []
    finally:
        for folder, moved in swapped:
            folder.unlink()
            shutil.rmtree(moved, ignore_errors=True)


# In code page 932 '@' and '\\' are also second bytes of characters (ァ is 0x83 0x40, ソ is
# 0x83 0x5C): the value is split and unescaped by whole characters.
DOUBLE_BYTE_QUESTIONS = {
    # name: value, question shown, caption
    'at sign': ('ァイルを展開しますか?@Zef 一時フォルダー', 'ァイルを展開しますか?',
                'Zef 一時フォルダー'),
    'escapes': ('ソnソ\\\\表\\n次へ@Zef ソ', 'ソnソ\\\\表\\n次へ', 'Zef ソ'),
    'comma': ('"ソ, ァ?",Zef ソ@ァ', 'ソ, ァ?', 'Zef ソ@ァ'),
    # A quote cannot be the second byte of a character: after a lone lead byte it still closes the
    # question, which ends before that byte.
    'lone lead byte': (b'"XQ\x83", Zef XC', 'XQ', 'Zef XC'),
}


@pytest.mark.parametrize('name', list(DOUBLE_BYTE_QUESTIONS))
def test_temp_mode_question_in_a_double_byte_code_page(name, module, drive, tmp_path):
    value, question, caption = DOUBLE_BYTE_QUESTIONS[name]
    value = value if isinstance(value, bytes) else value.encode('cp932')
    script = b'TempMode=' + value + b'\r\n'
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('a.txt', b'a').build())
    seen = drive(winpath(sfx), 'waitprefix:Zef', 'text:%d' % BOX_TEXT, 'click:%d' % IDNO, 'exit',
                 cwd=tmp_path, page='cp932')
    assert seen.value('window') == caption
    assert seen.value('text %d' % BOX_TEXT) == question
    assert seen.exit == 255


# Presetup and Setup programs.

def test_presetup_before_and_setup_after_with_the_command_line(module, marker, drive, log, tmp_path):
    tools = tmp_path / 'my tools'
    tools.mkdir()
    (tools / 'prepare.exe').write_bytes(marker)
    dest = tmp_path / 'dest'
    script = 'Path=%s\r\nPresetup="%s" -before\r\nSetup=setup.exe -after\r\n' % (
        winpath(dest), winpath(tools / 'prepare.exe'))
    archive = Archive().comment(script).file('setup.exe', marker).file('payload.txt', b'p').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive('"%s" /s -x "quoted arg"' % winpath(sfx), cwd=tmp_path,
                 env=marker_env(log, wait_ms=300, exit=7))
    assert seen.lines == ['exit 0']   # the programs' own exit codes are not the module's
    log.wait_end('setup.exe')
    order = [(name, key) for name, key, _ in log.entries() if key in ('start', 'end')]
    assert order == [('prepare.exe', 'start'), ('prepare.exe', 'end'), ('setup.exe', 'start'),
                     ('setup.exe', 'end')]
    # The Presetup ran in the destination before the extraction, the Setup after it.
    assert log.value('prepare.exe', 'cwd') == winpath(dest)
    assert log.value('prepare.exe', 'files') == ''
    assert log.value('setup.exe', 'files') == 'payload.txt|setup.exe'
    assert log.value('prepare.exe', 'args').endswith('prepare.exe"  -before /s -x "quoted arg"')
    assert log.value('setup.exe', 'args').endswith('setup.exe" -after /s -x "quoted arg"')
    assert log.value('setup.exe', 'sfxname') == winpath(sfx)


# The command line's arguments, longer than the 1023 bytes kept, reach the Setup program cut before
# the character that does not fit, and nothing after them.
LONG_ARGUMENT_LETTERS = {'cp932': '\u3042', 'utf-8': '\u0939'}


@pytest.mark.parametrize('page', list(LONG_ARGUMENT_LETTERS))
def test_long_arguments_reach_setup_cut_at_a_whole_character(page, module, marker, drive, log, tmp_path):
    dest = tmp_path / 'dest'
    archive = Archive().comment('Path=%s\r\nSetup=setup.exe\r\n' % winpath(dest)).file('setup.exe', marker)
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    given = ' /s ' + LONG_ARGUMENT_LETTERS[page] * 600
    assert splits_a_character(given, 1023, page)
    seen = drive('"%s"%s' % (winpath(sfx), given), cwd=tmp_path, page=page, env=marker_env(log))
    assert seen.lines == ['exit 0']
    log.wait_end('setup.exe')
    args = [line for line in log.path.read_bytes().splitlines() if line.startswith(b'setup.exe args ')]
    assert len(args) == 1
    assert args[0].endswith(b'setup.exe"' + cut(given, 1023, page).encode(page)), args[0][-40:]


def test_presetup_hides_the_window_while_it_runs(module, marker, drive, log, tmp_path):
    dest = tmp_path / 'dest'
    dest.mkdir()
    (dest / 'prepare.exe').write_bytes(marker)
    script = 'Title=Presetup demo\r\nPath=%s\r\nPresetup=prepare.exe\r\n' % winpath(dest)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('a.txt', b'a').build())
    seen = drive(winpath(sfx), 'wait:Presetup demo', 'click:%d' % INSTALL, 'gone', 'exit', cwd=tmp_path,
                 env=marker_env(log, window='Presetup demo', wait_ms=200))
    assert seen.exit == 0
    assert log.value('prepare.exe', 'visible') == '0'
    assert log.keys('prepare.exe')[-1] == 'end'
    assert (dest / 'a.txt').read_bytes() == b'a'


# A program named without its folder is the one in the destination, never a namesake in the
# folder of the self-extractor (a download folder), where the system's own search looks first.
# Each copy of the marker logs beside itself, so the log found tells which one ran.

NAMESAKE_ROWS = [
    # command, value, the program, the parameters it is given
    ('Setup', 'install /quiet', 'install.exe', '/quiet /s'),
    ('Presetup', 'prep --first', 'prep.exe', '--first /s'),
    ('Setup', 'install.exe /quiet', 'install.exe', '/quiet /s'),
    # The destination holds a folder of that name too: the program is meant, not the folder.
    ('Setup', 'tools /quiet', 'tools.exe', '/quiet /s'),
]


@pytest.mark.parametrize('command,value,program,parameters', NAMESAKE_ROWS,
                         ids=['setup', 'presetup', 'setup_exe', 'beside_a_folder'])
def test_a_program_named_without_its_folder_runs_from_the_destination(command, value, program, parameters,
                                                                      module, marker, drive, tmp_path):
    downloads = tmp_path / 'downloads'
    dest = tmp_path / 'dest'
    dest.mkdir()
    script = 'Path=%s\r\n%s=%s\r\n' % (winpath(dest), command, value)
    archive = (Archive().comment(script).file('install.exe', marker).folder('tools').file('tools\\a.txt', b't')
               .file('tools.exe', marker).file('a.txt', b'a').build())
    sfx = make_sfx(module, downloads, archive)
    (downloads / program).write_bytes(marker)
    if command == 'Presetup':
        (dest / program).write_bytes(marker)
    logs = [MarkerLog(folder / (program + '.log')) for folder in (dest, downloads)]
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    deadline = time.monotonic() + 20
    while not any('end' in log.keys(program) for log in logs):
        assert time.monotonic() < deadline, 'no program ran'
        time.sleep(0.05)
    ran, namesake = logs
    assert namesake.entries() == []
    assert ran.value(program, 'args') == '"%s" %s' % (winpath(dest / program), parameters)
    assert ran.value(program, 'cwd') == winpath(dest)


def test_a_system_program_is_never_taken_from_beside_the_self_extractor(module, marker, drive, tmp_path):
    """A cmd.exe lying beside the self-extractor (a download folder) is not the system's."""
    downloads = tmp_path / 'downloads'
    dest = tmp_path / 'dest'
    script = 'Path=%s\r\nSetup=cmd /c echo ran>ran.txt\r\n' % winpath(dest)
    sfx = make_sfx(module, downloads, Archive().comment(script).file('a.txt', b'a').build())
    (downloads / 'cmd.exe').write_bytes(marker)
    namesake = MarkerLog(downloads / 'cmd.exe.log')
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    deadline = time.monotonic() + 20
    while not (dest / 'ran.txt').exists() and 'end' not in namesake.keys('cmd.exe'):
        assert time.monotonic() < deadline, 'no program ran'
        time.sleep(0.05)
    assert namesake.entries() == []
    assert (dest / 'ran.txt').exists()


def wait_for(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not check():
        assert time.monotonic() < deadline, what
        time.sleep(0.05)


# Started from the download folder with no Path, the destination is that folder. A program lying
# there runs only where this run extracted it, a Presetup (before the extraction) never takes one
# from there, and a name the run did not put there is the system's. Each row ends with done.exe,
# which the archive holds: once it has ended, every program before it has had its time to start.
DOWNLOAD_ROWS = [
    # script, programs planted beside the self-extractor, the archive's programs, the programs that
    # must run (each logs beside itself), whether cmd must have written ran.txt
    ('Setup=cmd /c echo ran>ran.txt\r\n', ['cmd.exe'], [], [], True),
    ('Presetup=uninst /p\r\n', ['uninst.exe'], [], [], False),
    # Kept by Overwrite=2, the planted program is not what this run extracted.
    ('Overwrite=2\r\nSetup=install /q\r\n', ['install.exe'], ['install.exe'], [], False),
    ('Overwrite=1\r\nSetup=install /q\r\n', ['install.exe'], ['install.exe'], ['install.exe'], False),
]


@pytest.mark.parametrize('windowed', [False, True], ids=['silent', 'windowed'])
@pytest.mark.parametrize('script,planted,packed,ran,cmd_ran', DOWNLOAD_ROWS,
                         ids=['cmd', 'presetup', 'kept', 'extracted'])
def test_the_download_folder_as_destination_runs_only_what_this_run_put_there(
        script, planted, packed, ran, cmd_ran, windowed, module, marker, drive, tmp_path):
    downloads = tmp_path / 'downloads'
    archive = Archive().comment('Title=Download setup\r\n' + script + 'Setup=done\r\n').file('done.exe', marker)
    for name in packed:
        archive.file(name, marker)
    sfx = make_sfx(module, downloads, archive.file('readme.txt', b'r').build())
    for name in planted:
        (downloads / name).write_bytes(marker)
    if windowed:
        seen = drive(winpath(sfx), 'wait:Download setup', 'click:%d' % INSTALL, 'gone', 'exit', cwd=downloads)
        assert seen.exit == 0
    else:
        assert drive('"%s" /s' % winpath(sfx), cwd=downloads).lines == ['exit 0']
    done = MarkerLog(downloads / 'done.exe.log')
    done.wait_end('done.exe')
    if cmd_ran:
        wait_for(lambda: (downloads / 'ran.txt').exists(), 'cmd did not run')
    time.sleep(1)
    assert sorted({name for name in planted + packed if (downloads / (name + '.log')).exists()}) == ran
    for name in ran:
        args = MarkerLog(downloads / (name + '.log')).value(name, 'args')
        assert args.startswith('"%s" /q' % winpath(downloads / name))


def test_a_name_without_an_extension_runs_a_batch_file(module, drive, tmp_path):
    """The program extensions are tried in the system's order: install.bat answers to install."""
    dest = tmp_path / 'dest'
    script = 'Path=%s\r\nSetup=install\r\n' % winpath(dest)
    archive = Archive().comment(script).file('install.bat', b'@echo ran>ran.txt\r\n').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    assert drive('"%s" /s' % winpath(sfx), cwd=tmp_path, timeout=30).lines == ['exit 0']
    wait_for(lambda: (dest / 'ran.txt').exists(), 'install.bat did not run')


# Delete.

def tree(root, names):
    for name in names:
        path = root / name
        if name.endswith('/'):
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(name.encode())


def listing(root):
    return sorted(str(p.relative_to(root)) + ('/' if p.is_dir() else '') for p in root.rglob('*'))


def test_delete_stays_inside_the_destination(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    tree(dest, ['old.txt', 'oldtree/x.txt', 'oldtree/deep/y.txt', 'logs/a.log', 'logs/b.log', 'logs/keep.txt'])
    tree(tmp_path, ['victim/v.txt', 'dest2/z.txt'])
    victim = tmp_path / 'victim'
    escapes = [
        '..\\victim\\v.txt', '..\\victim', '..\\victim\\*', '..\\*', '..', 'logs\\..\\..\\victim\\v.txt',
        'logs/../../victim/*', '..\\dest2\\z.txt', winpath(victim / 'v.txt'), winpath(victim),
        winpath(victim)[2:] + '\\*', 'Z:v.txt', '\\\\localhost\\share\\v.txt',
    ]
    script = '\r\n'.join(['Path=%s' % winpath(dest), 'Delete=old.txt', 'Delete=oldtree', 'Delete=logs\\*.log']
                         + ['Delete=' + value for value in escapes])
    archive = Archive().comment(script).file('new.txt', b'new').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    outside_before = listing(victim) + listing(tmp_path / 'dest2')
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert listing(dest) == ['logs/', 'logs/keep.txt', 'new.txt']
    assert listing(victim) + listing(tmp_path / 'dest2') == outside_before
    assert sfx.exists()


@pytest.fixture
def drive_q(build, tmp_path):
    """Drive Q: of the prefix, mapped to a scratch folder for the test."""
    link = build / 'wine' / 'prefix' / 'dosdevices' / 'q:'
    # The prefix is the build tree's own: a link left here is one a killed run did not remove.
    if link.is_symlink():
        link.unlink()
    root = tmp_path / 'q-root'
    root.mkdir()
    link.symlink_to(root)
    yield root
    link.unlink()


def test_wildcard_delete_removes_no_folder_from_a_drive_root(module, drive, drive_q, tmp_path):
    tree(drive_q, ['a.txt', 'keepdir/inner.txt', 'olddir/x.txt'])
    script = 'Path=Q:\\\r\nDelete=*.txt\r\nDelete=olddir\r\nDelete=*\r\nDelete=k*\r\n'
    archive = Archive().comment(script).file('new.dat', b'n').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    # Files by a wildcard and a folder by its name go; a folder by a wildcard stays with its content.
    assert listing(drive_q) == ['keepdir/', 'keepdir/inner.txt', 'new.dat']


def test_wildcard_delete_removes_no_folder_from_a_drive_root_behind_a_link(module, drive, drive_q, tmp_path):
    tree(drive_q, ['a.txt', 'keepdir/inner.txt', 'olddir/x.txt'])
    link = tmp_path / 'root link'
    link.symlink_to(drive_q)
    script = 'Path=%s\r\nDelete=*\r\n' % winpath(link)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.dat', b'n').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert [name for name in listing(drive_q) if '/' in name] == ['keepdir/', 'keepdir/inner.txt', 'olddir/',
                                                                   'olddir/x.txt']


# Links in the destination: Wine shows a Unix link to a folder as a reparse point and takes a
# link to a file for the file itself; every other operation on either name reaches the target.

def real_files(root):
    """Every regular file below root, links neither listed nor followed."""
    found = []
    for folder, folders, files in os.walk(root):
        for name in files:
            path = pathlib.Path(folder) / name
            if not path.is_symlink():
                found.append(path.relative_to(root).as_posix())
    return sorted(found)


LINK_ROWS = [
    # value, the real files that stay in the destination
    ('cache', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('*', ['new.txt']),
    ('cache\\keep.txt', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('cache\\*', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('tree\\..\\cache\\deep\\d.txt', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('tree', ['new.txt', 'plain.txt']),
    ('empty', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('file.txt', ['new.txt', 'plain.txt', 'tree/a.txt', 'tree/inner/b.txt']),
    ('*.txt', ['new.txt', 'tree/a.txt', 'tree/inner/b.txt']),
]


@pytest.mark.parametrize('value,stay', LINK_ROWS, ids=[row[0] for row in LINK_ROWS])
def test_delete_never_goes_through_a_link(value, stay, module, drive, tmp_path):
    outside = tmp_path / 'outside'
    tree(outside, ['keep.txt', 'deep/d.txt', 'empty/'])
    dest = tmp_path / 'dest'
    tree(dest, ['plain.txt', 'tree/a.txt', 'tree/inner/b.txt'])
    (dest / 'cache').symlink_to(outside)
    (dest / 'tree' / 'inner' / 'cache').symlink_to(outside)
    (dest / 'empty').symlink_to(outside / 'empty')
    (dest / 'file.txt').symlink_to(outside / 'keep.txt')
    script = 'Path=%s\r\nDelete=%s\r\n' % (winpath(dest), value)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert listing(outside) == ['deep/', 'deep/d.txt', 'empty/', 'keep.txt']
    assert (outside / 'keep.txt').read_bytes() == b'keep.txt'
    assert real_files(dest) == stay


# Links whose target lies deeper than 1,024 characters: where the module cannot tell where a name
# leads it leaves the name alone, whatever the length of the real path.

def deep_targets(tmp_path):
    """A file and a read-only file below five folders of 200 characters; answers their folder."""
    deep = (tmp_path / 'outside').joinpath(*(letter * 200 for letter in 'abcde'))
    deep.mkdir(parents=True)
    (deep / 'target.txt').write_bytes(b'target')
    (deep / 'readonly.txt').write_bytes(b'read-only')
    (deep / 'readonly.txt').chmod(0o444)
    return deep


def check_deep_targets(deep):
    assert (deep / 'target.txt').read_bytes() == b'target'
    assert (deep / 'readonly.txt').read_bytes() == b'read-only'
    assert (deep / 'readonly.txt').stat().st_mode & 0o777 == 0o444


DEEP_LINK_ROWS = [
    # value, the real files that stay in the destination
    ('victim.txt', ['new.txt', 'plain.txt', 'tree/a.txt']),
    ('readonly.txt', ['new.txt', 'plain.txt', 'tree/a.txt']),
    ('*.txt', ['new.txt', 'tree/a.txt']),
    ('*', ['new.txt']),
    ('tree', ['new.txt', 'plain.txt']),
]


@pytest.mark.parametrize('value,stay', DEEP_LINK_ROWS, ids=[row[0] for row in DEEP_LINK_ROWS])
def test_delete_never_reaches_a_deep_target_through_a_link(value, stay, module, drive, tmp_path):
    deep = deep_targets(tmp_path)
    dest = tmp_path / 'dest'
    tree(dest, ['plain.txt', 'tree/a.txt', 'tree/inner/'])
    (dest / 'victim.txt').symlink_to(deep / 'target.txt')
    (dest / 'readonly.txt').symlink_to(deep / 'readonly.txt')
    (dest / 'tree' / 'inner' / 'victim.txt').symlink_to(deep / 'target.txt')
    script = 'Path=%s\r\nDelete=%s\r\n' % (winpath(dest), value)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    check_deep_targets(deep)
    assert real_files(dest) == stay


def test_delete_in_a_destination_that_links_to_a_deep_folder(module, drive, tmp_path):
    deep = deep_targets(tmp_path)
    tree(deep, ['old.txt', 'oldtree/x.txt'])
    sentinel = tmp_path / 'keep.txt'
    sentinel.write_bytes(b'keep')
    (deep / 'victim.txt').symlink_to(sentinel)
    dest = tmp_path / 'dest'
    dest.symlink_to(deep)
    script = 'Path=%s\r\nDelete=victim.txt\r\nDelete=old*\r\n' % winpath(dest)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert sentinel.read_bytes() == b'keep'
    assert real_files(deep) == ['new.txt', 'readonly.txt', 'target.txt']


# Under Wine the final path of a file outside a folder can read like a path inside it: a trailing
# dot of a folder name is dropped ('dest.' reads as 'dest') and a backslash inside a Unix name is
# kept ('dest\\victim.txt', one name beside 'dest', reads like a file in it). Where a folder has
# such a twin, nothing in it can be told from the twin's files, and all of it stays.

def twin_path(kind, folder, relative):
    """Where a twin of folder keeps relative: in a sibling named with a trailing dot, or in one
    Unix file beside folder whose name holds backslashes."""
    if kind == 'dot':
        return folder.parent / (folder.name + '.') / relative
    return folder.parent / '\\'.join([folder.name] + relative.split('/'))


def make_twin(kind, folder, relative):
    path = twin_path(kind, folder, relative)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b'twin ' + relative.encode())
    return path


TWIN_ROWS = [
    # value, the folder that has a twin, the real files that stay in the destination
    ('victim.txt', 'dest', ['new.txt', 'plain.txt', 'sub/inner.txt']),
    ('*', 'dest', ['new.txt', 'plain.txt', 'sub/inner.txt']),
    ('sub', 'sub', ['new.txt', 'plain.txt', 'sub/inner.txt']),
    ('sub\\v*', 'sub', ['new.txt', 'plain.txt', 'sub/inner.txt']),
    ('*', 'sub', ['new.txt', 'sub/inner.txt']),
]


@pytest.mark.parametrize('kind', ['dot', 'backslash'])
@pytest.mark.parametrize('value,twinned,stay', TWIN_ROWS, ids=['%s-%s' % row[:2] for row in TWIN_ROWS])
def test_delete_leaves_links_to_a_twin_of_a_folder(value, twinned, stay, kind, module, drive, tmp_path):
    dest = tmp_path / 'dest'
    tree(dest, ['plain.txt', 'sub/inner.txt'])
    links = ['sub/victim.txt'] if twinned == 'sub' else ['victim.txt', 'sub/victim.txt']
    twins = []
    for relative in links:
        base = dest / twinned if twinned == 'sub' else dest
        twins.append(make_twin(kind, base, relative[4:] if twinned == 'sub' else relative))
        (dest / relative).symlink_to(twins[-1])
    script = 'Path=%s\r\nDelete=%s\r\n' % (winpath(dest), value)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    for twin in twins:
        assert twin.read_bytes().startswith(b'twin '), twin
    twin_files = [twin.relative_to(dest).as_posix() for twin in twins if dest in twin.parents]
    assert [name for name in real_files(dest) if name not in twin_files] == stay
    # A folder that keeps a link stays under its own name.
    assert (dest / 'sub').is_dir() and not any(p.name.endswith('.tmp') for p in dest.iterdir())


def remove_twins(kind, folder):
    if kind == 'dot':
        shutil.rmtree(folder.parent / (folder.name + '.'), ignore_errors=True)
    else:
        for path in folder.parent.iterdir():
            if path.name.startswith(folder.name + '\\'):
                path.unlink()


@pytest.mark.parametrize('target', ['deep', 'dot', 'backslash'])
def test_temp_mode_leaves_links_put_into_its_folder(target, module, marker, drive, log, unix, tmp_path):
    """Links to deep files, or to the files of a twin of the temporary folder, appear in it while
    the Setup program runs."""
    deep = deep_targets(tmp_path)
    sfx = temp_sfx(module, marker, tmp_path / 'source', 'TempMode\r\nSetup=setup.exe\r\n')
    folders = []

    def put_links(folder):
        folders.append(folder)
        for relative in ('victim.txt', 'data/victim.txt'):
            linked = deep / 'target.txt' if target == 'deep' else make_twin(target, folder, relative)
            (folder / relative).symlink_to(linked)
        (folder / 'readonly.txt').symlink_to(deep / 'readonly.txt')

    try:
        seen = run_held_by_setup(sfx, drive, log, unix, tmp_path, put_links)
        assert seen.exit == 0
        check_deep_targets(deep)
        for relative in ('victim.txt', 'data/victim.txt'):
            if target != 'deep':
                assert twin_path(target, folders[0], relative).read_bytes() == b'twin ' + relative.encode()
    finally:
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
            if target != 'deep':
                remove_twins(target, folder)


# Names outside the ANSI code page.

UNICODE_NAMES = ['日本.txt', 'sub/émoji😀.txt', 'ｆｕｌｌ.txt', 'ｄｉｒ/x.txt']


def test_delete_removes_a_tree_of_names_outside_the_code_page(module, drive, tmp_path):
    dest = tmp_path / 'dest'
    tree(dest, ['uni/' + name for name in UNICODE_NAMES] + ['keep/full.txt', 'keep/dir/x.txt'])
    script = 'Path=%s\r\nDelete=uni\r\n' % winpath(dest)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert listing(dest) == ['keep/', 'keep/dir/', 'keep/dir/x.txt', 'keep/full.txt', 'new.txt']


# Names that the code page cannot write, from a script stored in Unicode or from a variable: the
# system's conversion would turn them into look-alikes ('ｆｏｏ' into 'foo', 'ï' into 'i' under 932)
# or into '?', a wildcard. Such a command is not carried out: it is logged as a name that cannot be
# created ('?' where the code page has no character) and the run ends with exit code 9.
UNWRITABLE_DELETES = {
    # id: (code page, Delete value, environment, files beside the archive's, files kept, name logged)
    'cjk': ('cp1252', '日本.txt', {}, ['ab.txt', 'xy.txt'], ['ab.txt', 'xy.txt'], '??.txt'),
    'emoji': ('cp1252', 'report😀.txt', {}, ['report01.txt'], ['report01.txt'], 'report??.txt'),
    'fullwidth': ('cp1252', 'ｆｏｏ.txt', {}, ['foo.txt', 'ｆｏｏ.txt'], ['foo.txt', 'ｆｏｏ.txt'], '???.txt'),
    'accent': ('cp932', 'naïve.txt', {}, ['naive.txt'], ['naive.txt'], 'na?ve.txt'),
    'variable': ('cp932', '%ZEFNAME%', {'ZEFNAME': 'naïve.txt'}, ['naive.txt', 'naïve.txt'],
                 ['naive.txt', 'naïve.txt'], 'na?ve.txt'),
    # UTF-8 writes every name.
    'utf-8': ('utf-8', 'naïve.txt', {}, ['naive.txt', 'naïve.txt'], ['naive.txt'], None),
    'utf-8 variable': ('utf-8', '%ZEFNAME%', {'ZEFNAME': 'naïve.txt'}, ['naive.txt', 'naïve.txt'],
                       ['naive.txt'], None),
}

ERROR_RUN_STEPS = ('wait:' + MAIN, 'waittext:%d=Close' % INSTALL, 'text:103', 'click:%d' % INSTALL, 'exit')


@pytest.mark.parametrize('row', list(UNWRITABLE_DELETES))
def test_delete_of_a_name_the_code_page_cannot_write(row, module, drive, tmp_path):
    page, value, env, before, kept, logged = UNWRITABLE_DELETES[row]
    dest = tmp_path / 'dest'
    tree(dest, before)
    script = 'Path=%s\r\nDelete=%s\r\n' % (winpath(dest), value)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script, wide=True).file('new.txt', b'n').build())
    steps = ERROR_RUN_STEPS if logged else ()
    seen = drive('"%s" /s' % winpath(sfx), *steps, cwd=tmp_path, env=env, page=page, answers=[('Error', BOX_OK)])
    assert listing(dest) == sorted(kept + ['new.txt'])
    if logged:
        assert 'Cannot create %s' % logged in seen.value('text 103')
        assert seen.exit == 9
    else:
        assert seen.lines == ['exit 0']


UNWRITABLE_PROGRAMS = {
    # id: (command line, environment); setup.exe lies in the destination, 'ｓｅｔｕｐ.exe' nowhere
    'setup': ('Setup=ｓｅｔｕｐ.exe', {}),
    'setup variable': ('Setup=%ZEFPROGRAM%', {'ZEFPROGRAM': 'ｓｅｔｕｐ.exe'}),
    'presetup': ('Presetup=ｓｅｔｕｐ.exe /q', {}),
}


@pytest.mark.parametrize('row', list(UNWRITABLE_PROGRAMS))
def test_program_the_code_page_cannot_write_is_not_run(row, module, marker, drive, tmp_path):
    line, env = UNWRITABLE_PROGRAMS[row]
    dest = tmp_path / 'dest'
    dest.mkdir()
    (dest / 'setup.exe').write_bytes(marker)
    script = 'Path=%s\r\n%s\r\n' % (winpath(dest), line)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script, wide=True).file('a.txt', b'a').build())
    seen = drive('"%s" /s' % winpath(sfx), *ERROR_RUN_STEPS, cwd=tmp_path, env=env, answers=[('Error', BOX_OK)])
    assert 'Cannot create ?????.exe' in seen.value('text 103')
    assert seen.exit == 9
    assert (dest / 'a.txt').exists()
    assert not (dest / 'setup.exe.log').exists()


UNWRITABLE_PATHS = {
    # id: (code page, Path value, environment, folders made first, where the files go or None)
    'accent in 1252': ('cp1252', '.\\Café', {}, [], 'run/Café'),
    'accent in 932': ('cp932', '.\\Café', {}, [], None),
    'variable in 932': ('cp932', '%ZEFDEST%', {'ZEFDEST': '{tmp}\\café'}, ['café'], None),
    'fullwidth variable': ('cp1252', '%ZEFDEST%', {'ZEFDEST': '{tmp}\\ｄｅｓｔ'}, ['ｄｅｓｔ', 'dest'], None),
    'utf-8': ('utf-8', '.\\Café', {}, [], 'run/Café'),
    'utf-8 variable': ('utf-8', '%ZEFDEST%', {'ZEFDEST': '{tmp}\\café'}, ['café'], 'café'),
}


@pytest.mark.parametrize('row', list(UNWRITABLE_PATHS))
def test_path_the_code_page_cannot_write_stops_the_run(row, module, drive, tmp_path):
    """Never a look-alike folder, nor the current folder: the run stops as for a folder that
    cannot be entered."""
    page, value, env, folders, target = UNWRITABLE_PATHS[row]
    env = {name: text.format(tmp=winpath(tmp_path)) for name, text in env.items()}
    current = tmp_path / 'run'
    current.mkdir()
    for folder in folders:
        (tmp_path / folder).mkdir()
    sfx = make_sfx(module, tmp_path / 'source',
                   Archive().comment('Path=%s\r\n' % value, wide=True).file('a.txt', b'a').build())
    before = listing(tmp_path)
    if target:
        seen = drive('"%s" /s' % winpath(sfx), cwd=current, env=env, page=page)
        assert seen.lines == ['exit 0']
        assert (tmp_path / target / 'a.txt').read_bytes() == b'a'
        return
    seen = drive('"%s" /s' % winpath(sfx), 'wait:Error', 'text:%d' % BOX_TEXT, 'click:%d' % BOX_OK, 'exit',
                 cwd=current, env=env, page=page)
    assert seen.value('text %d' % BOX_TEXT).endswith('?"\\nfolder is not accessible')
    assert seen.exit == 1
    assert listing(tmp_path) == before


def test_temp_mode_removes_names_outside_the_code_page(module, marker, drive, log, unix, tmp_path):
    archive = Archive().comment('TempMode\r\nSetup=setup.exe\r\n').file('setup.exe', marker).folder('sub')
    for name in UNICODE_NAMES:
        archive.file(name.replace('/', '\\'), name.encode())
    sfx = make_sfx(module, tmp_path / 'source', archive.build())
    temp = unix('C:\\users\\%s\\Temp' % getpass.getuser())
    before = sorted(p.name for p in temp.iterdir())
    seen = drive(winpath(sfx), cwd=tmp_path, env=marker_env(log))
    assert seen.exit == 0
    assert re.search(r'\\Temp\\ZefSFX\d+$', log.value('setup.exe', 'cwd'))
    assert sorted(p.name for p in temp.iterdir()) == before


def test_current_folder_and_module_named_outside_the_code_page(module, run, tmp_path):
    """The system's ANSI form of a fullwidth name is the name of its ASCII twin beside it."""
    dest, twin_dest = tmp_path / 'ｄｅｓｔ', tmp_path / 'dest'
    for folder in (dest, twin_dest):
        tree(folder, ['old.old', 'keep.txt'])
    script = 'Delete=*.old\r\n'
    own = make_sfx(module, tmp_path / 'ｄｌ', Archive().comment(script).file('new.txt', b'own').build())
    make_sfx(module, tmp_path / 'dl', Archive().comment(script).file('new.txt', b'twin').build())
    result = run(own, '/s', cwd=dest, timeout=60)
    assert result.returncode == 0
    assert listing(dest) == ['keep.txt', 'new.txt']
    assert (dest / 'new.txt').read_bytes() == b'own'
    assert listing(twin_dest) == ['keep.txt', 'old.old']


# The running module and its volumes, when the destination is the folder that holds them.

MODULE_ROWS = [
    # value, volumes, naming, files left beside the set
    ('*.exe', 1, False, ['notes.txt']),
    ('setup.exe', 1, False, ['notes.txt', 'old.exe']),
    ('SETUP.EXE', 1, False, ['notes.txt', 'old.exe']),
    ('*', 2, False, []),
    ('setup.z00', 2, False, ['notes.txt', 'old.exe']),
    ('*.zef', 3, True, ['notes.txt', 'old.exe']),
]


@pytest.mark.parametrize('value,count,new_naming,others', MODULE_ROWS, ids=[row[0] for row in MODULE_ROWS])
def test_delete_leaves_the_running_module_and_its_volumes(value, count, new_naming, others, module, drive,
                                                          tmp_path):
    folder = tmp_path / 'downloads'
    folder.mkdir()
    tree(folder, ['old.exe', 'notes.txt'])
    data = bytes(range(256)) * 8
    archive = Archive(new_volume_naming=new_naming).comment('Delete=%s\r\n' % value).file('first.txt', b'1')
    archive.file('big.bin', data, split=[500] * (count - 1)).file('last.txt', b'3')
    paths = write_set(str(folder), 'setup', archive.build_volumes(), new_naming, module=module)
    assert len(paths) == count
    before = {path: pathlib.Path(path).read_bytes() for path in paths}
    seen = drive('"%s" /s' % winpath(paths[0]), cwd=folder)
    assert seen.lines == ['exit 0']
    assert {path: pathlib.Path(path).read_bytes() for path in paths} == before
    names = sorted([pathlib.Path(path).name for path in paths] + others + ['big.bin', 'first.txt', 'last.txt'])
    assert sorted(p.name for p in folder.iterdir()) == names
    assert (folder / 'big.bin').read_bytes() == data


def test_delete_knows_the_volumes_by_the_archives_own_numbering(module, drive, tmp_path):
    """The numbering in the name would step a digit of the folder of a module named without one:
    setup.zef in dl2 is no volume of dl1\\setup.exe, whose volumes are numbered the old way."""
    dest = tmp_path / 'dl2'
    tree(dest, ['setup.zef', 'keep.txt'])
    archive = Archive().comment('Path=%s\r\nDelete=*.zef\r\n' % winpath(dest)).file('new.txt', b'new')
    sfx = make_sfx(module, tmp_path / 'dl1', archive.build())
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    assert listing(dest) == ['keep.txt', 'new.txt']


# Shortcuts.

@pytest.fixture
def links(build, run, unix):
    """Reads shortcuts of a special folder; removes the test's subfolders at the end."""
    reader = build / 'link_reader.exe'
    folders = {}

    def read(location, *relative):
        result = run(reader, CSIDL[location], *relative)
        lines = result.lines()
        folders[location] = lines[0].split(' ', 1)[1]
        found = {}
        current = None
        for line in lines[1:]:
            key, _, value = line.partition(' ')
            if key in ('link', 'missing'):
                current = found.setdefault(value, {'state': key})
            else:
                current[key] = value
        return folders[location], found

    yield read
    for folder in folders.values():
        for name in ('Zef E2E', 'Zef escaped'):
            shutil.rmtree(unix(folder) / name, ignore_errors=True)


def test_shortcuts_in_each_location(module, drive, links, tmp_path):
    dest = tmp_path / 'dest'
    script = ['Path=%s' % winpath(dest)]
    for location in 'PSTD':
        script.append('Shortcut=%s, app.exe --start, Zef E2E, Entry %s, App %s, app.ico' % (location, location,
                                                                                            location))
    # Doubled quotes reach the target field as one.
    script += ['Shortcut=D, ""app.exe"" -quoted, Zef E2E\\Nested, , Quoted',
               'Shortcut=D, app.exe, ..\\Zef escaped, , Escaped',
               'Shortcut=D, app.exe, Zef E2E\\..\\..\\Zef escaped, , Escaped']
    archive = Archive().comment('\r\n'.join(script)).file('app.exe', b'MZ').file('app.ico', b'icon').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive('"%s" /s' % winpath(sfx), cwd=tmp_path)
    assert seen.lines == ['exit 0']
    target = winpath(dest / 'app.exe')
    for location in 'PSTD':
        _, found = links(location, 'Zef E2E\\App %s.lnk' % location)
        assert found['Zef E2E\\App %s.lnk' % location] == {
            'state': 'link', 'path': target, 'arguments': '--start', 'description': 'Entry %s' % location,
            'icon': 'app.ico 0', 'workdir': winpath(dest)}, location
    _, found = links('D', 'Zef E2E\\Nested\\Quoted.lnk', '..\\Zef escaped\\Escaped.lnk')
    quoted = found['Zef E2E\\Nested\\Quoted.lnk']
    assert (quoted['path'], quoted['arguments'], quoted['description']) == (target, ' -quoted', '')
    assert found['..\\Zef escaped\\Escaped.lnk'] == {'state': 'missing'}


# The saved destination.

def registry_values(run):
    result = run('reg', 'query', 'HKCU\\Software\\Orvant SFX')
    values = {}
    for line in result.lines():
        parts = re.split(r'\s{4}', line.strip())
        if len(parts) == 3 and parts[1] == 'REG_SZ':
            values[parts[0]] = parts[2]
    return values


def value_name(path):
    return re.sub(r'[:\\/]', '%', path)


@pytest.fixture
def saved_values(run):
    names = []
    yield names
    for name in names:
        run('reg', 'delete', 'HKCU\\Software\\Orvant SFX', '/v', name, '/f')


def test_save_path_remembers_the_destination_per_default(module, drive, run, saved_values, tmp_path):
    defaults = [winpath(tmp_path / name) for name in ('default A', 'default B')]
    saved_values.extend(value_name(d) for d in defaults)
    chosen = tmp_path / 'chosen place'

    def sfx_for(default, name):
        script = 'Title=Saved path\r\nPath=%s\r\nSavePath\r\n' % default
        archive = Archive().comment(script).file('a.txt', b'a').build()
        return make_sfx(module, tmp_path / 'source', archive, name=name)

    first = sfx_for(defaults[0], 'first.exe')
    seen = drive(winpath(first), 'wait:Saved path', 'text:%d' % DEST, 'settext:%d=%s' % (DEST, winpath(chosen)),
                 'click:%d' % INSTALL, 'gone', 'exit', cwd=tmp_path)
    assert seen.value('text %d' % DEST) == defaults[0].replace('\\', '\\\\')
    assert seen.exit == 0
    assert (chosen / 'a.txt').read_bytes() == b'a'
    values = registry_values(run)
    assert values.get(value_name(defaults[0])) == winpath(chosen)
    assert value_name(defaults[1]) not in values

    # The same default offers the saved place again; another default keeps its own.
    for default, sfx_name, shown in ((defaults[0], 'again.exe', winpath(chosen)),
                                     (defaults[1], 'other.exe', defaults[1])):
        sfx = sfx_for(default, sfx_name)
        seen = drive(winpath(sfx), 'wait:Saved path', 'text:%d' % DEST, 'click:%d' % CANCEL, 'exit',
                     cwd=tmp_path)
        assert seen.value('text %d' % DEST) == shown.replace('\\', '\\\\')
        assert seen.exit == 255


def test_save_path_in_a_double_byte_code_page(module, drive, run, saved_values, tmp_path):
    """Two defaults that differ only in ソ (0x83 0x5C) and 表 (0x95 0x5C), whose second byte is that
    of '\\': value names keep them whole, so each default keeps a value of its own."""
    defaults = [winpath(tmp_path / name) for name in ('ソフト', '表フト')]
    saved_values.extend(value_name(d) for d in defaults)
    chosen = tmp_path / 'chosen place'

    def sfx_for(default, name):
        script = ('Title=Saved path\r\nPath=%s\r\nSavePath\r\n' % default).encode('cp932')
        archive = Archive().comment(script).file('a.txt', b'a').build()
        return make_sfx(module, tmp_path / 'source', archive, name=name)

    seen = drive(winpath(sfx_for(defaults[0], 'first.exe')), 'wait:Saved path',
                 'settext:%d=%s' % (DEST, winpath(chosen)), 'click:%d' % INSTALL, 'gone', 'exit',
                 cwd=tmp_path, page='cp932')
    assert seen.exit == 0
    assert (chosen / 'a.txt').read_bytes() == b'a'
    for default, sfx_name, shown in ((defaults[0], 'again.exe', winpath(chosen)),
                                     (defaults[1], 'other.exe', defaults[1])):
        seen = drive(winpath(sfx_for(default, sfx_name)), 'wait:Saved path', 'text:%d' % DEST,
                     'click:%d' % CANCEL, 'exit', cwd=tmp_path, page='cp932')
        assert seen.value('text %d' % DEST) == shown.replace('\\', '\\\\')


# Longer than the destination field's 1023 bytes: the Path value as resolved, or a saved value of
# 1024 bytes (which comes without a terminator), is cut at a whole character.
FIELD_MAX = 1023
LETTERS = {'cp932': 'あ', 'cp1252': 'é'}
LONG_PATH_FORMS = {
    # form: what the script's value starts with, what the destination starts with
    'relative': ('.\\', ''),
    'absolute': ('C:\\', 'C:\\'),
    'under the programs folder': ('', 'C:\\Program Files\\'),
    'saved': (None, ''),
}


@pytest.mark.parametrize('page', list(LETTERS))
@pytest.mark.parametrize('form', list(LONG_PATH_FORMS))
def test_long_destination_is_cut_at_a_whole_character(form, page, module, drive, run, saved_values,
                                                      tmp_path):
    value_start, shown_start = LONG_PATH_FORMS[form]
    destination = shown_start + LETTERS[page] * 600
    if page == 'cp932' and not splits_a_character(destination, FIELD_MAX, page):
        destination = shown_start + 'x' + LETTERS[page] * 600
    assert page == 'cp1252' or splits_a_character(destination, FIELD_MAX, page)
    if value_start is None:
        default = winpath(tmp_path / 'default')
        saved_values.append(value_name(default))
        saved = destination.encode(page)[:FIELD_MAX + 1]
        run('reg', 'add', 'HKCU\\Software\\Orvant SFX', '/v', value_name(default), '/t',
            'REG_BINARY', '/d', saved.hex(), '/f')
        script = 'Title=Zef long path\r\nPath=%s\r\nSavePath\r\n' % default
    else:
        script = 'Title=Zef long path\r\nPath=%s%s\r\n' % (value_start, destination[len(shown_start):])
    archive = Archive().comment(script.encode(page)).file('a.txt', b'a').build()
    sfx = make_sfx(module, tmp_path / 'source', archive)
    seen = drive(winpath(sfx), 'wait:Zef long path', 'text:%d' % DEST, 'click:%d' % CANCEL, 'exit',
                 cwd=tmp_path, page=page)
    assert seen.value('text %d' % DEST) == cut(destination, FIELD_MAX, page).replace('\\', '\\\\')
    assert seen.exit == 255


@pytest.mark.parametrize('typed,remembered', [('rel\\sub', 'first/rel/sub'), (None, None)],
                         ids=['relative', 'temp_mode'])
def test_the_folder_remembered_is_the_one_the_files_went_into(typed, remembered, module, marker, drive, run,
                                                              saved_values, log, tmp_path):
    """A typed relative destination is remembered in full; a temporary folder is never remembered.
    The next self-extractor with the same default, started silently from another folder, installs
    where the files went before, or into its default."""
    default = tmp_path / 'default'
    saved_values.append(value_name(winpath(default)))
    first, second = tmp_path / 'first', tmp_path / 'second'
    second.mkdir()

    def sfx_for(program, extra):
        script = 'Title=Remembered\r\nPath=%s\r\nSavePath\r\n%sSetup=%s\r\n' % (winpath(default), extra, program)
        # Nothing of the first run's is there to replace.
        archive = Archive().comment(script).file(program, marker).build()
        return make_sfx(module, tmp_path / 'source', archive, name='for-' + program)

    if typed:
        first.mkdir()
        seen = drive(winpath(sfx_for('first.exe', '')), 'wait:Remembered', 'settext:%d=%s' % (DEST, typed),
                     'click:%d' % INSTALL, 'gone', 'exit', cwd=first, env=marker_env(log))
    else:
        seen = drive('"%s" /s' % winpath(sfx_for('first.exe', 'TempMode\r\n')), cwd=tmp_path,
                     env=marker_env(log))
    assert seen.exit == 0
    log.wait_end('first.exe')
    went = log.value('first.exe', 'cwd')
    if typed:
        assert went == winpath(tmp_path / remembered)
    else:
        assert re.search(r'\\Temp\\ZefSFX\d+$', went), went
    assert registry_values(run).get(value_name(winpath(default))) == (winpath(tmp_path / remembered)
                                                                      if remembered else None)

    seen = drive('"%s" /s' % winpath(sfx_for('next.exe', '')), cwd=second, env=marker_env(log))
    assert seen.lines == ['exit 0']
    log.wait_end('next.exe')
    assert log.value('next.exe', 'cwd') == winpath(tmp_path / remembered if remembered else default)
    assert list(second.iterdir()) == []
