"""The module's own dialogs under a translation block, driven by tests/hosts/gui_driver.

One run shows all six dialogs (licence, start window, overwrite question, rename, password, next
volume); the block translates their captions and some control texts, the texts the program
formats into them, and lays every dialog out right to left. Further runs scale the start window,
also mirrored, and read every control's rectangle back against those of the plain window.
"""
import os

import pytest

from conftest import run_windows, winpath
from zefwriter import Archive, translation_block, write_set

LAYOUT_RTL = 0x00400000  # WS_EX_LAYOUTRTL

# Dialog: caption, a control, its text, in the order the run shows them.
PLAIN = {
    'LICENSEDLG': ('License', 1, 'Accept'),
    'STARTDLG': ('Orvant self-extracting archive', 2, 'Cancel'),
    'REPLACEFILEDLG': ('Confirm file replace', 108, '&Yes'),
    'RENAMEDLG': ('Rename', 2, 'Cancel'),
    'GETPASSWORD1': ('Enter password', -1, '&Enter password for the encrypted file:'),
    'ASKNEXTVOL': ('Next volume is required', 102, '&Browse...'),
}
GERMAN = {
    'LICENSEDLG': ('Lizenz', 1, 'Annehmen'),
    'STARTDLG': ('Orvant Selbstentpacker', 2, 'Abbrechen'),
    'REPLACEFILEDLG': ('Datei ersetzen?', 108, '&Ja'),
    # "Cancel" is translated for the start window only: a dialog text's key holds its dialog.
    'RENAMEDLG': ('Umbenennen', 2, 'Cancel'),
    'GETPASSWORD1': ('Kennwort eingeben', -1, '&Kennwort für die verschlüsselte Datei:'),
    'ASKNEXTVOL': ('Nächstes Volume benötigt', 102, '&Durchsuchen...'),
}


def german_block():
    # The direction, texts the program formats into a dialog, and the dialogs' own texts.
    texts = {('$', 'LTR', 'LTR'): 'RTL', 'bytes': 'Byte', 'modified on': 'geändert am'}
    for name, (caption, _, text) in GERMAN.items():
        plain_caption, _, plain_text = PLAIN[name]
        texts[('$', name, plain_caption)] = caption
        if text != plain_text:
            texts[('$', name, plain_text)] = text
    return translation_block(texts)


def sections(stdout):
    """The driver's lines grouped under the window that each 'window' line made current."""
    groups, current = {}, None
    for line in stdout.split('\n'):
        if line.startswith('window '):
            current = groups.setdefault(line[len('window '):], [])
        elif current is not None and line:
            current.append(line)
    return groups


def value(lines, prefix):
    found = [line[len(prefix) + 1:] for line in lines if line.startswith(prefix + ' ')]
    assert found, (prefix, lines)
    return found[0]


def every_dialog_run(module, tmp_path, block):
    """A run that meets all six dialogs: a licence, an existing file (renamed), an encrypted entry
    and a volume moved away from the first one."""
    content = bytes(range(256)) * 3
    volumes = (Archive(password='pw').comment('License\r\n{\r\nTerms\r\n}\r\n')
               .file('a.txt', b'new a').file('secret.txt', b'secret', encrypt=True)
               .file('big.bin', content, split=[100, 300]).build_volumes())
    source, moved, dest = tmp_path / 'source', tmp_path / 'moved', tmp_path / 'dest'
    for folder in (source, moved, dest):
        folder.mkdir()
    (dest / 'a.txt').write_bytes(b'old a, longer')
    # The block stands between the module and the first volume.
    paths = write_set(str(source), 'setup', volumes, module=module.read_bytes() + block)
    for path in paths[1:]:
        os.rename(path, moved / os.path.basename(path))
    return paths[0], moved / os.path.basename(paths[1]), dest, content


