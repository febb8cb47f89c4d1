"""How long the start window takes to open with a long start text.

Run by scripts/bench-text.sh, which builds the module and the GUI driver and sets up a Wine prefix
and an X server of their own. Self-extractors of one small file get a plain setup text of 8, 32
and 64 KB (lines of about 90 bytes, a blank line after every eighth, as a licence or a readme is
written), and one gets no text at all. Under Wine the browser control shows no document, so the
text is converted to plain text and set into the rich edit pane, as on a system without one.

Each run starts a self-extractor through tests/hosts/gui_driver, waits until its window shows and
the program waits for input, and reads the wall time since the start ("elapsed"); then it presses
Cancel. The sizes take turns, round by round.
Before the timed rounds, one run per size reads the pane back and checks that every line of the
text is there.
"""
import argparse
import pathlib
import re
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'tests'))

from zefwriter import Archive, assemble  # noqa: E402

TITLE = 'Zef start text'
SIZES_KB = (0, 8, 32, 64)
CANCEL = 2


def text_lines(kb):
    """Numbered lines of a plain text of about kb KB (with its line breaks)."""
    lines, size, k = [], 0, 0
    while kb:
        line = 'Line %05d of the setup text: words that wrap in the pane, as a licence or a readme has.' % k
        extra = len(line) + 2 + (2 if k % 8 == 7 else 0)
        if size + extra > kb * 1024 - 64:
            break
        lines.append(line)
        if k % 8 == 7:
            lines.append('')
        size += extra
        k += 1
    return lines, k


def make_sfx(module, work, kb):
    lines, count = text_lines(kb)
    script = ['Title=' + TITLE]
    if lines:
        script += ['Text', '{'] + lines + ['}']
    archive = Archive().comment(('\r\n'.join(script) + '\r\n').encode('cp1252')).file('a.txt', b'a')
    sfx = work / ('text-%d.exe' % kb)
    sfx.write_bytes(assemble(module, archive.build()))
    return sfx, count, sum(len(line) + 2 for line in lines)


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


def drive(args, sfx, *steps):
    command = ['taskset', '-c', str(args.cpu), 'wine', str(args.driver), '--timeout=120',
               '--cwd=' + winpath(args.work), '--run', winpath(sfx), 'wait:' + TITLE, 'idle'] + list(steps)
    command += ['click:%d' % CANCEL, 'exit']
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    out = result.stdout.decode('cp1252', 'replace')
    if result.returncode != 0 or 'exit 255' not in out:
        raise SystemExit('%s: the driver ended with %d:\n%s' % (sfx.name, result.returncode, out[-2000:]))
    return out


def value(out, name):
    return int(re.search(r'^%s (\d+)' % name, out, re.M).group(1))


def spread(values):
    return '%.0f [%.0f, %.0f]' % (statistics.median(values), min(values), max(values))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--module', required=True, help='the built zefsfx.exe')
    parser.add_argument('--driver', required=True, help='the built gui_driver.exe')
    parser.add_argument('--work', required=True, help='folder for the self-extractors')
    parser.add_argument('--cpu', type=int, required=True, help='the CPU that Wine runs on')
    parser.add_argument('--rounds', type=int, default=11, help='timed runs of each size (default 11)')
    args = parser.parse_args(argv)
    args.work = pathlib.Path(args.work).resolve()
    args.work.mkdir(parents=True, exist_ok=True)

    sfxs = {kb: make_sfx(args.module, args.work, kb) for kb in SIZES_KB}
    for kb, (sfx, count, size) in sfxs.items():
        pane = drive(args, sfx, 'text:103')
        numbers = [int(n) for n in re.findall(r'Line (\d{5})', pane)]
        if numbers != list(range(count)):
            raise SystemExit('%d KB: the pane holds %d of the %d lines' % (kb, len(numbers), count))
        print('%2d KB: %4d lines, %6d bytes of text, all of them in the pane' % (kb, count, size), flush=True)

    elapsed = {kb: [] for kb in SIZES_KB}
    for round_number in range(args.rounds):
        # Each round starts with the next size, so that none always runs first.
        order = SIZES_KB[round_number % len(SIZES_KB):] + SIZES_KB[:round_number % len(SIZES_KB)]
        for kb in order:
            elapsed[kb].append(value(drive(args, sfxs[kb][0], 'elapsed'), 'elapsed'))
        print('round %2d: %s' % (round_number + 1, ', '.join(
            '%d KB %d ms' % (kb, elapsed[kb][-1]) for kb in SIZES_KB)), flush=True)

    print('wall time until the window shows and waits for input, ms, median of %d runs [min, max]:'
          % args.rounds)
    base = statistics.median(elapsed[0])
    for kb in SIZES_KB:
        print('%2d KB: %s, %+.0f beyond the window without text' %
              (kb, spread(elapsed[kb]), statistics.median(elapsed[kb]) - base))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
