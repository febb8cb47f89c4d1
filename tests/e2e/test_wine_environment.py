"""The Wine environment the tests run in: every locale that a test runs under can hold names in
any alphabet, and a program that crashes ends at once."""
import os
import re
import time

import pytest

from conftest import ROOT

# A locale as the tests name it (ZEF_WINE_LANG and the like).
LOCALE = re.compile(r'\b(?:[a-z]{2,3}_[A-Z]{2}|C)\.UTF-8\b')
SOURCE_SUFFIXES = ('.py', '.sh', '.cmake', '.cpp', '.h')
# The C library holds this one itself; every other one must be generated.
BUILT_IN = 'C.UTF-8'
NAME = '漢字-नमस्ते-שלום-é'


def locales_the_tests_run_under():
    found = set()
    for folder in ('cmake', 'scripts', 'tests'):
        for path in (ROOT / folder).rglob('*'):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                found.update(LOCALE.findall(path.read_text(encoding='utf-8', errors='replace')))
    return sorted(found)


def test_every_locale_the_tests_run_under_is_generated_by_the_setup():
    generated = set(LOCALE.findall((ROOT / 'scripts' / 'install-deps.sh').read_text()))
    assert set(locales_the_tests_run_under()) - {BUILT_IN} <= generated


@pytest.mark.parametrize('locale', locales_the_tests_run_under())
def test_a_name_in_any_alphabet_can_be_created_under(build, run, tmp_path, locale):
    """Without its locale, Wine still takes the code page from the locale's name but cannot create
    a single name beyond ASCII, so every test of such names under it would test nothing."""
    units = ['%04x' % ord(c) for c in NAME]
    result = run(build / 'wine_probe.exe', 'mkdir', *units, cwd=tmp_path, env={'ZEF_WINE_LANG': locale})
    assert (result.returncode, os.listdir(tmp_path)) == (0, [NAME]), \
        f'{locale}: {result.stdout.strip()}; is the locale generated (locale -a, scripts/install-deps.sh)?'


def test_a_crash_ends_the_program_at_once_with_its_exception_code(build, run, tmp_path):
    """Wine's automatic debugger would hold a crashed program, and the test run, for minutes."""
    start = time.monotonic()
    result = run(build / 'wine_probe.exe', 'crash', cwd=tmp_path, timeout=30)
    # An access violation (0xC0000005) reads as its low byte.
    assert (result.returncode, time.monotonic() - start < 10) == (5, True), result.stderr
