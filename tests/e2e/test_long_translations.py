"""Translations longer than any text the module keeps, in a single-byte and a double-byte code page.

One block gives every string-table text and every dialog text a value longer than the module shows
(string-table texts are kept to 255 bytes, dialog texts to 1023, a formatted line to 1023). A run
through all six dialogs, the log and the summary box, and a run that ends in the destination error
box, must not crash, must show each text cut at a whole character, and must still extract right.
"""
import os

import pytest

from conftest import run_windows, unescape, winpath
from zefwriter import Archive, crc32, translation_block, write_set

# What the module keeps of a text, in bytes and without the terminator.
STRING_TEXT_MAX = 255
DIALOG_TEXT_MAX = 1023
LINE_MAX = 1023

STRINGS = {
    100: 'Select destination folder', 101: 'Extracting %s', 102: 'Skipping %s',
    103: 'Unexpected end of archive', 104: 'The file "%s" header is corrupt',
    105: 'The archive comment header is corrupt', 106: 'The archive comment is corrupt',
    107: 'Not enough memory', 108: 'Unknown method in %s', 109: 'Cannot open %s',
    110: 'Cannot create %s', 111: 'Cannot create folder %s',
    112: 'CRC failed in the encrypted file %s (wrong password ?)', 113: 'CRC failed in %s',
    114: 'Packed data CRC failed in %s', 115: 'Wrong password for %s',
    116: 'Write error in the file %s. Probably the disk is full', 117: 'Read error in the file %s',
    118: 'File close error', 119: 'The required volume is absent',
    120: 'The archive is either in unknown format or damaged', 121: 'Extracting from %s',
    123: 'Next volume', 124: 'The archive header is corrupt', 125: 'Close', 126: 'Error',
    127: 'Errors encountered while performing the operation\n'
         'Look at the information window for more details',
    128: 'bytes', 129: 'modified on', 130: 'folder is not accessible',
    131: 'Some files could not be created.\n'
         'Please close all applications, reboot Windows and restart this installation',
    132: 'Some installation files are corrupt.\n'
         'Please download a fresh copy and retry the installation',
    133: 'All files',
    150: '<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>',
    151: '<li>Use <b>Browse</b> button to select the destination',
    152: 'folder from the folders tree. It can be also entered',
    153: 'manually.</lI><br><br>',
    154: '<lI>If the destination folder does not exist, it will be',
    155: 'created automatically before extraction.</lI></ul>',
}

# Each dialog's caption first, then its control texts.
DIALOGS = {
    'LICENSEDLG': ['License', 'Accept', 'Decline'],
    'STARTDLG': ['Orvant self-extracting archive', '&Destination folder', 'Bro&wse...',
                 'Installation progress', 'Install', 'Cancel'],
    'REPLACEFILEDLG': ['Confirm file replace', 'The following file already exists',
                       'Would you like to replace the existing file', 'with this one ?', '&Yes',
                       'Yes to &All', '&Rename', '&No', 'No to A&ll', '&Cancel'],
    'RENAMEDLG': ['Rename', 'Rename file', 'to', 'OK', 'Cancel'],
    'GETPASSWORD1': ['Enter password', '&Enter password for the encrypted file:', 'OK', 'Cancel'],
    'ASKNEXTVOL': ['Next volume is required',
                   'You need to have the following volume to continue extraction:', '&Browse...',
                   'Insert a disk with this volume and press "OK" to try again or press "Cancel" '
                   'to break extraction', 'OK', 'Cancel'],
}

# Values well past what the module keeps, as long as the block's 65536 bytes let all of them be.
STRING_VALUE_BYTES = 400
DIALOG_VALUE_BYTES = 1100

# Letters of each code page; the double-byte ones have no backslash as their second byte. Each
# value starts with an even number of single bytes, so in code page 932 its double-byte
# characters start at even offsets and the odd limits above fall inside one. In UTF-8 (Devanagari,
# three bytes a letter) the four bytes of a tag put the limits inside a letter too.
PAGES = {
    'cp1252': ({}, 'Lorem\xe9psum\xe0dol\xf6rsit'),
    'cp932': ({'ZEF_WINE_LANG': 'ja_JP.UTF-8'}, 'あいうえお漢字かな'),
    'utf-8': ({'ZEF_WINE_LANG': 'hi_IN.UTF-8'}, 'नमस्ते दुनिया'),
}


