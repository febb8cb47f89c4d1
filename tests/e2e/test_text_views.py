"""The start text and the licence as the module shows them when no browser control shows HTML:
plain text in the dialog's own control, read back with tests/hosts/gui_driver.

Plain texts keep their words with line breaks folded into spaces, paragraphs on lines of their
own and runs of spaces as one; HTML texts lose their tags, styles and entities, and paragraph
ends and line-break tags become line breaks. The driver prints a line break as "\\n".
"""
import re

import pytest

from conftest import CODE_PAGE_ENV, run_windows, winpath
from test_long_translations import splits_a_character
from zefwriter import Archive

MAIN = 'Orvant self-extracting archive'

DEFAULT_HELP = ' Press Install button to start extraction.\\n\\n Use Browse button to select the ' \
               'destination folder from the folders tree. It can be also entered manually.\\n\\n' \
               ' If the destination folder does not exist, it will be created automatically ' \
               'before extraction.'

PLAIN_TEXT = ['Grüße from the first paragraph,', 'its second line   with  spaces.', '',
              'Second paragraph.']
HTML_TEXT = ['<style>p{color:red}</style><h1>Orvant &amp; Co</h1>', '<p>Read <b>this</b>.</p>',
             'Line one<br>line two']

# The same in code page 932, with characters whose second byte is a backslash (ソ) or an at
# sign (ァ).
PLAIN_TEXT_932 = ['ソフトウェアの説明、', 'ァイルは  二行目。', '', '第二段落。']

ROWS = {
    # name: code page, script lines, licence shown (None: no licence dialog), start text shown
    'default help': ('cp1252', [], None, DEFAULT_HELP),
    'plain': ('cp1252', ['Text', '{'] + PLAIN_TEXT + ['}', 'License', '{'] + PLAIN_TEXT + ['}'],
              'Grüße from the first paragraph, its second line with spaces.\\nSecond paragraph. ',
              'Grüße from the first paragraph, its second line with spaces.\\nSecond paragraph. '),
    'plain, 932': ('cp932',
                   ['Text', '{'] + PLAIN_TEXT_932 + ['}', 'License', '{'] + PLAIN_TEXT_932 + ['}'],
                   'ソフトウェアの説明、 ァイルは 二行目。\\n第二段落。 ',
                   'ソフトウェアの説明、 ァイルは 二行目。\\n第二段落。 '),
    'html': ('cp1252', ['Text', '{'] + HTML_TEXT + ['}', 'License', '{'] + HTML_TEXT[1:] + ['}'],
             'Read this.\\n\\n Line one\\nline two ',
             'Orvant Co Read this.\\n\\n Line one\\nline two '),
    # Text lines with '=' are joined by a line-break tag.
    'joined lines': ('cp1252', ['Text=Hello', 'Text=World'], None, 'Hello\\nWorld'),
}


@pytest.mark.parametrize('name', list(ROWS))
def test_start_text_and_licence_as_plain_text(name, module, build, tmp_path):
    page, script, licence, start = ROWS[name]
    archive = Archive()
    if script:
        archive.comment(('\r\n'.join(script) + '\r\n').encode(page))
    sfx = tmp_path / 'setup.exe'
    sfx.write_bytes(module.read_bytes() + archive.file('a.txt', b'a').build())
    steps = ['wait:License', 'text:101', 'focus', 'sel:101', 'click:1'] if licence is not None else []
    steps += ['wait:' + MAIN, 'text:103', 'click:2', 'exit']
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), *steps, timeout=90, env=CODE_PAGE_ENV[page],
                         encoding=page)
    assert driven.returncode == 0, driven.stdout
    lines = driven.lines()
    if licence is not None:
        assert 'text 101 ' + licence in lines, driven.stdout
        # The licence opens to be read: the caret at its start, nothing selected.
        assert 'focus 101' in lines and 'sel 101 0 0' in lines, driven.stdout
    assert 'text 103 ' + start in lines, driven.stdout
    assert 'exit 255' in lines
    assert list(tmp_path.iterdir()) == [sfx]


