#!/usr/bin/env python3
"""Checks that every include in src/ points down the layer table (or stays inside its own layer).

A source belongs to the layer of the longest folder in the table that holds it. A layer may include
its own headers and those of the lower layers that the table lists for it; layers of the same rank
never see each other. A call that must go up goes through a hook that the upper layer installs at
start.

    check-layers.py [--table] [--commands FILE]... [SRC]

Prints each include that breaks the table and exits with 1 when there is one; --table prints the
table (folder, what it holds, what it may include) instead.

Includes are read as the compiler reads them: a UTF-8 byte order mark dropped, continued lines
joined, comments dropped, string, character and raw string literals and header names (of an include
and of __has_include) taken whole, so that nothing inside them opens a comment; a directive opens
with '#' or '%:' and includes with include, include_next or import. Every C and C++ source and
header is read, and any other file that one of them includes. An include through a macro cannot be
followed, so it is refused, and so is a link under SRC, which may lead anywhere. An include that the
compiler passes over (under #if 0) is checked all the same.

A name is found as the compiler finds it, through the include folders that each build really gives
a source: those of the compile commands (FILE, compile_commands.json; by default those of the build
trees build/win, build/native and build/fuzz that exist, which must include the module's), a quoted
name beside its file first, and '..' taken by the file system, through folders that exist. A source
and the product headers it reaches are checked with the folders of every command that compiles it;
a header that no command reaches, and every file when SRC is given without commands, with SRC as
its only folder. Product code may reach no file outside SRC, whatever folder a build adds (the
native builds add tests/ and a folder of stand-ins), except a stand-in of a header that the
module's compiler finds among its own. A name found nowhere is placed on paper: in a layer by its
folders, else in angle brackets and without '..' the system's.

What no reading of includes can see is a declaration copied from an upper layer without any include;
only linking each layer on its own would catch that.
"""
import bisect
import json
import os
import pathlib
import posixpath
import re
import shlex
import subprocess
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
INCLUDE_NAMES = ('include', 'include_next', 'import')
HAS_INCLUDE = ('__has_include', '__has_include_next')
RAW_PREFIXES = ('R', 'LR', 'uR', 'UR', 'u8R')
# A backslash, blanks and the end of the line: the compiler joins the lines (and warns of blanks).
SPLICE = re.compile(r'\\[ \t\f\v]*\n')
# Blanks between tokens; the compiler ignores a null character.
BLANKS = ' \t\f\v\0'
IDENTIFIER = re.compile(r'[A-Za-z0-9_$\x80-\U0010FFFF]+')
PP_NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.\x80-\U0010FFFF])*")
RAW_DELIMITER = re.compile(r'[^ ()\\\t\v\f\n]{0,16}\(')


def source_text(data):
    """The text as the compiler reads it: a UTF-8 byte order mark dropped, every kind of line end a
    line feed."""
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    return data.decode('utf-8', errors='replace').replace('\r\n', '\n').replace('\r', '\n')


class Spliced:
    """The text with its continued lines joined, and where each of its characters stood before."""

    def __init__(self, text):
        parts, self.origin, at = [], [], 0
        for splice in SPLICE.finditer(text):
            parts.append(text[at:splice.start()])
            self.origin.extend(range(at, splice.start()))
            at = splice.end()
        parts.append(text[at:])
        self.origin.extend(range(at, len(text) + 1))
        self.text = ''.join(parts)
        self.original = text
        self.line_ends = [at for at, c in enumerate(text) if c == '\n']

    def line(self, at):
        return bisect.bisect_left(self.line_ends, self.origin[at]) + 1

    def raw_string_end(self, quote):
        """Where a raw string whose opening quote is at `quote` ends. Its body is read before the
        lines are joined, as the compiler reads it; None when it has no valid delimiter."""
        start = self.origin[quote] + 1
        delimiter = RAW_DELIMITER.match(self.original, start)
        if not delimiter:
            return None
        close = ')' + delimiter.group()[:-1] + '"'
        end = self.original.find(close, delimiter.end())
        end = len(self.original) if end < 0 else end + len(close)
        return bisect.bisect_left(self.origin, end)