@pytest.mark.parametrize('language', ['plain', 'german'])
def test_every_dialog_of_a_run_follows_the_block(language, module, build, tmp_path):
    texts = GERMAN if language == 'german' else PLAIN
    block = german_block() if language == 'german' else b''
    sfx, next_volume, dest, content = every_dialog_run(module, tmp_path, block)

    def look(name):
        caption, control, _ = texts[name]
        return ['wait:' + caption, 'style:0', 'style:%d' % control, 'text:%d' % control]
    steps = (look('LICENSEDLG') + ['click:1']
             + look('STARTDLG') + ['settext:101=' + winpath(dest), 'click:1']
             + look('REPLACEFILEDLG') + ['text:104', 'text:107', 'click:110']
             + look('RENAMEDLG') + ['settext:102=renamed.txt', 'click:1']
             + look('GETPASSWORD1') + ['settext:101=pw', 'click:1']
             + look('ASKNEXTVOL') + ['settext:101=' + winpath(next_volume), 'click:1', 'exit'])
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), *steps, timeout=90)
    assert driven.returncode == 0, driven.stdout
    assert 'exit 0' in driven.lines(), driven.stdout
    seen = sections(driven.stdout)

    # The dialog is mirrored when its font is set, so its controls are created mirrored too.
    mirrored = language == 'german'
    for name, (caption, control, text) in texts.items():
        lines = seen[caption]
        dialog_style, control_style = (int(value(lines, 'style %d' % i).split()[1], 16)
                                       for i in (0, control))
        assert bool(dialog_style & LAYOUT_RTL) == mirrored, (name, lines)
        assert bool(control_style & LAYOUT_RTL) == mirrored, (name, lines)
        assert value(lines, 'text %d' % control) == text, name

    replace = seen[texts['REPLACEFILEDLG'][0]]
    bytes_word, modified = ('Byte', 'geändert am ') if language == 'german' else ('bytes', 'modified on ')
    assert value(replace, 'text 104') == '13 ' + bytes_word
    assert value(replace, 'text 107').startswith(modified)
    assert (dest / 'a.txt').read_bytes() == b'old a, longer'
    assert (dest / 'renamed.txt').read_bytes() == b'new a'
    assert (dest / 'secret.txt').read_bytes() == b'secret'
    assert (dest / 'big.bin').read_bytes() == content


MAIN = PLAIN['STARTDLG'][0]
START_CONTROLS = (105, 101, 102, 103, 104, 1, 2)
CYDLGFRAME = 8  # GetSystemMetrics index


def start_window_geometry(module, build, tmp_path, name, block):
    """The start window's rectangle, client area, dialog frame height and control rectangles."""
    sfx = tmp_path / (name + '.exe')
    sfx.write_bytes(module.read_bytes() + block + Archive().file('a.txt', b'a').build())
    steps = ['wait:' + MAIN, 'rect:0', 'client', 'metric:%d' % CYDLGFRAME, 'workarea']
    steps += ['rect:%d' % i for i in START_CONTROLS] + ['click:2', 'exit']
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), *steps, timeout=90)
    assert driven.returncode == 0, driven.stdout
    lines = driven.lines()
    numbers = lambda prefix: [int(v) for v in value(lines, prefix).split()]
    return {'window': numbers('rect 0'), 'client': numbers('client'),
            'frame': numbers('metric %d' % CYDLGFRAME)[0], 'work': numbers('workarea'),
            'controls': {i: numbers('rect %d' % i) for i in START_CONTROLS}}