def test_a_long_start_text_arrives_whole(module, build, tmp_path):
    """A setup text of 60 KB, as many setups bring: every line of it reaches the pane."""
    lines = []
    for k in range(680):
        lines.append('Line %05d of the setup text, with words that wrap in the pane like a licence does, and more.' % k)
        if k % 10 == 9:
            lines.append('')
    script = '\r\n'.join(['Title=Zef long text', 'Text', '{'] + lines + ['}', '']).encode('cp1252')
    assert 60000 < len(script) < 65535
    sfx = tmp_path / 'setup.exe'
    sfx.write_bytes(module.read_bytes() + Archive().comment(script).file('a.txt', b'a').build())
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), 'wait:Zef long text', 'text:103', 'click:2', 'exit',
                         timeout=90)
    assert driven.returncode == 0, driven.stdout
    pane = [line for line in driven.lines() if line.startswith('text 103 ')][0]
    assert [int(n) for n in re.findall(r'Line (\d{5})', pane)] == list(range(680))
    assert 'exit 255' in driven.lines()


# A Text line without '=' takes the rest of the script as its block, so 3,000 of them would gather
# about 27 MB. The gathered text keeps its first GATHERED_MAX bytes, cut at a whole character.
GATHERED_MAX = 65535
BARE_TEXT_LINES = 3000
# Between the Text lines in code page 932: characters whose second byte is a backslash (ソ).
BETWEEN = {'cp1252': [], 'cp932': ['ソソソ']}


def gathered(lines, page):
    """What the Text lines gather, up to past the limit: each takes every line after it, each ended
    by a line break, and the later ones follow a line-break tag."""
    blocks, size = [], 0
    for at, line in enumerate(lines):
        if line == 'Text' and size <= GATHERED_MAX:
            blocks.append(''.join(after + '\r\n' for after in lines[at + 1:]))
            size += len(blocks[-1].encode(page)) + 4
    return '<br>'.join(blocks)


@pytest.mark.parametrize('page', list(BETWEEN))
def test_bare_text_lines_open_the_window_and_extract(page, module, build, tmp_path):
    texts = (BETWEEN[page] + ['Text']) * (BARE_TEXT_LINES - 1)
    lines = ['Title=Zef bare texts', 'Text'] + texts
    if page == 'cp932':
        # A short line after the first Text moves the cut into a character.
        lines = next(candidate for candidate in (lines[:2] + ['x' * k] + texts for k in range(1, 15))
                     if splits_a_character(gathered(candidate, page), GATHERED_MAX, page))
    script = ('\r\n'.join(lines) + '\r\n').encode(page)
    sfx = tmp_path / 'setup.exe'
    sfx.write_bytes(module.read_bytes() + Archive().comment(script).file('a.txt', b'a').build())
    dest = tmp_path / 'dest'
    env = CODE_PAGE_ENV[page]
    driven = run_windows(build / 'gui_driver.exe', '--timeout=20', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), 'wait:Zef bare texts', 'text:103',
                         'settext:101=' + winpath(dest), 'click:1', 'exit', timeout=60, env=env,
                         encoding=page)
    assert driven.returncode == 0, driven.stdout
    lines_seen = driven.lines()
    assert 'exit 0' in lines_seen
    pane = [line[len('text 103 '):] for line in lines_seen if line.startswith('text 103 ')][0]
    assert pane.startswith(' '.join(lines[2:4]) + ' ')
    assert '\u30fb' not in pane and '\ufffd' not in pane
    assert len(pane.replace('\\n', '\r\n').encode(page)) <= GATHERED_MAX
    # The text goes on past the first block: the line-break tag before the second one shows.
    assert '\\n' in pane
    assert (dest / 'a.txt').read_bytes() == b'a'

    # Silent, into the current folder.
    here = tmp_path / 'silent'
    here.mkdir()
    silent = run_windows(build / 'gui_driver.exe', '--timeout=20', '--cwd=' + winpath(here),
                         '--run', '"%s" /s' % winpath(sfx), 'exit', timeout=60, env=env,
                         encoding=page)
    assert 'exit 0' in silent.lines(), silent.stdout
    assert (here / 'a.txt').read_bytes() == b'a'
