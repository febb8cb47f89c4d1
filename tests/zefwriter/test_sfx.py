"""Self-extractor assembly, translation blocks, filler bytes and the demo maker."""
import os
import pathlib
import subprocess
import sys

import pytest

from zefwriter import (SIGNATURE, Archive, assemble, crc32, dos_time, junk, text_key,
                       translation_block)
from zefwriter.lz29_ref_decode import decode as lz29_decode
from zefwriter.reference_reader import ArchiveError, entries, find_marker, read_blocks
from zefwriter.sfx import MARKER

HERE = pathlib.Path(__file__).resolve().parent


@pytest.mark.parametrize('kind, context, text, key', [
    ('s', '', 'Close', '28968711'),
    ('$', 'STARTDLG', '', '3478d231'),
    ('$', 'LTR', 'LTR', '50a17ae8'),
])
def test_translation_keys(kind, context, text, key):
    assert text_key(text, kind, context) == key


def test_translation_block_lines_and_escapes():
    block = translation_block({'Close': 'Fermer', ('$', 'LTR', 'LTR'): 'RTL',
                               'Two': 'a\\b\n"c"\t'}, lines=['garbage line'])
    assert block.startswith(MARKER + b'\r\n')
    assert block.endswith(b'\r\n\0') and block.count(b'\0') == 1
    lines = block[:-1].split(b'\r\n')
    assert lines[1] == b'28968711="Fermer"'
    assert lines[2] == b'50a17ae8="RTL"'
    assert lines[3] == b'%s="a\\\\b\\n"c"\\t"' % text_key('Two').encode()
    assert lines[4] == b'garbage line'


@pytest.mark.parametrize('length, found', [
    (0, True), (1, False), (6, False), (7, True), (300 * 1024, True),
    (0x7FFF0, True), (0x7FFF1, False),
])
def test_junk_hides_signature_and_marker(length, found):
    filler = junk(length)
    assert len(filler) == length
    assert SIGNATURE[:6] not in filler and MARKER not in filler
    data = filler + Archive().file('a', b'1').build()
    if found:
        assert find_marker(data) == length
    else:
        with pytest.raises(ArchiveError):
            find_marker(data)


def test_junk_breaks_planted_signatures():
    assert SIGNATURE[:6] not in junk(4096, seed=7)
    assert junk(100, seed=3) == junk(100, seed=3) != junk(100, seed=4)


def test_assembly_puts_translation_between_module_and_archive(tmp_path):
    module = tmp_path / 'module.exe'
    module.write_bytes(b'MZ' + bytes(500))
    archive = Archive().file('a', b'1').build()
    block = translation_block({'Close': 'Fermer'})
    sfx = assemble(str(module), archive, {'Close': 'Fermer'})
    assert sfx == b'MZ' + bytes(500) + block + archive
    assert find_marker(sfx) == 502 + len(block)
    assert assemble(b'MZ', archive) == b'MZ' + archive


def test_demo_maker_writes_a_readable_self_extractor(tmp_path):
    module = tmp_path / 'zefsfx.exe'
    module.write_bytes(b'MZ' + bytes(1000))
    out = tmp_path / 'demo.exe'
    subprocess.run([sys.executable, str(HERE / 'make_demo.py'), str(module), str(out)],
                   check=True)
    data = out.read_bytes()
    assert data.startswith(module.read_bytes())
    blocks = read_blocks(data)
    assert all(blk.check_ok for blk in blocks)
    assert blocks[1].fields['name'] == b'CMT' and blocks[1].data.startswith(b'Title=')
    names = [e.fields['name'] for e in entries(data)]
    assert names == [b'readme.txt', b'docs', b'docs\\guide.txt', b'docs\\changes.txt']
    assert all(e.data.endswith(b'\r\n') for e in entries(data) if e.data)


@pytest.mark.parametrize('pack', [False, True], ids=['stored', 'packed'])
def test_sfx_maker_puts_files_folders_script_and_block_in_order(tmp_path, pack):
    module = tmp_path / 'zefsfx.exe'
    module.write_bytes(b'MZ' + bytes(300))
    tree = tmp_path / 'app'
    (tree / 'docs').mkdir(parents=True)
    files = {'app\\run.bat': b'@echo run\r\n' * 50, 'app\\docs\\empty.txt': b'',
             'app\\docs\\guide.txt': bytes(range(256)) * 8}
    for name, data in files.items():
        (tmp_path / name.replace('\\', '/')).write_bytes(data)
    os.utime(tree / 'run.bat', (0, 0))
    single = tmp_path / 'notes.txt'
    single.write_bytes(b'notes')
    script = tmp_path / 'setup.txt'
    script.write_bytes(b'Title=Mine\r\nPath=.\\mine\r\n')
    block = translation_block({'Close': 'Fermer'})
    (tmp_path / 'block.txt').write_bytes(block)
    out = tmp_path / 'mine.exe'
    command = [sys.executable, str(HERE / 'make_sfx.py'), str(out), '--module', str(module),
               '--script', str(script), '--translation', str(tmp_path / 'block.txt'), str(tree),
               str(single)]
    subprocess.run(command + (['--pack'] if pack else []), check=True)

    data = out.read_bytes()
    assert data.startswith(module.read_bytes() + block)
    blocks = read_blocks(data)
    assert all(blk.check_ok for blk in blocks)
    assert blocks[1].fields['name'] == b'CMT' and blocks[1].data == script.read_bytes()
    found = {e.fields['name'].decode(): e for e in entries(data)}
    assert list(found) == ['app', 'app\\docs', 'app\\docs\\empty.txt', 'app\\docs\\guide.txt',
                           'app\\run.bat', 'notes.txt']
    assert all(found[name].fields['attributes'] & 0x10 for name in ('app', 'app\\docs'))
    files['notes.txt'] = b'notes'
    for name, content in files.items():
        entry = found[name]
        packed = pack and content
        assert entry.fields['method'] == (0x33 if packed else 0x30), name
        unpacked = lz29_decode(entry.data, len(content)) if packed else entry.data
        assert unpacked == content, name
        assert entry.fields['data_crc'] == crc32(content), name
    # A file older than DOS times can hold gets their first day.
    assert found['app\\run.bat'].fields['dos_time'] == dos_time(1980, 1, 1)