def tokens(text):
    """(kind, text, line, first on its line) of each preprocessing token, the way the compiler
    cuts them: comments and continued lines are blanks, a line feed inside a comment does not end
    the line, raw strings keep what they hold, and a header name is one token after an include
    directive and inside __has_include(...). Kinds: 'newline', 'identifier', 'number', 'literal',
    'header', 'punctuator'."""
    spliced = Spliced(text)
    s, n = spliced.text, len(spliced.text)
    found = []
    i, first, header_next, after_has = 0, True, False, False
    while i < n:
        c = s[i]
        if c in BLANKS:
            i += 1
            continue
        if s.startswith('//', i):
            end = s.find('\n', i)
            i = n if end < 0 else end
            continue
        if s.startswith('/*', i):
            end = s.find('*/', i + 2)
            i = n if end < 0 else end + 2
            continue
        start = i
        if c == '\n':
            kind, i = 'newline', i + 1
        elif header_next and c in '<"':
            line_end = s.find('\n', i)
            end = s.find('>' if c == '<' else '"', i + 1, n if line_end < 0 else line_end)
            kind, i = ('header', end + 1) if end >= 0 else ('punctuator', i + 1)
        elif c in '"\'':
            kind, i = 'literal', quoted_end(s, i)
        elif number := PP_NUMBER.match(s, i):
            kind, i = 'number', number.end()
        elif word := IDENTIFIER.match(s, i):
            kind, i = 'identifier', word.end()
            if word.group() in RAW_PREFIXES and s.startswith('"', i):
                end = spliced.raw_string_end(i)
                kind, i = 'literal', quoted_end(s, i) if end is None else end
        elif s.startswith(('%:%:', '##'), i):
            kind, i = 'punctuator', i + (4 if c == '%' else 2)
        elif s.startswith('%:', i):
            kind, i = 'punctuator', i + 2
        else:
            kind, i = 'punctuator', i + 1
        value = '#' if s[start:i] == '%:' else s[start:i]
        header_next = (kind == 'identifier' and value in INCLUDE_NAMES and len(found) > 0 and
                       found[-1][3] and found[-1][1] == '#') or (after_has and value == '(')
        after_has = kind == 'identifier' and value in HAS_INCLUDE
        found.append((kind, value, spliced.line(start), first))
        first = kind == 'newline'
    return found


def quoted_end(s, i):
    """The end of the string or character literal that opens at i; an unended one ends its line."""
    quote, i = s[i], i + 1
    while i < len(s) and s[i] not in (quote, '\n'):
        i += 2 if s[i] == '\\' else 1
    return min(i + 1, len(s)) if i < len(s) and s[i] == quote else i


def includes(text):
    """(line number, target, quoted) of each include; the target is None for a macro include, and
    the name of the macro stands in place of quoted."""
    found = []
    cut = tokens(text)
    for k, (kind, value, line, first) in enumerate(cut):
        if not (first and value == '#' and k + 1 < len(cut) and cut[k + 1][1] in INCLUDE_NAMES
                and cut[k + 1][0] == 'identifier'):
            continue
        name = cut[k + 2] if k + 2 < len(cut) else ('newline', '', line, False)
        if name[0] == 'header':
            found.append((line, name[1][1:-1], name[1][0] == '"'))
        else:
            found.append((line, None, '' if name[0] == 'newline' else name[1]))
    return found


class Command:
    """How one build compiles one file: the folders that it searches for quoted names only
    (-iquote), then for every name (-I, -isystem, -idirafter, in the compiler's order)."""

    def __init__(self, source, quote_folders=(), folders=()):
        self.source = pathlib.Path(source)
        self.quote_folders = [pathlib.Path(f) for f in quote_folders]
        self.folders = [pathlib.Path(f) for f in folders]

    def key(self):
        return tuple(self.quote_folders), tuple(self.folders)