def value(tag, original, size, letters, encoding):
    text = tag + ('%s' if '%s' in original else '')
    i = 0
    while len(text.encode(encoding)) < size:
        text += letters[i % len(letters)]
        i += 1
    return text


def cut(text, limit, encoding):
    """The longest beginning of text that fits in limit bytes with whole characters."""
    out, used = '', 0
    for ch in text:
        used += len(ch.encode(encoding))
        if used > limit:
            break
        out += ch
    return out


def splits_a_character(text, limit, encoding):
    raw = text.encode(encoding)
    return len(raw) > limit and len(cut(text, limit, encoding).encode(encoding)) != limit


class Texts:
    """The block of one code page and what each text becomes on the screen."""

    def __init__(self, encoding):
        letters = PAGES[encoding][1]
        self.encoding = encoding
        self.strings = {i: value('S%03d' % i, text, STRING_VALUE_BYTES, letters, encoding)
                        for i, text in STRINGS.items()}
        self.dialogs = {name: [value('D%d%02d' % (d, k), text, DIALOG_VALUE_BYTES, letters, encoding)
                               for k, text in enumerate(texts)]
                        for d, (name, texts) in enumerate(DIALOGS.items())}
        translations = {STRINGS[i]: v for i, v in self.strings.items()}
        for name, texts in DIALOGS.items():
            for text, v in zip(texts, self.dialogs[name]):
                translations[('$', name, text)] = v
        self.block = translation_block(translations, encoding=encoding)
        assert len(self.block) <= 65536

    def string(self, text_id, name=None):
        shown = cut(self.strings[text_id], STRING_TEXT_MAX, self.encoding)
        return shown if name is None else cut(shown.replace('%s', name), LINE_MAX, self.encoding)

    def caption(self, dialog):
        return self.dialog(dialog)[0]

    def dialog(self, name):
        return [cut(v, DIALOG_TEXT_MAX, self.encoding) for v in self.dialogs[name]]


@pytest.fixture(params=list(PAGES))
def texts(request):
    texts = Texts(request.param)
    # Every limit falls inside a character of more than one byte, so a cut that splits one shows.
    if request.param != 'cp1252':
        assert splits_a_character(texts.strings[126], STRING_TEXT_MAX, request.param)
        assert splits_a_character(texts.dialogs['STARTDLG'][0], DIALOG_TEXT_MAX, request.param)
        assert splits_a_character(texts.dialogs['STARTDLG'][4], DIALOG_TEXT_MAX, request.param)
    return texts


def tag(text):
    return text[:4]


def drive(build, tmp_path, texts, sfx, *steps):
    env = PAGES[texts.encoding][0]
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), *steps, env=env, timeout=120,
                         encoding=texts.encoding)
    assert driven.returncode == 0, driven.stdout
    return driven


def windows(stdout):
    """The driver's lines under each window that a 'window' line made current, in order."""
    seen = []
    for line in stdout.split('\n'):
        if line.startswith('window '):
            seen.append((line[len('window '):], []))
        elif seen and line:
            seen[-1][1].append(line)
    return seen


def control_texts(lines):
    """{id: [texts]} of a 'controls' listing, line breaks as LF."""
    found = {}
    for line in lines:
        if line.startswith('control '):
            ident, _, _, _, text = (line[len('control '):].split(' ', 4) + [''])[:5]
            found.setdefault(int(ident), []).append('\n'.join(unescape(text)))
    return found


def shown(found, ident):
    assert ident in found, (ident, found)
    return found[ident][0]


