"""Makes the demo self-extractor: make_demo.py MODULE OUT

MODULE is the built zefsfx.exe; OUT receives the module with a small archive appended (a few
stored text files, a folder and a setup script in the archive comment).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zefwriter import Archive, assemble  # noqa: E402

WHEN = (2024, 5, 17, 10, 30, 0)

SCRIPT = """\
Title=Zef self-extractor demo
Text
{
This demo unpacks a few text files and a folder.
}
"""

README = """\
Zef self-extractor demo
=======================

This file was unpacked by zefsfx.exe from the archive appended to it.
The folder docs holds two more files.
"""

GUIDE = """\
How the demo was made
---------------------

1. The module zefsfx.exe was built with mingw-w64.
2. The test-side writer stored these files in a Zef archive.
3. The archive was appended to the module, which finds it by its signature.
"""

CHANGES = """\
Changes
-------

- First demo: stored files, one folder, a setup script.
"""


def demo_archive():
    return (Archive()
            .comment(SCRIPT.replace('\n', '\r\n'))
            .file('readme.txt', README.replace('\n', '\r\n').encode('ascii'), mtime=WHEN)
            .folder('docs', mtime=WHEN)
            .file('docs\\guide.txt', GUIDE.replace('\n', '\r\n').encode('ascii'), mtime=WHEN)
            .file('docs\\changes.txt', CHANGES.replace('\n', '\r\n').encode('ascii'),
                  mtime=WHEN)
            .build())


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: make_demo.py MODULE OUT\n')
        return 2
    with open(argv[2], 'wb') as out:
        out.write(assemble(argv[1], demo_archive()))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
