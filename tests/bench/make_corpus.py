"""Gathers the decoder benchmark's corpus from data that a set-up machine already has, written
by no one in this project: licence texts and English manual pages (text), and Wine's 32-bit DLLs
(x86 code). Files are taken in sorted order up to a cap per kind, so every machine with the same
packages gets the same corpus.

    make_corpus.py OUT_DIR      writes OUT_DIR/text.bin and OUT_DIR/x86.bin
"""

import gzip
import os
import sys

TEXT_CAP = 16 << 20
X86_CAP = 16 << 20


def sorted_files(root, accept):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and accept(path):
                found.append(path)
    return found


def gather(paths, cap, read):
    out = bytearray()
    for path in paths:
        if len(out) >= cap:
            break
        try:
            out += read(path)
        except OSError:
            continue
    return bytes(out[:cap])


def read_plain(path):
    with open(path, 'rb') as f:
        return f.read()


def read_man(path):
    with gzip.open(path, 'rb') as f:
        return f.read()


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    licences = sorted_files('/usr/share/common-licenses', lambda p: True)
    manuals = []
    for section in range(1, 9):
        manuals += sorted_files('/usr/share/man/man%d' % section, lambda p: p.endswith('.gz'))
    text = gather(licences, TEXT_CAP, read_plain) + gather(manuals, TEXT_CAP, read_man)
    dlls = sorted_files('/usr/lib/i386-linux-gnu/wine/i386-windows',
                        lambda p: p.endswith(('.dll', '.exe')))
    x86 = gather(dlls, X86_CAP, read_plain)
    for name, data in (('text.bin', text[:TEXT_CAP]), ('x86.bin', x86)):
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)
        print('%s: %d bytes' % (name, len(data)))
    if len(text) < (4 << 20) or len(x86) < (4 << 20):
        sys.exit('corpus too small: are manpages and wine32 installed?')


if __name__ == '__main__':
    main()
