"""The module run silently under Wine extracts the archive appended to it and ends with its exit
code; the log reaches the user only in its window, which a silent run shows after an error line."""
import shutil
import subprocess

import pytest

from conftest import ROOT, run_module, unescape
from test_windowed_run import DEST, INSTALL, MAIN, PANE, drive, make_sfx, winpath  # noqa: F401
from zefwriter import Archive, write_set

IDCANCEL = 2
REPLACE_CANCEL = 113


def test_module_without_archive_reports_it_in_its_window(module, tmp_path):
    work = tmp_path / 'work'
    work.mkdir()
    shutil.copy(module, work / 'setup.exe')
    result = run_module(work / 'setup.exe', work, None, with_errors=True)
    assert result.pane == ['The archive is either in unknown format or damaged']
    assert result.returncode == 1
    assert sorted(p.name for p in work.iterdir()) == ['setup.exe']


def test_module_extracts_into_the_current_folder(module, tmp_path):
    source = tmp_path / 'source'
    dest = tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    archive = Archive().folder('docs').file('docs\\readme.txt', b'read me').build()
    (source / 'setup.exe').write_bytes(module.read_bytes() + archive)
    result = run_module(source / 'setup.exe', dest, None, with_errors=False)
    assert result.pane is None
    assert result.returncode == 0
    assert (dest / 'docs' / 'readme.txt').read_bytes() == b'read me'


def test_run_without_a_desktop_is_no_success(module, run, tmp_path):
    # With no display Wine cannot create the start dialog: nothing is extracted, so the exit code
    # must say so.
    source = tmp_path / 'source'
    dest = tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    (source / 'setup.exe').write_bytes(module.read_bytes() + Archive().file('a.txt', b'a').build())
    result = run(source / 'setup.exe', '-s', cwd=dest, env={'DISPLAY': ''})
    assert result.returncode == 2
    assert list(dest.iterdir()) == []


# Every library that a windowed run loads once the module's entry runs, as Wine's load trace
# (WINEDEBUG=+loaddll) lists them: the theme library and what it resolves late, the graphics driver,
# the rich edit panes and the script library they use, the common controls. The module's imports and
# what they pull in are loaded before its entry, where Wine (unlike Windows, which keeps them known)
# takes a copy beside the program whatever the program does.
LIBRARIES_AFTER_THE_ENTRY = ['uxtheme.dll', 'msimg32.dll', 'winex11.drv', 'riched20.dll', 'riched32.dll',
                             'usp10.dll', 'comctl32.dll']


def test_libraries_beside_the_module_are_never_loaded(module, build, drive, tmp_path):
    """Copies of the libraries that the program and its windows load, lying beside the
    self-extractor (a download folder), each leave a log when they are loaded. Wine is told to
    prefer them, as Windows prefers a library beside the program to one it does not keep known."""
    downloads = tmp_path / 'downloads'
    dest = tmp_path / 'dest'
    dest.mkdir()
    archive = Archive().comment('Title=Library check\r\nText=The pane is a rich edit.\r\n').file('a.txt', b'a')
    sfx = make_sfx(module, downloads, archive.build())
    planted = LIBRARIES_AFTER_THE_ENTRY
    for name in planted:
        shutil.copy(build / 'load_marker.dll', downloads / name)
    seen = drive(winpath(sfx), 'wait:Library check', 'click:%d' % INSTALL, 'gone', 'exit', cwd=dest,
                 env={'ZEF_WINE_NATIVE_FIRST': ','.join(name[:-4] if name.endswith('.dll') else name
                                                             for name in planted)})
    assert seen.exit == 0
    assert (dest / 'a.txt').read_bytes() == b'a'
    assert sorted(p.name for p in downloads.iterdir()) == sorted(planted + ['setup.exe'])


# The rows of the README's table of exit codes that no other test shows through the module itself
# (0, 1, 3, 9 and most cancels: test_extraction, test_volumes, test_windowed_run,
# test_setup_commands). Each run is silent; Cancel answers every prompt and box that comes up,
# and Close ends the window that a fatal end leaves open.

