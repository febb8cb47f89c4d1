"""Shared fixtures of the end-to-end tests: the build tree and a runner for Windows programs."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build_dir():
    return pathlib.Path(os.environ.get('ZEF_BUILD_DIR', ROOT / 'build' / 'win')).resolve()


class WineResult:
    def __init__(self, proc):
        self.returncode = proc.returncode
        self.stdout = proc.stdout.decode('cp1252', 'replace').replace('\r\n', '\n')
        self.stderr = proc.stderr.decode('utf-8', 'replace')

    def lines(self):
        return [line for line in self.stdout.split('\n') if line]


def run_windows(program, *args, cwd=None, timeout=120, env=None):
    """Runs a Windows program of the build tree (or any path) under the tree's Wine prefix."""
    command = [str(ROOT / 'scripts' / 'wine-run'), '--build', str(build_dir()), str(program)]
    command += [str(a) for a in args]
    full_env = dict(os.environ)
    full_env['ZEF_WINE_TIMEOUT'] = str(timeout)
    if env:
        full_env.update(env)
    proc = subprocess.run(command, cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout + 30)
    return WineResult(proc)


@pytest.fixture(scope='session')
def build():
    path = build_dir()
    if not (path / 'zefsfx.exe').exists():
        pytest.fail(f'no module in {path}: build first (scripts/build.sh)')
    return path


@pytest.fixture(scope='session')
def module(build):
    return build / 'zefsfx.exe'


@pytest.fixture
def run():
    return run_windows