def test_every_dialog_cuts_long_translations(texts, module, build, tmp_path):
    content = bytes(range(256)) * 3
    volumes = (Archive(password='pw').comment('License\r\n{\r\nTerms\r\n}\r\n')
               .file('a.txt', b'new a').file('secret.txt', b'secret', encrypt=True)
               .file('big.bin', content, split=[100, 300])
               .file('bad.txt', b'data', data_crc=crc32(b'other')).build_volumes())
    source, moved, dest = tmp_path / 'source', tmp_path / 'moved', tmp_path / 'dest'
    for folder in (source, moved, dest):
        folder.mkdir()
    (dest / 'a.txt').write_bytes(b'old a, longer')
    paths = write_set(str(source), 'setup', volumes, module=module.read_bytes() + texts.block)
    for path in paths[1:]:
        os.rename(path, moved / os.path.basename(path))

    # The driver's command line carries no double-byte text: windows are found by their tags.
    look = lambda name: ['waitprefix:' + tag(texts.caption(name)), 'controls']
    steps = (look('LICENSEDLG') + ['click:1']
             + look('STARTDLG') + ['settext:101=' + winpath(dest), 'click:1']
             + look('REPLACEFILEDLG') + ['click:110']
             + look('RENAMEDLG') + ['settext:102=renamed.txt', 'click:1']
             + look('GETPASSWORD1') + ['settext:101=pw', 'click:1']
             + look('ASKNEXTVOL') + ['settext:101=' + winpath(moved / os.path.basename(paths[1])),
                                     'click:1']
             + ['waitprefix:' + tag(texts.string(126)), 'controls', 'click:1']
             + look('STARTDLG') + ['click:1', 'exit'])
    driven = drive(build, tmp_path, texts, paths[0], *steps)
    assert 'exit 3' in driven.lines(), driven.stdout
    seen = windows(driven.stdout)
    assert [caption for caption, _ in seen] == [texts.caption(name) for name in DIALOGS] + [
        texts.string(126), texts.caption('STARTDLG')]

    # Every dialog text is cut to what a dialog keeps.
    for (caption, lines), name in zip(seen, DIALOGS):
        every = [text for group in control_texts(lines).values() for text in group]
        for expected in texts.dialog(name)[1:]:
            assert expected in every, (name, expected[:20])

    start = control_texts(seen[1][1])
    for text_id in range(150, 156):
        assert ' ' + texts.string(text_id) + ' ' in shown(start, 103) + ' ', text_id

    replace = control_texts(seen[2][1])
    assert shown(replace, 104) == '13 ' + texts.string(128)
    assert shown(replace, 105) == '5 ' + texts.string(128)
    for date in (shown(replace, 106), shown(replace, 107)):
        assert date.startswith(texts.string(129) + ' ') and len(date) > len(texts.string(129)) + 4

    summary = control_texts(seen[6][1])
    assert shown(summary, 65535) == texts.string(132)

    final = control_texts(seen[7][1])
    assert shown(final, 1) == texts.string(125)
    assert shown(final, 103).split('\n') == [
        texts.string(101, 'a.txt'), texts.string(101, 'secret.txt'), texts.string(101, 'big.bin'),
        texts.string(121, 'setup.z00'), texts.string(121, 'setup.z01'),
        texts.string(101, 'bad.txt'), texts.string(113, 'bad.txt')]

    assert (dest / 'a.txt').read_bytes() == b'old a, longer'
    assert (dest / 'renamed.txt').read_bytes() == b'new a'
    assert (dest / 'secret.txt').read_bytes() == b'secret'
    assert (dest / 'big.bin').read_bytes() == content
    assert not (dest / 'bad.txt').exists()


def test_destination_error_box_cuts_its_formatted_text(texts, module, build, tmp_path):
    sfx = tmp_path / 'setup.exe'
    sfx.write_bytes(module.read_bytes() + texts.block + Archive().file('a.txt', b'a').build())
    (tmp_path / 'plain.txt').write_bytes(b'a file, not a folder')
    # A destination below a file, long enough that the quoted name and the text pass a line
    # (the driver's command line carries it, so it is plain ASCII).
    destination = winpath(tmp_path / 'plain.txt') + '\\'
    while len(destination) < LINE_MAX - 120:
        destination += 'abcdefghij'[len(destination) % 10]
    message = '"%s"\n%s' % (destination, texts.string(130))
    while texts.encoding != 'cp1252' and not splits_a_character(message, LINE_MAX, texts.encoding):
        destination += 'x'
        message = '"%s"\n%s' % (destination, texts.string(130))

    driven = drive(build, tmp_path, texts, sfx,
                   'waitprefix:' + tag(texts.caption('STARTDLG')), 'settext:101=' + destination,
                   'click:1', 'waitprefix:' + tag(texts.string(126)), 'controls', 'click:1', 'exit')
    assert 'exit 1' in driven.lines(), driven.stdout
    box = control_texts(windows(driven.stdout)[1][1])
    assert shown(box, 65535) == cut(message, LINE_MAX, texts.encoding)
    assert not (tmp_path / 'a.txt').exists()
