"""Makes a self-extractor of one's own files with the test-side writer:

    make_sfx.py OUT [--module zefsfx.exe] [--script SCRIPT] [--translation BLOCK] [--pack] PATH...

OUT receives the module (default: build/win/zefsfx.exe of this tree), then the translation block
BLOCK when given (a file of its own, copied as it is), then an archive of every PATH: a file is
stored under its own name, a folder under its name with everything in it. SCRIPT, a text file in
the Windows code page, becomes the archive comment, which the module reads as its setup script.
--pack LZ-packs each file with the Python encoder (slow: about a second per few hundred KB);
without it the files are stored.
"""
import argparse
import os
import pathlib
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zefwriter import Archive, assemble  # noqa: E402
from zefwriter.lz29 import encode  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]


def modified(path):
    # DOS times start in 1980; an older file keeps the earliest time they can hold.
    stamp = time.localtime(path.stat().st_mtime)[:6]
    return max(stamp, (1980, 1, 1, 0, 0, 0))


def add_file(archive, path, name, pack):
    data = path.read_bytes()
    packed = encode(data) if pack and data else None
    archive.file(name, data, packed=packed, mtime=modified(path))


def add_tree(archive, path, name, pack):
    if path.is_dir():
        archive.folder(name, mtime=modified(path))
        for child in sorted(path.iterdir()):
            add_tree(archive, child, name + '\\' + child.name, pack)
    else:
        add_file(archive, path, name, pack)


def build_archive(paths, script=None, pack=False):
    archive = Archive()
    if script is not None:
        archive.comment(script)
    for path in paths:
        path = pathlib.Path(path)
        add_tree(archive, path, path.resolve().name, pack)
    return archive.build()


def main(argv):
    parser = argparse.ArgumentParser(prog='make_sfx.py', description='Makes a self-extractor.')
    parser.add_argument('out', help='the self-extractor to write')
    parser.add_argument('paths', nargs='+', metavar='PATH', help='a file or folder to put in')
    parser.add_argument('--module', default=str(ROOT / 'build' / 'win' / 'zefsfx.exe'))
    parser.add_argument('--script', help='a text file that becomes the setup script')
    parser.add_argument('--translation', help='a translation block to put before the archive')
    parser.add_argument('--pack', action='store_true', help='LZ-pack the files')
    args = parser.parse_args(argv[1:])
    script = pathlib.Path(args.script).read_bytes() if args.script else None
    translation = pathlib.Path(args.translation).read_bytes() if args.translation else None
    archive = build_archive(args.paths, script, args.pack)
    pathlib.Path(args.out).write_bytes(assemble(args.module, archive, translation))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
