"""Shared fixtures of the end-to-end tests: the build tree and a runner for Windows programs."""
import os
import pathlib
import subprocess

import pytest

from zefwriter import write_set

ROOT = pathlib.Path(__file__).resolve().parent.parent


# What a Windows program needs to run in each ANSI code page (see scripts/wine-env.sh); Wine takes
# UTF-8 (65001) for a locale without a code page of its own.
CODE_PAGE_ENV = {'cp1252': {}, 'cp932': {'ZEF_WINE_LANG': 'ja_JP.UTF-8'},
                 'utf-8': {'ZEF_WINE_LANG': 'hi_IN.UTF-8'}}


def build_dir():
    return pathlib.Path(os.environ.get('ZEF_BUILD_DIR', ROOT / 'build' / 'win')).resolve()


class WineResult:
    def __init__(self, proc, encoding='cp1252'):
        self.returncode = proc.returncode
        self.stdout = proc.stdout.decode(encoding, 'replace').replace('\r\n', '\n')
        self.stderr = proc.stderr.decode('utf-8', 'replace')

    def lines(self):
        return [line for line in self.stdout.split('\n') if line]


def run_windows(program, *args, cwd=None, timeout=120, env=None, encoding='cp1252'):
    """Runs a Windows program of the build tree (or any path) under the tree's Wine prefix.

    encoding: the program's ANSI code page, in which its output is read."""
    command = [str(ROOT / 'scripts' / 'wine-run'), '--build', str(build_dir()), str(program)]
    command += [str(a) for a in args]
    full_env = dict(os.environ)
    full_env['ZEF_WINE_TIMEOUT'] = str(timeout)
    if env:
        full_env.update(env)
    proc = subprocess.run(command, cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout + 30)
    return WineResult(proc, encoding)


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


@pytest.fixture
def host(build, run, tmp_path, request):
    """Reads archive bytes with archive_host.exe: host(data, *args, env=None) answers the lines it
    printed, parsed by the Read class of the test's own file. host.run runs it on a file of
    host.path, the folder the archives are written to."""
    parse = request.module.Read
    counter = iter(range(10**6))

    def read(data, *args, env=None):
        path = tmp_path / ('archive%d.zef' % next(counter))
        path.write_bytes(data)
        result = run(build / 'archive_host.exe', *args, path.name, cwd=tmp_path, env=env)
        lines = result.lines()
        assert lines and lines[-1].startswith('exit='), (result.returncode, result.stdout, result.stderr)
        assert result.returncode == int(lines[-1].split('=')[1]), result.stdout
        return parse(lines)

    read.run = lambda *args, **kw: run(build / 'archive_host.exe', *args, cwd=tmp_path, **kw)
    read.path = tmp_path
    return read


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


class ModuleRun:
    def __init__(self, driven, pane):
        self.stdout = driven.stdout
        self.pane = pane
        exits = [line for line in driven.lines() if line.startswith('exit ')]
        assert driven.returncode == 0 and exits, driven.stdout
        self.returncode = int(exits[-1].split()[1])

    def lines(self):
        return []


def unescape(text):
    """A control text as the GUI driver prints it, back as its lines."""
    lines, current, i = [], '', 0
    while i < len(text):
        if text.startswith('\\\\', i):
            current += '\\'
            i += 2
        elif text.startswith('\\n', i):
            lines.append(current)
            current = ''
            i += 2
        else:
            current += text[i]
            i += 1
    return lines + ([current] if current else [])


def run_module(first, dest, env, with_errors):
    """Runs the module with -s through the GUI driver: prompts are declined as a silent run without
    a user would have them; after an error line the window's log is read and Close pressed."""
    main = 'Orvant self-extracting archive'
    args = ['--timeout=60', '--cwd=' + winpath(dest), '--answer=Confirm file replace:109',
            '--answer=Enter password:2', '--answer=Next volume is required:2', '--answer=Error:1']
    steps = []
    if with_errors:
        steps = ['wait:' + main, 'waittext:1=Close', 'absent:Error', 'text:103', 'click:1', 'exit']
    else:
        args.append('--answer=%s:1' % main)
    driven = run_windows(build_dir() / 'gui_driver.exe', *args, '--run', '"%s" -s' % winpath(first),
                         *steps, env=env, timeout=90)
    pane = None
    for line in driven.lines():
        if line.startswith('text 103 '):
            pane = unescape(line[len('text 103 '):])
    return ModuleRun(driven, pane)


def extract(tmp_path, archive, runner='host'):
    """Extracts archive bytes into tmp_path/dest through extract_host.exe ('host') or as a
    self-extractor run silently ('sfx'); answers the run's result and the destination."""
    source, dest = tmp_path / 'source', tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    if runner == 'host':
        first = write_set(str(source), 'data', [archive])[0]
        result = run_windows(build_dir() / 'extract_host.exe', winpath(first), cwd=dest, env={'TZ': 'UTC'})
    else:
        first = write_set(str(source), 'setup', [archive], module=build_dir() / 'zefsfx.exe')[0]
        result = run_module(first, dest, {'TZ': 'UTC'}, with_errors=False)
    return result, dest