def damaged_next_volume(paths, dest):
    with open(paths[1], 'wb') as f:
        f.write(b'no archive here' * 100)


def file_to_replace(paths, dest):
    (dest / 'a.txt').write_bytes(b'old a')


EXIT_ROWS = [
    # name, the volumes, what happens to them, the log in the window (None: never shown), exit code
    ('damaged_next_volume',
     Archive().file('a.txt', b'0123456789' * 100, split=[400]).file('b.txt', b'b').build_volumes(),
     damaged_next_volume, ['Extracting a.txt', 'The archive is either in unknown format or damaged'], 2),
    # A device named by an entry is no file to write.
    ('write_error_cancelled', [Archive().comment('Overwrite=1\r\n').file('nul', b'data').file('after.txt', b'x')
                               .build()],
     None, ['Extracting nul', 'Write error in the file nul. Probably the disk is full'], 5),
    ('not_enough_memory', [Archive().comment('Title=T\r\n', unpacked_size=0x7FFFFFF0).file('a.txt', b'a').build()],
     None, ['Not enough memory'], 8),
    # Cancel in the question before a file is replaced leaves the window open until Close.
    ('replace_question_cancelled', [Archive().file('a.txt', b'new a').build()],
     file_to_replace, ['Extracting a.txt'], 255),
    # The password of encrypted headers is asked for before the window shows.
    ('encrypted_headers_password_cancelled',
     [Archive(password='pw', encrypted_headers=True).file('a.txt', b'a').build()], None, None, 255),
]


@pytest.mark.parametrize('name,volumes,arrange,log,code', EXIT_ROWS, ids=[row[0] for row in EXIT_ROWS])
def test_exit_code_of_each_kind_of_failure(name, volumes, arrange, log, code, module, drive, tmp_path):
    source, dest = tmp_path / 'source', tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    paths = write_set(str(source), 'setup', volumes, module=module)
    if arrange:
        arrange(paths, dest)
    before = {p.name: p.read_bytes() for p in dest.iterdir()}
    steps = [] if log is None else ['wait:' + MAIN, 'waittext:%d=Close' % INSTALL, 'text:%d' % PANE,
                                    'click:%d' % INSTALL]
    seen = drive('"%s" -s' % winpath(paths[0]), *steps, 'exit', cwd=dest,
                 answers=[('Error', IDCANCEL), ('Enter password', IDCANCEL), ('Confirm file replace', REPLACE_CANCEL)])
    assert seen.exit == code
    if log is not None:
        assert unescape(seen.value('text %d' % PANE)) == log
    assert {p.name: p.read_bytes() for p in dest.iterdir()} == before


def test_exit_code_when_the_program_file_is_gone_before_install(module, build, tmp_path):
    """The self-extractor's own file removed while its window waits (a download folder emptied):
    it cannot be opened again to extract."""
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment('Title=Gone\r\n').file('a.txt', b'a').build())
    dest = tmp_path / 'dest'
    steps = ['wait:Gone', 'settext:%d=%s' % (DEST, winpath(dest)), 'shot:ready', 'click:%d' % INSTALL,
             'wait:Error', 'click:1', 'wait:Gone', 'waittext:%d=Close' % INSTALL, 'text:%d' % PANE,
             'click:%d' % INSTALL, 'exit']
    command = [str(ROOT / 'scripts' / 'wine-run'), '--build', str(build), str(build / 'gui_driver.exe'),
               '--timeout=60', '--cwd=' + winpath(tmp_path), '--run', winpath(sfx)] + steps
    driver = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, errors='replace')
    lines = []
    for line in driver.stdout:
        lines.append(line.rstrip('\n'))
        if line.startswith('shot '):
            sfx.unlink()
            driver.stdin.write('go\n')
            driver.stdin.flush()
    assert driver.wait(timeout=120) == 0, lines
    pane = next(line for line in lines if line.startswith('text %d ' % PANE))
    assert unescape(pane[len('text %d ' % PANE):]) == ['Cannot open %s' % winpath(sfx)]
    assert lines[-1] == 'exit 6'
    assert list(dest.iterdir()) == []
