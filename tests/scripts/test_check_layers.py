"""The layer check: each case is a one-file tree and the breaks the check must report in it."""
import importlib.util
import json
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
    # The include is also taken where the link leads, as the compiler takes it.
    assert check_layers.violations(tmp_path) == [f'{link}: a link, which the layers cannot hold',
                                                 f'core/a.cpp:1: {UP}']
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


# Projects of src/ and tests/ compiled with the folders that a build gives: (files, the compiled
# source, its include folders in order, the breaks reported). A folder named sys/ holds the module
# compiler's own headers.
FOLDER_CASES = [
    ({'src/core/a.cpp': '#include <support/sink.h>\n', 'tests/support/sink.h': ''}, 'src/core/a.cpp',
     ['src', 'tests'], ['core/a.cpp:1: includes "support/sink.h", which reaches tests/support/sink.h, outside the sources']),
    ({'src/shell/a.cpp': '#include <x.h>\n', 'tests/native/script/x.h': ''}, 'src/shell/a.cpp',
     ['tests/native/script', 'src', 'tests'],
     ['shell/a.cpp:1: includes "x.h", which reaches tests/native/script/x.h, outside the sources']),
    ({'src/shell/a.cpp': '#include <windows.h>\n', 'tests/native/script/windows.h': '', 'sys/windows.h': ''},
     'src/shell/a.cpp', ['tests/native/script', 'src', 'tests'], []),
    ({'src/shell/a.cpp': '#include "x.h"\n', 'tests/native/script/x.h': '', 'sys/windows.h': ''},
     'src/shell/a.cpp', ['tests/native/script', 'src'],
     ['shell/a.cpp:1: includes "x.h", which reaches tests/native/script/x.h, outside the sources']),
    # '..' goes only through a folder that exists: no core/ui, so the name is found in src.
    ({'src/core/a.cpp': '#include "ui/../shell/x.h"\n', 'src/core/shell/x.h': '', 'src/shell/x.h': '',
      'src/ui/y.h': ''}, 'src/core/a.cpp', ['src'], ['core/a.cpp:1: core includes "shell/x.h" of shell (up)']),
    ({'src/core/a.cpp': '#include "ui/../shell/x.h"\n', 'src/core/ui/y.h': '', 'src/core/shell/x.h': '',
      'src/shell/x.h': '', 'src/ui/y.h': ''}, 'src/core/a.cpp', ['src'], []),
    # A product header is read with the folders of the test that includes it.
    ({'tests/unit/t.cpp': '#include "core/a.h"\n', 'src/core/a.h': '#include <support/sink.h>\n',
      'tests/support/sink.h': ''}, 'tests/unit/t.cpp', ['tests', 'src'],
     ['core/a.h:1: includes "support/sink.h", which reaches tests/support/sink.h, outside the sources']),
]
FOLDER_IDS = ['tests_folder', 'stand_in_folder', 'stand_in_of_a_system_header', 'quoted_in_stand_in_folder',
              'dotdot_through_a_missing_folder', 'dotdot_through_a_folder_beside', 'header_of_a_test']


@pytest.mark.parametrize('files,source,folders,expected', FOLDER_CASES, ids=FOLDER_IDS)
def test_names_are_found_through_the_folders_of_each_build(tmp_path, files, source, folders, expected):
    write_tree(tmp_path, files)
    command = check_layers.Command(tmp_path / source, folders=[tmp_path / f for f in folders])
    found = check_layers.violations(tmp_path / 'src', [command], [tmp_path / 'sys'])
    assert found == expected


def compiler_edges(root, source, folders):
    """(includer, included) of every file that the compiler reads for source with these folders, as
    paths below root, or absolute for the compiler's own headers."""
    result = subprocess.run([CXX, '-std=c++17', '-x', 'c++', '-E', '-H', '-o', os.devnull, source] +
                            [arg for f in folders for arg in ('-I', f)], cwd=root, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    stack, edges = [source], []
    for line in result.stderr.splitlines():
        dots, _, name = line.partition(' ')
        if not dots or set(dots) != {'.'}:
            continue
        path = os.path.realpath(root / name)
        inside = os.path.relpath(path, os.path.realpath(root))
        name = path if inside.startswith('..') else inside
        del stack[len(dots):]
        edges.append((stack[-1], name))
        stack.append(name)
    return edges


def is_module_compiler_header(name):
    result = subprocess.run([CXX, '-x', 'c++', '-E', '-o', os.devnull, '-'], input=f'#include <{name}>\n',
                            capture_output=True, text=True, timeout=60)
    return result.returncode == 0


@pytest.mark.skipif(shutil.which(CXX) is None, reason='needs the mingw-w64 compiler')
@pytest.mark.parametrize('files,source,folders,expected', FOLDER_CASES, ids=FOLDER_IDS)
def test_the_compiler_reads_through_the_folders_what_the_check_finds(tmp_path, files, source, folders, expected):
    """The premise of each case: with these folders, the compiler makes a product file read a file
    outside src (other than a stand-in of one of its own headers) or of a layer that the product
    file may not include exactly when the check reports a break."""
    write_tree(tmp_path, files)
    breaks = []
    for includer, included in compiler_edges(tmp_path, source, folders):
        if not includer.startswith('src/'):
            continue
        if included.startswith('src/'):
            layer = check_layers.layer_of(included[4:])
            if layer and layer[0] in check_layers.may_include(check_layers.layer_of(includer[4:])):
                continue
        elif os.path.isabs(included):
            continue
        else:
            name = next(os.path.relpath(included, f) for f in folders if included.startswith(f + '/'))
            if is_module_compiler_header(name):
                continue
        breaks.append(included)
    assert bool(breaks) == bool(expected), breaks


COMMANDS = [
    # (an entry of compile_commands.json, the folders for quoted names only, then for every name)
    ({'directory': '/b', 'file': '/p/src/a.cpp',
      'command': 'c++ -DX -I/p/src -I /p/tests -iquote q -isystem /s -idirafter /late -c /p/src/a.cpp'},
     ['/b/q'], ['/p/src', '/p/tests', '/s', '/late']),
    ({'directory': '/b', 'file': 'a.cpp', 'arguments': ['c++', '-Isub', '-I', '../up', '-c', 'a.cpp']},
     [], ['/b/sub', '/b/../up']),
]


@pytest.mark.parametrize('entry,quote_folders,folders', COMMANDS, ids=['command', 'arguments'])
def test_the_include_folders_are_read_from_the_compile_commands(tmp_path, entry, quote_folders, folders):
    path = tmp_path / 'compile_commands.json'
    path.write_text(json.dumps([entry]))
    [command] = check_layers.read_commands(path)
    assert ([str(f) for f in command.quote_folders], [str(f) for f in command.folders]) == (quote_folders, folders)
    assert command.source == pathlib.Path(entry['directory'], entry['file'])
