#!/usr/bin/env python3
"""Checks that every include in src/ points down the layer table (or stays inside its own layer).

A source belongs to the layer of the longest folder in the table that holds it. A layer may include
its own headers and those of the lower layers that the table lists for it; layers of the same rank
never see each other. A call that must go up goes through a hook that the upper layer installs at
start.

    check-layers.py [--table] [SRC]

Prints each include that breaks the table and exits with 1 when there is one; --table prints the
table (folder, what it holds, what it may include) instead.
"""
import pathlib
import re
import sys

# (folder, rank, what it holds, the layers it may include), from the bottom up. Only layers of a
# lower rank may be listed.
LAYERS = [
    ('core', 0, 'growable arrays, string list, character sets, CRC-32, bit reader, memory, '
                'the error reporter and exit codes', []),
    ('fs', 1, 'disk files and the open-file list, folders, paths and names, volume names, '
              'wildcards, time records', ['core']),
    ('crypt', 1, 'SHA-1, AES-128 decryption, key derivation and cache', ['core']),
    ('vm', 1, 'filter programs, the filter machine and the standard filters', ['core']),
    ('ui', 2, "message texts, the translation block, the engine's callback set (UiSink) "
              'and the provisional sink', ['core', 'fs']),
    ('htmlview', 2, 'the text viewer window, its browser site, HTML building and conversion',
     ['core', 'fs']),
    ('archive', 3, 'archive reader, block format, Unicode names, comments and service data, '
                   'volume switching, the extract stream', ['core', 'fs', 'crypt', 'ui']),
    ('decode', 4, 'version-29 decoder, Huffman tables, filter queue and window output, PPMd',
     ['core', 'crypt', 'vm', 'ui', 'archive']),
    ('extract', 5, 'extraction options and selection, the job, entry extraction, output files, '
                   'NT security and streams, the engine hooks',
     ['core', 'fs', 'crypt', 'ui', 'archive', 'decode']),
    ('ui/dialogs', 6, 'dialog localisation, the log pane and progress bar, the prompts, '
                      'the dialog sink', ['core', 'fs', 'ui']),
    ('shell', 7, 'entry and main, start and licence dialogs, script, setup programs, shortcuts, '
                 'temporary folder, saved destination',
     ['core', 'fs', 'crypt', 'vm', 'ui', 'htmlview', 'archive', 'decode', 'extract', 'ui/dialogs']),
]
RANK = {folder: rank for folder, rank, _, _ in LAYERS}

SOURCE_SUFFIXES = ('.h', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer whose folder holds the relative path, the longest folder winning; None if none."""
    best = None
    for folder, rank, _, _ in LAYERS:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best[0]):
                best = (folder, rank)
    return best


def may_include(layer):
    return [layer[0]] + next(below for folder, _, _, below in LAYERS if folder == layer[0])


def table_faults():
    """Listed layers that are not below the layer that lists them."""
    return [f'table: {folder} lists {other}, which is not below it'
            for folder, rank, _, below in LAYERS for other in below if RANK.get(other, rank) >= rank]


def violations(src):
    found = table_faults()
    for source in sorted(src.rglob('*')):
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
            continue
        relative = source.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            found.append(f'{relative}: in no layer')
            continue
        allowed = may_include(own)
        lines = source.read_text(encoding='utf-8', errors='replace').splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            theirs = layer_of(target)
            if theirs is None:
                found.append(f'{relative}:{number}: includes "{target}", which is in no layer')
            elif theirs[0] not in allowed:
                way = 'up' if theirs[1] > own[1] else 'sideways' if theirs[1] == own[1] else 'not listed'
                found.append(f'{relative}:{number}: {own[0]} includes "{target}" of {theirs[0]} ({way})')
    return found


def print_table():
    print('| Folder | Holds | May include |')
    print('|---|---|---|')
    for folder, _, holds, below in reversed(LAYERS):
        print(f'| `{folder}/` | {holds} | {", ".join(below) if below else "nothing"} |')


def main(args):
    if args and args[0] == '--table':
        print_table()
        return 0
    src = pathlib.Path(args[0]) if args else pathlib.Path(__file__).resolve().parent.parent / 'src'
    found = violations(src)
    for line in found:
        print(line)
    if found:
        print(f'layers: {len(found)} include(s) break the layer table')
        return 1
    print('layers: every include points down')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
