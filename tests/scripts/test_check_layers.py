"""The layer check: each case is a one-file tree and the breaks the check must report in it."""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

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


UP = 'core includes "shell/sfx_main.h" of shell (up)'

FORM_CASES = [
    # (files of the tree, the first being the one checked, the breaks reported in it)
    ({'core/a.cpp': '#include <shell/sfx_main.h>\n'}, [UP]),
    ({'core/a.cpp': '#include <windows.h>\n#include <cstdint>\n#include <core/memory.h>\n'}, []),
    ({'core/a.cpp': '#include "core/../shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '#include <core/../shell/sfx_main.h>\n'}, [UP]),
    ({'core/a.cpp': '#include "core/./memory.h"\n#include "core/../core/memory.h"\n'}, []),
    # A quoted name is looked for beside the file first, as the compiler does.
    ({'core/a.cpp': '#include "../shell/sfx_main.h"\n', 'shell/sfx_main.h': ''}, [UP]),
    ({'shell/a.cpp': '#include "sfx_main.h"\n', 'shell/sfx_main.h': ''}, []),
    ({'core/a.cpp': '#include "../../outside.h"\n'}, ['includes "../../outside.h", which is in no layer']),
    ({'core/a.cpp': '#include /* the hooks */ "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '#include /* a comment\n over lines */ "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '# /**/ include \\\n  "shell/sfx_main.h"\n'}, [UP]),
    # Text that only looks like an include.
    ({'core/a.cpp': '/*\n#include "shell/sfx_main.h"\n*/\n// #include "shell/sfx_main.h"\n'
                    'const char* k = "#include \\"shell/sfx_main.h\\"";\n'}, []),
    ({'core/a.cpp': 'const char* open = "/*";\nchar quote = \'"\';\n#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': 'const char* s = R"(\n#include "shell/sfx_main.h"\n)";\n'}, []),
    # Spellings of an include that the compiler takes as one.
    ({'core/a.cpp': '\ufeff#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '%:include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '#import "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '\0#include "shell/sfx_main.h"\n'}, [UP]),
    # What opens a comment inside a raw string or a header name does not.
    ({'core/a.cpp': 'const char* s = R"(")/*)";\n#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': 'const char* s = R"x(\n/*\n)x";\n#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '#if __has_include(<x/*>)\n#endif\n#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.cpp': '#define UP "shell/sfx_main.h"\n#include UP\n'}, ['core includes through a macro (UP)']),
    ({'core/a.hpp': '#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.inl': '#include "shell/sfx_main.h"\n'}, [UP]),
    ({'core/a.c': '#include "shell/sfx_main.h"\n'}, [UP]),
    # A file of any other kind is read once something includes it.
    ({'core/table.def': '#include "shell/sfx_main.h"\n', 'core/a.cpp': '#include "core/table.def"\n'}, [UP]),
]


FORM_IDS = [
    'angle', 'angle_system', 'dotdot', 'angle_dotdot', 'dots_in_layer', 'beside_up', 'beside_own', 'outside',
    'comment', 'comment_over_lines', 'continued', 'not_includes', 'literals', 'include_in_raw_string',
    'byte_order_mark', 'digraph', 'import', 'null_character', 'raw_string', 'raw_string_over_lines',
    'has_include', 'macro', 'hpp', 'inl', 'c', 'included_other_kind']


@pytest.mark.parametrize('files,expected', FORM_CASES, ids=FORM_IDS)
def test_every_form_of_include_is_read(tmp_path, files, expected):
    write_tree(tmp_path, files)
    checked = next(iter(files))
    found = [line for line in check_layers.violations(tmp_path) if line.startswith(checked + ':')]
    assert len(found) == len(expected), found
    for line, tail in zip(found, expected):
        assert line.endswith(tail), found


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding='utf-8')


CC, CXX = 'i686-w64-mingw32-gcc-posix', 'i686-w64-mingw32-g++-posix'


def compiler_reads(root, source):
    """The files of the tree that the compiler reads for source, missing ones included, as paths
    below root with links followed."""
    c = source.endswith('.c')
    command = [CC, '-std=c17', '-x', 'c'] if c else [CXX, '-std=c++17', '-x', 'c++']
    result = subprocess.run(command + ['-MM', '-MG', '-I', '.', source], cwd=root, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    read = result.stdout.replace('\\\n', ' ').split()[2:]
    return {os.path.relpath(os.path.realpath(root / name), os.path.realpath(root)) for name in read}


@pytest.mark.skipif(shutil.which(CXX) is None, reason='needs the mingw-w64 compiler')
@pytest.mark.parametrize('files,expected', FORM_CASES, ids=FORM_IDS)
def test_the_compiler_reads_an_include_where_the_check_finds_one(tmp_path, files, expected):
    """The premise of each form: the compiler reads a file that the layer may not include exactly
    when the check reports a break. A missing header in angle brackets would pass for the system's."""
    write_tree(tmp_path, {'shell/sfx_main.h': '', 'core/memory.h': '', **files})
    checked = next(iter(files))
    allowed = check_layers.may_include(check_layers.layer_of(checked))
    outside = [name for name in compiler_reads(tmp_path, checked)
               if (check_layers.layer_of(name) or ('',))[0] not in allowed]
    assert bool(outside) == bool(expected), outside


LINKS = [
    # (the link, where it leads, the including file's text)
    ('core/hooks.h', '../shell/sfx_main.h', '#include "core/hooks.h"\n'),
    ('core/upper', '../shell', '#include "core/upper/sfx_main.h"\n'),
]


@pytest.mark.parametrize('link,target,text', LINKS, ids=['file', 'folder'])
def test_a_link_under_the_sources_is_refused(tmp_path, link, target, text):
    write_tree(tmp_path, {'core/a.cpp': text, 'shell/sfx_main.h': ''})
    (tmp_path / link).symlink_to(target)
    assert check_layers.violations(tmp_path) == [f'{link}: a link, which the layers cannot hold']
    if shutil.which(CXX):
        assert 'shell/sfx_main.h' in compiler_reads(tmp_path, 'core/a.cpp')


def run_script(*args):
    return subprocess.run([sys.executable, str(ROOT / 'scripts' / 'check-layers.py'), *args],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize('include,code,last', [
    ('core/memory.h', 0, 'layers: every include points down'),
    ('shell/sfx_main.h', 1, 'layers: 1 include(s) break the layer table'),
])
def test_the_exit_status_tells_whether_an_include_breaks_the_table(tmp_path, include, code, last):
    (tmp_path / 'fs').mkdir()
    (tmp_path / 'fs' / 'a.cpp').write_text(f'#include "{include}"\n')
    result = run_script(str(tmp_path))
    assert (result.returncode, result.stdout.splitlines()[-1]) == (code, last), result.stdout


def test_the_table_is_printed_with_success():
    result = run_script('--table')
    assert result.returncode == 0
    assert result.stdout.splitlines()[2].startswith('| `shell/` |')


def test_a_table_that_lets_a_layer_see_upwards_is_refused(monkeypatch, tmp_path):
    layers = [row if row[0] != 'fs' else ('fs', 1, 'files', ['core', 'archive'])
              for row in check_layers.LAYERS]
    monkeypatch.setattr(check_layers, 'LAYERS', layers)
    assert check_layers.violations(tmp_path) == ['table: fs lists archive, which is not below it']


def test_sources_of_the_module_keep_the_layers():
    assert check_layers.violations(ROOT / 'src') == []
    assert run_script().returncode == 0