FOLDER_OPTIONS = {'-iquote': 0, '-I': 1, '-isystem': 2, '-idirafter': 3}


def read_commands(path):
    """The commands of a compile_commands.json."""
    commands = []
    for entry in json.loads(pathlib.Path(path).read_text()):
        args = entry.get('arguments') or shlex.split(entry['command'])
        here = pathlib.Path(entry['directory'])
        found = [[], [], [], []]
        i = 1
        while i < len(args):
            arg = args[i]
            option = next((o for o in FOLDER_OPTIONS if arg == o or arg.startswith(o)), None)
            if option is not None:
                folder = arg[len(option):] or (args[i + 1] if i + 1 < len(args) else '')
                i += 1 if arg != option else 2
                found[FOLDER_OPTIONS[option]].append(here / folder)
                continue
            i += 1
        commands.append(Command(here / entry['file'], found[0], found[1] + found[2] + found[3]))
    return commands


def system_folders(compiler):
    """The folders where a compiler finds the names in angle brackets of its own headers."""
    try:
        result = subprocess.run([compiler, '-x', 'c++', '-E', '-v', '-'], input='', capture_output=True,
                                text=True, timeout=60)
    except OSError:
        return []
    lines = result.stderr.splitlines()
    if '#include <...> search starts here:' not in lines:
        return []
    start = lines.index('#include <...> search starts here:') + 1
    end = lines.index('End of search list.', start)
    return [pathlib.Path(line.strip()) for line in lines[start:end]]


def find(including, name, quoted, command):
    """The file that the compiler opens for an include, or None: a quoted name beside the including
    file first, then in the command's folders. The path is joined as written and handed to the file
    system, which takes '..' only through a folder that exists."""
    folders = ([including.parent] + command.quote_folders if quoted else []) + command.folders
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return pathlib.Path(os.path.realpath(path))
    return None


def on_paper(target):
    """A name that the compiler finds nowhere, placed by its text alone."""
    return posixpath.normpath(target.replace('\\', '/'))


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


def walk(src):
    """The sources under src, and the links there: a link may lead anywhere, whatever folder it
    lies in, so the check cannot place what it leads to."""
    sources, links = [], []
    for folder, folders, files in os.walk(src):
        for name in folders + files:
            path = pathlib.Path(folder, name)
            relative = path.relative_to(src).as_posix()
            if path.is_symlink():
                links.append(relative)
            elif name in files and path.suffix in SOURCE_SUFFIXES:
                sources.append(relative)
    return sorted(sources), sorted(links)


