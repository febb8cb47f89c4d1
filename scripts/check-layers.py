#!/usr/bin/env python3
"""Checks that every include in src/ points down the layer table (or stays inside its own layer).

A source belongs to the layer of the longest folder in the table that holds it. A layer may include
its own headers and those of the lower layers that the table lists for it; layers of the same rank
never see each other. A call that must go up goes through a hook that the upper layer installs at
start.

    check-layers.py [--table] [SRC]

Prints each include that breaks the table and exits with 1 when there is one; --table prints the
table (folder, what it holds, what it may include) instead.

Includes are read as the compiler reads them: after joining continued lines and dropping comments,
in either form of quotes, with '.' and '..' resolved, a quoted name looked for beside its file
first. Every C and C++ source and header is read, and any other file that one of them includes. An
include through a macro cannot be followed, so it is refused.
"""
import pathlib
import posixpath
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

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.inl', '.ipp', '.c', '.cc', '.cpp', '.cxx')
DIRECTIVE = re.compile(r'\s*#\s*include(?:_next)?\b\s*(.*)')
QUOTED = re.compile(r'"([^"]*)"|<([^>]*)>')


def logical_lines(text):
    """(first line number, text) of each line as the preprocessor sees it: continued lines joined,
    each comment replaced by a space, string and character literals kept."""
    text = text.replace('\r\n', '\n')
    lines = []
    current = []
    start = number = 1
    i, n = 0, len(text)
    quote = None
    in_line_comment = False
    while i < n:
        c = text[i]
        if text.startswith('\\\n', i):
            i += 2
            number += 1
        elif c == '\n':
            lines.append((start, ''.join(current)))
            current = []
            i += 1
            number += 1
            start = number
            quote = None
            in_line_comment = False
        elif in_line_comment:
            i += 1
        elif quote:
            current.append(c)
            if c == '\\' and i + 1 < n and text[i + 1] != '\n':
                current.append(text[i + 1])
                i += 1
            elif c == quote:
                quote = None
            i += 1
        elif text.startswith('//', i):
            in_line_comment = True
            current.append(' ')
            i += 2
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            number += text.count('\n', i, end)
            current.append(' ')
            i = end
        else:
            if c in '"\'':
                quote = c
            current.append(c)
            i += 1
    if current:
        lines.append((start, ''.join(current)))
    return lines


def includes(text):
    """(line number, target, quoted) of each include; the target is None for a macro include, and
    the name of the macro stands in place of quoted."""
    found = []
    for number, line in logical_lines(text):
        directive = DIRECTIVE.match(line)
        if not directive:
            continue
        rest = directive.group(1).strip()
        name = QUOTED.match(rest)
        if name:
            quoted = name.group(1) is not None
            found.append((number, name.group(1) if quoted else name.group(2), quoted))
        else:
            found.append((number, None, rest.split()[0] if rest else ''))
    return found


def resolve(src, source, target, quoted):
    """The path below src that an include names, as the compiler finds it: a quoted name beside
    the including file first. It may lead out of src ('../...')."""
    target = target.replace('\\', '/')
    if quoted:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(source), target))
        if not beside.startswith('../') and (src / beside).is_file():
            return beside
    return posixpath.normpath(target)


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
    pending = sorted(source.relative_to(src).as_posix() for source in src.rglob('*')
                     if source.suffix in SOURCE_SUFFIXES and source.is_file())
    read = set(pending)
    while pending:
        relative = pending.pop(0)
        own = layer_of(relative)
        if own is None:
            found.append(f'{relative}: in no layer')
            continue
        allowed = may_include(own)
        text = (src / relative).read_text(encoding='utf-8', errors='replace')
        for number, written, quoted in includes(text):
            if written is None:
                found.append(f'{relative}:{number}: {own[0]} includes through a macro ({quoted})')
                continue
            target = resolve(src, relative, written, quoted)
            theirs = layer_of(target)
            if theirs is None:
                # A name in angle brackets that leads nowhere in src is the system's or the compiler's.
                if quoted or '..' in written.split('/') or (src / target).is_file():
                    found.append(f'{relative}:{number}: includes "{written}", which is in no layer')
                continue
            if (src / target).is_file() and target not in read:
                read.add(target)
                pending.append(target)
            if theirs[0] not in allowed:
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
