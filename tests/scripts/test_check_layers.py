"""The layer check: each case is a one-file tree and the breaks the check must report in it."""
import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
_spec = importlib.util.spec_from_file_location('check_layers', ROOT / 'scripts' / 'check-layers.py')
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

CASES = [
    # (source, include, the break reported, or None)
    ('fs/a.cpp', 'core/memory.h', None),
    ('shell/a.cpp', 'core/memory.h', None),
    ('archive/a.h', 'archive/b.h', None),
    ('ui/dialogs/a.cpp', 'ui/messages.h', None),
    ('ui/dialogs/a.cpp', 'ui/dialogs/b.h', None),
    ('core/a.cpp', 'fs/disk_file.h', 'core includes "fs/disk_file.h" of fs (up)'),
    ('archive/a.h', 'decode/b.h', 'archive includes "decode/b.h" of decode (up)'),
    ('ui/a.cpp', 'ui/dialogs/prompts.h', 'ui includes "ui/dialogs/prompts.h" of ui/dialogs (up)'),
    ('ui/dialogs/a.cpp', 'shell/sfx_main.h', 'ui/dialogs includes "shell/sfx_main.h" of shell (up)'),
    ('fs/a.cpp', 'crypt/aes.h', 'fs includes "crypt/aes.h" of crypt (sideways)'),
    ('ui/dialogs/a.cpp', 'archive/b.h', 'ui/dialogs includes "archive/b.h" of archive (not listed)'),
    ('ui/a.cpp', 'htmlview/html_view.h', 'ui includes "htmlview/html_view.h" of htmlview (sideways)'),
    ('core/a.cpp', 'memory.h', 'includes "memory.h", which is in no layer'),
    ('misc/a.cpp', 'core/memory.h', 'misc/a.cpp: in no layer'),
]


@pytest.mark.parametrize('source,include,expected', CASES)
def test_one_include(tmp_path, source, include, expected):
    path = tmp_path / source
    path.parent.mkdir(parents=True)
    path.write_text(f'#include <windows.h>\n\n#include "{include}"\n')
    found = check_layers.violations(tmp_path)
    if expected is None:
        assert found == []
    else:
        assert len(found) == 1 and found[0].endswith(expected), found


def test_a_table_that_lets_a_layer_see_upwards_is_refused(monkeypatch, tmp_path):
    layers = [row if row[0] != 'fs' else ('fs', 1, 'files', ['core', 'archive'])
              for row in check_layers.LAYERS]
    monkeypatch.setattr(check_layers, 'LAYERS', layers)
    assert check_layers.violations(tmp_path) == ['table: fs lists archive, which is not below it']


def test_sources_of_the_module_keep_the_layers():
    assert check_layers.violations(ROOT / 'src') == []