class Check:
    """The breaks found in one source tree, with what each file includes read once."""

    def __init__(self, src, system):
        self.src = pathlib.Path(os.path.realpath(src))
        self.root = self.src.parent
        self.system = system
        self.found = []
        self.read = {}
        self.seen = set()

    def includes_of(self, path):
        if path not in self.read:
            self.read[path] = includes(source_text(path.read_bytes()))
        return self.read[path]

    def below(self, path, folder):
        try:
            return path.relative_to(folder).as_posix()
        except ValueError:
            return None

    def report(self, line):
        if line not in self.found:
            self.found.append(line)

    def follow(self, command):
        """Every file that a command's source reaches inside the project, each product file judged
        with the command's folders; answers the product files reached."""
        pending, reached = [pathlib.Path(os.path.realpath(command.source))], set()
        while pending:
            path = pending.pop()
            if (path, command.key()) in self.seen or not path.is_file():
                continue
            self.seen.add((path, command.key()))
            relative = self.below(path, self.src)
            if relative is not None:
                reached.add(relative)
            for number, written, quoted in self.includes_of(path):
                found = None if written is None else find(path, written, quoted, command)
                if relative is not None:
                    self.judge(relative, number, written, quoted, found)
                if found is not None and self.below(found, self.root) is not None:
                    pending.append(found)
        return reached

    def judge(self, relative, number, written, quoted, found):
        own = layer_of(relative)
        if own is None:
            return
        where = f'{relative}:{number}'
        if written is None:
            self.report(f'{where}: {own[0]} includes through a macro ({quoted})')
            return
        if found is None:
            target = on_paper(written)
            theirs = layer_of(target)
            if theirs is None:
                if quoted or '..' in target.split('/'):
                    self.report(f'{where}: includes "{written}", which is in no layer')
                return
        else:
            target = self.below(found, self.src)
            if target is None:
                self.judge_outside(where, written, found)
                return
            theirs = layer_of(target)
            if theirs is None:
                self.report(f'{where}: includes "{written}", which is in no layer')
                return
        if theirs[0] not in may_include(own):
            way = 'up' if theirs[1] > own[1] else 'sideways' if theirs[1] == own[1] else 'not listed'
            self.report(f'{where}: {own[0]} includes "{target}" of {theirs[0]} ({way})')

    def judge_outside(self, where, written, found):
        """A file outside the sources: only a stand-in of one of the module compiler's own headers
        may be reached so."""
        if any(os.path.isfile(os.path.join(f, written)) for f in self.system):
            return
        inside = self.below(found, self.root)
        place = inside if inside is not None else found.as_posix()
        self.report(f'{where}: includes "{written}", which reaches {place}, outside the sources')


def violations(src, commands=None, system=()):
    """The breaks of the tree src: each product file with the folders of every command that
    reaches it (commands: Command records), the others with src alone. system: the folders of the
    module compiler's own headers."""
    found = table_faults()
    sources, links = walk(src)
    found += [f'{link}: a link, which the layers cannot hold' for link in links]
    found += [f'{relative}: in no layer' for relative in sources if layer_of(relative) is None]
    check = Check(src, system)
    reached = set()
    for command in commands or []:
        reached |= check.follow(command)
    for relative in sources:
        if relative not in reached:
            check.follow(Command(check.src / relative, folders=[check.src]))
    return found + check.found


def print_table():
    print('| Folder | Holds | May include |')
    print('|---|---|---|')
    for folder, _, holds, below in reversed(LAYERS):
        print(f'| `{folder}/` | {holds} | {", ".join(below) if below else "nothing"} |')


BUILD_TREES = ('build/win', 'build/native', 'build/fuzz')
# The module's compiler, whose own headers a native stand-in may take the place of.
MODULE_COMPILER = 'i686-w64-mingw32-g++-posix'


def module_compiler(root):
    """The compiler of the module's build tree, or the module's compiler by name without one."""
    path = root / BUILD_TREES[0] / 'compile_commands.json'
    entries = json.loads(path.read_text()) if path.is_file() else []
    if not entries:
        return MODULE_COMPILER
    return (entries[0].get('arguments') or shlex.split(entries[0]['command']))[0]


def main(args):
    if args and args[0] == '--table':
        print_table()
        return 0
    files = []
    while len(args) >= 2 and args[0] == '--commands':
        files.append(pathlib.Path(args[1]))
        args = args[2:]
    root = pathlib.Path(__file__).resolve().parent.parent
    src = pathlib.Path(args[0]) if args else root / 'src'
    if not files and not args:
        files = [root / tree / 'compile_commands.json' for tree in BUILD_TREES]
        if not files[0].is_file():
            print(f'layers: no compile commands in {BUILD_TREES[0]}: build first (scripts/build.sh)')
            return 2
        files = [path for path in files if path.is_file()]
    commands = [command for path in files for command in read_commands(path)]
    system = system_folders(module_compiler(root)) if files else []
    found = violations(src, commands, system)
    for line in found:
        print(line)
    if found:
        print(f'layers: {len(found)} include(s) break the layer table')
        return 1
    print('layers: every include points down')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
