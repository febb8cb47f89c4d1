"""The module run silently under Wine extracts the archive appended to it and ends with its exit
code; the log reaches the user only in its window, which a silent run shows after an error line."""
import shutil

from conftest import run_module
from zefwriter import Archive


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