def scaled_place(plain, control, width_percent, height_percent):
    """Where scaling puts a control of the plain window: offsets from the window's frame, sizes
    one pixel larger, both by the percentages."""
    left, top, right, bottom = plain['controls'][control]
    window, client = plain['window'], plain['client']
    frame_x = (window[2] - window[0] + 1) - (client[2] - client[0])
    frame_y = (window[3] - window[1] + 1) - (client[3] - client[1]) - plain['frame']
    inset_x, inset_y = client[0] - window[0], client[1] - window[1]
    scale = lambda v, percent: int(v * percent / 100)
    if control == 103:
        # The rich edit pane is made at the (scaled) edit's place, one pixel larger.
        right, bottom = right - 1, bottom - 1
    x = scale(left + inset_x - frame_x // 2, width_percent)
    y = scale(top + inset_y - frame_y, height_percent)
    width = scale(right - left + 1, width_percent)
    height = scale(bottom - top + 1, height_percent)
    if control == 103:
        width, height = width + 1, height + 1
    return [x, y, x + width, y + height]


SCALE_ROWS = {
    'scaled': {('$', 'STARTDLG', ''): '150*120'},
    # Mirrored, the controls keep their places measured from the right edge.
    'scaled and mirrored': {('$', 'STARTDLG', ''): '150*120', ('$', 'LTR', 'LTR'): 'RTL'},
}


@pytest.fixture(scope='module')
def plain_geometry(module, build, tmp_path_factory):
    return start_window_geometry(module, build, tmp_path_factory.mktemp('plain'), 'plain', b'')


@pytest.mark.parametrize('row', list(SCALE_ROWS))
def test_scaled_start_window_places_every_control(row, plain_geometry, module, build, tmp_path):
    plain = plain_geometry
    scaled = start_window_geometry(module, build, tmp_path, 'scaled', translation_block(SCALE_ROWS[row]))
    # The window: the scaled client area plus the frame, counted one pixel wider and taller; it
    # grows from its corner, then moves back inside the work area where it reaches past it.
    (left, top, right, bottom), client = plain['window'], plain['client']
    width, height = client[2] - client[0], client[3] - client[1]
    width = width * 150 // 100 + (right - left + 1 - width)
    height = height * 120 // 100 + (bottom - top + 1 - height)
    work = scaled['work']
    left, top = max(work[0], min(left, work[2] - width)), max(work[1], min(top, work[3] - height))
    assert scaled['window'] == [left, top, left + width, top + height]
    for control in START_CONTROLS:
        expected = scaled_place(plain, control, 150, 120)
        got = scaled['controls'][control]
        if control == 105:
            # The picture takes the size of its bitmap when it is set.
            expected, got = expected[:2], got[:2]
        elif control == 101:
            # A drop-down combo box keeps the height of its edit field.
            expected, got = expected[:3], got[:3]
        assert got == expected, control


SCALED = {('$', name, ''): '130*130' for name in PLAIN}
MIRRORED = {('$', 'LTR', 'LTR'): 'RTL'}
WINDOW_ROWS = {
    # A mirrored layout places a dialog from its owner's right edge, and a scale enlarges it
    # where it stands: tall prompts reach below the screen, wide ones past its right edge.
    'mirrored': MIRRORED,
    'scaled': {**SCALED, **{('$', name, ''): '100*200' for name in ('REPLACEFILEDLG', 'ASKNEXTVOL')}},
    'mirrored and scaled': {**SCALED, **MIRRORED},
}


@pytest.mark.parametrize('row', list(WINDOW_ROWS))
def test_every_dialog_and_message_box_opens_inside_the_work_area(row, module, build, tmp_path):
    texts = WINDOW_ROWS[row]
    sfx, next_volume, dest, content = every_dialog_run(module, tmp_path, translation_block(texts))

    def look(name):
        return ['wait:' + PLAIN[name][0], 'rect:0', 'workarea']
    # A wrong password ends the run with the summary box.
    steps = (look('LICENSEDLG') + ['click:1']
             + look('STARTDLG') + ['settext:101=' + winpath(dest), 'click:1']
             + look('REPLACEFILEDLG') + ['click:110']
             + look('RENAMEDLG') + ['settext:102=renamed.txt', 'click:1']
             + look('GETPASSWORD1') + ['settext:101=wrong', 'click:1']
             + look('ASKNEXTVOL') + ['settext:101=' + winpath(next_volume), 'click:1']
             + ['wait:Error', 'rect:0', 'workarea', 'click:1', 'wait:' + PLAIN['STARTDLG'][0],
                'waittext:1=Close', 'click:1', 'exit'])
    driven = run_windows(build / 'gui_driver.exe', '--timeout=30', '--cwd=' + winpath(tmp_path),
                         '--run', winpath(sfx), *steps, timeout=90)
    assert driven.returncode == 0, driven.stdout
    assert 'exit 3' in driven.lines(), driven.stdout
    seen = sections(driven.stdout)
    captions = [caption for caption, _, _ in PLAIN.values()] + ['Error']
    outside = {}
    for caption in captions:
        left, top, right, bottom = (int(v) for v in value(seen[caption], 'rect 0').split())
        work = [int(v) for v in value(seen[caption], 'workarea').split()]
        if left < work[0] or top < work[1] or right > work[2] or bottom > work[3]:
            outside[caption] = ([left, top, right, bottom], work)
    assert outside == {}
    assert (dest / 'renamed.txt').read_bytes() == b'new a'
    assert (dest / 'big.bin').read_bytes() == content
