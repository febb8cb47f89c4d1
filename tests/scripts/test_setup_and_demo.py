"""The setup-and-demo script in a copy of the tree whose steps are stubs: installing, building and
making the demo do nothing, and `wine` is a stand-in that ends with a chosen exit code."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent

STUBS = {
    'scripts/install-deps.sh': 'exit 0\n',
    'scripts/build.sh': 'mkdir -p build/win && : > build/win/zefsfx.exe\nexit "${STUB_BUILD_CODE:-0}"\n',
    'scripts/wine-env.sh': 'zef_wine_prefix() { :; }\nzef_xvfb_up() { :; }\nzef_xvfb_down() { :; }\n',
    'tests/zefwriter/make_demo.py': 'import sys\nopen(sys.argv[2], "wb").close()\n',
    'bin/wine': '#!/bin/sh\necho "$PWD $*" >> "$STUB_LOG"\nexit "$STUB_DEMO_CODE"\n',
    'bin/wineserver': '#!/bin/sh\nexit 0\n',
}


def run_stubbed(tmp_path, demo_code, build_code=0):
    for name, text in STUBS.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        path.chmod(0o755)
    shutil.copy(ROOT / 'scripts' / 'setup-and-demo.sh', tmp_path / 'scripts')
    log = tmp_path / 'wine.log'
    env = dict(os.environ, PATH='%s:%s' % (tmp_path / 'bin', os.environ['PATH']),
               STUB_LOG=str(log), STUB_DEMO_CODE=str(demo_code), STUB_BUILD_CODE=str(build_code))
    result = subprocess.run(['bash', str(tmp_path / 'scripts' / 'setup-and-demo.sh')], env=env,
                            capture_output=True, text=True, timeout=60)
    runs = log.read_text().splitlines() if log.exists() else []
    return result, runs


@pytest.mark.parametrize('demo_code', [0, 2, 255])
def test_the_script_ends_with_the_exit_code_of_the_demo(tmp_path, demo_code):
    result, runs = run_stubbed(tmp_path, demo_code)
    assert result.returncode == demo_code, result.stdout + result.stderr
    assert runs == ['%s %s -s' % (tmp_path / 'build' / 'demo' / 'out',
                                  tmp_path / 'build' / 'demo' / 'demo-setup.exe')]
    assert 'ended with exit code %d' % demo_code in result.stdout


def test_a_failed_build_ends_the_script_before_the_demo(tmp_path):
    result, runs = run_stubbed(tmp_path, demo_code=0, build_code=1)
    assert result.returncode == 1
    assert runs == []
