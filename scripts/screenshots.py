"""Drives the module through its main windows and captures them (called by screenshots.sh).

Usage: screenshots.py BUILD_DIR OUT_DIR. The GUI driver prints "shot NAME l t r b" and waits; the
picture of that screen rectangle is taken with import and the driver is told to go on.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import zlib

from zefwriter import Archive, translation_block

build = pathlib.Path(sys.argv[1]).resolve()
out = pathlib.Path(sys.argv[2]).resolve()
out.mkdir(parents=True, exist_ok=True)
module = (build / 'zefsfx.exe').read_bytes()
SCRIPT = '\r\n'.join([
    'Title=Orvant Viewer 2.4 Setup',
    'Text=<b>Orvant Viewer 2.4</b><br>',
    'Text=This program installs Orvant Viewer on your computer.',
    'Text=Choose the destination folder and press Install.',
    'Path=C:\\Orvant\\Viewer',
])

# The same setup in Hebrew: the script in the Hebrew ANSI code page, and a translation block that
# translates the start window's texts and lays it out right to left.
HEBREW_SCRIPT = '\r\n'.join([
    'Title=התקנת Orvant Viewer 2.4',
    'Text=<b>ברוכים הבאים ל-Orvant Viewer</b><br>',
    'Text=תוכנית זו מתקינה את Orvant Viewer במחשב שלך.',
    'Text=בחרו את תיקיית היעד ולחצו על התקן.',
    'Path=C:\\Orvant\\Viewer',
]).encode('cp1255')
HEBREW_BLOCK = translation_block({
    ('$', 'LTR', 'LTR'): 'RTL',
    ('$', 'STARTDLG', '&Destination folder'): '&תיקיית יעד',
    ('$', 'STARTDLG', 'Bro&wse...'): '&עיון...',
    ('$', 'STARTDLG', 'Installation progress'): 'התקדמות ההתקנה',
    ('$', 'STARTDLG', 'Install'): 'התקן',
    ('$', 'STARTDLG', 'Cancel'): 'ביטול',
}, encoding='cp1255')
HEBREW_LOCALE = {'ZEF_WINE_LANG': 'he_IL.UTF-8'}


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


def shoot(name, archive, steps, cwd, block=b'', locale=None):
    sfx = cwd / (name + '.exe')
    sfx.write_bytes(module + block + archive)
    command = [str(build.parent.parent / 'scripts' / 'wine-run'), '--build', str(build),
               str(build / 'gui_driver.exe'), '--timeout=60', '--cwd=' + winpath(cwd),
               '--run', winpath(sfx)] + steps
    driver = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=dict(os.environ, **(locale or {})), errors='replace')
    for line in driver.stdout:
        words = line.split()
        print('  ' + line.rstrip())
        if words[:1] == ['shot']:
            left, top, right, bottom = map(int, words[2:6])
            target = out / (words[1] + '.png')
            subprocess.run(['import', '-window', 'root', '-crop',
                            '%dx%d+%d+%d' % (right - left, bottom - top, left, top), '+repage',
                            str(target)], check=True)
            print('  wrote', target)
            driver.stdin.write('go\n')
            driver.stdin.flush()
    if driver.wait(timeout=120) != 0:
        raise SystemExit('the driver failed for ' + name)


def files(count, size=3000):
    archive = Archive().comment(SCRIPT).folder('bin').folder('docs')
    for k in range(count):
        archive.file('docs\\page%02d.html' % k, bytes([65 + k % 26]) * size)
    return archive


with tempfile.TemporaryDirectory() as scratch:
    work = pathlib.Path(scratch)
    dest = work / 'dest'
    print('start dialog')
    shoot('start-dialog', files(3).build(), ['wait:Orvant Viewer 2.4 Setup', 'shot:start-dialog',
                                              'click:2', 'exit'], work)
    print('start dialog, translated and right to left')
    hebrew = Archive().comment(HEBREW_SCRIPT).file('a.txt', b'a').build()
    shoot('start-dialog-rtl', hebrew, ['waitclass:#32770', 'shot:start-dialog-rtl', 'click:2', 'exit'],
          work, HEBREW_BLOCK, HEBREW_LOCALE)

    print('running extraction')
    running = files(40).file('bin\\viewer.bin', bytes(400 << 20)).file('bin\\last.txt', b'x')
    shoot('extraction', running.build(),
          ['wait:Orvant Viewer 2.4 Setup', 'settext:101=' + winpath(dest), 'click:1',
           'waittext:103=Extracting bin\\viewer.bin', 'waitprogress:104=30', 'shot:extraction',
           'click:2', 'exit'], work)

    print('overwrite prompt')
    dest = work / 'dest3'
    dest.mkdir()
    (dest / 'docs').mkdir(exist_ok=True)
    (dest / 'docs' / 'page12.html').write_bytes(b'an older page')
    shoot('overwrite-prompt', files(20).build(),
          ['wait:Orvant Viewer 2.4 Setup', 'settext:101=' + winpath(dest), 'click:1',
           'wait:Confirm file replace', 'shot:overwrite-prompt', 'click:113', 'wait:Orvant Viewer 2.4 Setup',
           'waittext:1=Close', 'click:1', 'exit'], work)

    print('summary')
    damaged = files(6).file('docs\\damaged.html', b'<p>page</p>', data_crc=zlib.crc32(b'x'))
    shoot('summary', damaged.file('docs\\after.html', b'<p>after</p>').build(),
          ['wait:Orvant Viewer 2.4 Setup', 'settext:101=' + winpath(work / 'dest2'), 'click:1',
           'wait:Error', 'shot:summary', 'click:1', 'wait:Orvant Viewer 2.4 Setup', 'absent:Error',
           'shot:close-state', 'click:1', 'exit'], work)
