"""The module run under Wine ends with the exit code its rules give."""
import shutil


def test_module_without_archive_ends(module, run, tmp_path):
    work = tmp_path / 'work'
    work.mkdir()
    shutil.copy(module, work / 'setup.exe')
    result = run(work / 'setup.exe', '-s', cwd=work)
    assert result.returncode == 0, result.stdout
