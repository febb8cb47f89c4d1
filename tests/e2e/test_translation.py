"""The module shows the texts of a translation block stored between it and the archive.

Each row places a block (or none) in the program file and names the log lines the module shows in
its window when it extracts the archive silently: two files, the second with a wrong CRC, so that a
normal line and an error line are both shown (the error line brings the window up).
"""
import pytest

from conftest import CODE_PAGE_ENV, run_module, run_windows, unescape, winpath
from zefwriter import Archive, assemble, crc32, junk, text_key, translation_block

STEP = 8192 - 16                     # each search read starts 16 bytes before the last one ended
LAST_SEARCHED = 64 * STEP            # the last offset that the 64 reads test for the marker
SEARCH_LIMIT = 7 + 524272            # the archive must start before this

MAIN = 'Orvant self-extracting archive'
ORIGINAL = ['Extracting a.txt', 'Extracting bad.txt', 'CRC failed in bad.txt']
TRANSLATED = ['Entpacken: a.txt', 'Entpacken: bad.txt', 'Prüfsumme falsch: bad.txt']
GERMAN = {'Extracting %s': 'Entpacken: %s', 'CRC failed in %s': 'Prüfsumme falsch: %s'}


def archive():
    return (Archive().file('a.txt', b'text')
            .file('bad.txt', b'data', data_crc=crc32(b'other')).build())


def block_at(offset, block=None):
    """Module, filler up to offset, the block, the archive."""
    block = block or translation_block(GERMAN)

    def build(module):
        assert offset >= len(module)
        sfx = assemble(module + junk(offset - len(module)), archive(), block)
        assert sfx.index(archive()) < SEARCH_LIMIT
        return sfx
    return build


def split_offset(module):
    """The first offset after the module where the marker straddles the end of a read.

    Read k covers [k * STEP, k * STEP + 8192): a marker at k * STEP + 8180 ends one byte past it.
    """
    return -(-(len(module) - 8180) // STEP) * STEP + 8180


def bad_lines():
    key = text_key('Extracting %s')  # 'c2f7663d': it has letters that capitals change
    assert key.upper() != key
    return translation_block({'CRC failed in %s': 'Prüfsumme falsch: %s'}, lines=[
        key.upper() + '="Entpacken: %s"',
        ' ' + key + '="Entpacken: %s"',
        key + ' ="Entpacken: %s"',
        key + '=Entpacken: %s',
        key[:7] + '="Entpacken: %s"',
        'no line at all',
    ])


ROWS = {
    'no block': (lambda module: module + archive(), ORIGINAL),
    'translated': (lambda module: assemble(module, archive(), GERMAN), TRANSLATED),
    'escapes and quotes': (
        lambda module: assemble(module, archive(), {'Extracting %s': 'Entpacken "%s"\t\\ok'}),
        ['Entpacken "a.txt"\t\\ok', 'Entpacken "bad.txt"\t\\ok', ORIGINAL[2]]),
    'mismatched directives': (
        lambda module: assemble(module, archive(), {'Extracting %s': 'Entpacken %s %s %s %s',
                                                    'CRC failed in %s': 'CRC %d'}),
        ORIGINAL),
    'bad lines': (lambda module: assemble(module, archive(), bad_lines()),
                  ORIGINAL[:2] + [TRANSLATED[2]]),
    'marker split across two reads': (lambda module: block_at(split_offset(module))(module),
                                      TRANSLATED),
    'marker after the signature': (
        lambda module: module + archive() + translation_block(GERMAN), ORIGINAL),
    'marker at the last offset searched': (lambda module: block_at(LAST_SEARCHED)(module),
                                           TRANSLATED),
    'marker beyond the search': (lambda module: block_at(LAST_SEARCHED + 1)(module), ORIGINAL),
}


@pytest.mark.parametrize('name', list(ROWS))
def test_log_lines_follow_the_block(name, module, tmp_path):
    build, expected = ROWS[name]
    source = tmp_path / 'source'
    dest = tmp_path / 'dest'
    source.mkdir()
    dest.mkdir()
    (source / 'setup.exe').write_bytes(build(module.read_bytes()))
    result = run_module(source / 'setup.exe', dest, None, with_errors=True)
    assert result.pane == expected
    assert result.returncode == 3
    assert (dest / 'a.txt').read_bytes() == b'text'



# Values that end in a lone lead byte, or hold one right before "%s". The byte 0x82 opens a
# character in code page 932 and is a character of its own in 1252; the values are written as raw
# bytes (0x93 0x57 0x8A 0x4A is 展開 in 932).
LONE_LEAD_VALUES = {
    ('$', 'STARTDLG', 'Install'): b'XI\x82',
    'Extracting %s': b'\x93W\x8aJ\x82%s',
    'CRC failed in %s': b'%s\x82',
}
LONE_LEAD_SHOWN = {
    # Install, the log
    'cp932': ('XI', ['展開a.txt', '展開bad.txt', 'bad.txt']),
    'cp1252': ('XI‚', ['“WŠJ‚a.txt', '“WŠJ‚bad.txt', 'bad.txt‚']),
}


@pytest.mark.parametrize('page', list(LONE_LEAD_SHOWN))
def test_values_keep_to_whole_characters(page, module, build, tmp_path):
    block = translation_block({k: v.decode('latin-1') for k, v in LONE_LEAD_VALUES.items()},
                              encoding='latin-1')
    sfx = tmp_path / 'setup.exe'
    sfx.write_bytes(assemble(module.read_bytes(), archive(), block))
    dest = tmp_path / 'dest'
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--answer=Error:1', '--run',
                         winpath(sfx), 'wait:' + MAIN, 'text:1',
                         'settext:101=' + winpath(dest), 'click:1', 'waittext:1=Close',
                         'absent:Error', 'text:103', 'click:1', 'exit',
                         env=CODE_PAGE_ENV[page], encoding=page, timeout=90)
    assert driven.returncode == 0, driven.stdout
    install, log = LONE_LEAD_SHOWN[page]
    lines = driven.lines()
    assert 'text 1 ' + install in lines, driven.stdout
    pane = [line[len('text 103 '):] for line in lines if line.startswith('text 103 ')]
    assert [unescape(text) for text in pane] == [log], driven.stdout
    assert 'exit 3' in lines
    assert (dest / 'a.txt').read_bytes() == b'text'
