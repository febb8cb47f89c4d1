"""The module run under Wine extracts the archive appended to it and ends with its exit code."""
import shutil

from zefwriter import Archive


def test_module_without_archive_extracts_nothing(module, run, tmp_path):
    work = tmp_path / 'work'
    work.mkdir()
    shutil.copy(module, work / 'setup.exe')
    result = run(work / 'setup.exe', '-s', cwd=work)
    assert result.lines() == []
    assert result.returncode == 1
    assert sorted(p.name for p in work.iterdir()) == ['setup.exe']


def test_module_extracts_into_the_current_folder(module, run, tmp_path):
    source = tmp_path / 'source'
    dest = tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    archive = Archive().folder('docs').file('docs\\readme.txt', b'read me').build()
    (source / 'setup.exe').write_bytes(module.read_bytes() + archive)
    result = run(source / 'setup.exe', '-s', cwd=dest)
    assert result.lines() == ['Extracting docs', 'Extracting docs\\readme.txt']
    assert result.returncode == 0
    assert (dest / 'docs' / 'readme.txt').read_bytes() == b'read me'
