"""Delete and the temporary folder's removal while another program exchanges a folder on the way
for a link to a folder outside, timed by watching the folder: a name checked in one place must
never be deleted in another.

A watcher on the host (inotify) counts what happens in the folder while the module runs and, at a
chosen event, exchanges the folder with a link to the outside folder in one step
(renameat2 with RENAME_EXCHANGE). A first run without the exchange counts the events; the runs that
follow exchange at points spread over that count, so that the exchange lands between every kind of
step the module takes there. Whatever the point, the outside folder keeps every file.
"""
import ctypes
import ctypes.util
import errno
import os
import select
import shutil
import struct
import threading

import pytest

from zefwriter import Archive
from test_setup_commands import log, marker, run_held_by_setup, temp_sfx, tree, unix  # noqa: F401
from test_windowed_run import drive, make_sfx, winpath  # noqa: F401

IN_ACCESS, IN_ATTRIB, IN_CLOSE_NOWRITE, IN_OPEN, IN_DELETE = 0x1, 0x4, 0x10, 0x20, 0x200
WATCHED = IN_ACCESS | IN_ATTRIB | IN_CLOSE_NOWRITE | IN_OPEN | IN_DELETE
RENAME_EXCHANGE = 2
AT_FDCWD = -100
# Points of the walk at which the exchange lands in one row's runs.
SWAP_POINTS = 8

libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)


def exchange(a, b):
    """Exchanges the names a and b in one step; false where one of them is gone by then."""
    if libc.renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE) == 0:
        return True
    if ctypes.get_errno() != errno.ENOENT:
        raise OSError(ctypes.get_errno(), 'renameat2', str(a))
    return False


class Watcher:
    """Counts the events of folder and, at event number at (none: never), exchanges folder with
    spare, a link to the outside folder."""

    def __init__(self, folder, spare, at):
        self.folder, self.spare, self.at = folder, spare, at
        self.events = 0
        self.exchanged = False
        self.error = None
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0
        assert libc.inotify_add_watch(self.fd, os.fsencode(folder), WATCHED) >= 0, os.strerror(ctypes.get_errno())
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while True:
            ready, _, _ = select.select([self.fd, self.stop_read], [], [])
            if self.fd in ready:
                data = os.read(self.fd, 65536)
                offset = 0
                while offset < len(data):
                    _, _, _, length = struct.unpack_from('iIII', data, offset)
                    offset += 16 + length
                    self.events += 1
                    if not self.exchanged and self.events == self.at:
                        try:
                            self.exchanged = exchange(self.folder, self.spare)
                        except OSError as error:
                            self.error = error
            if self.stop_read in ready:
                return

    def stop(self):
        os.write(self.stop_write, b'x')
        self.thread.join()
        for fd in (self.fd, self.stop_read, self.stop_write):
            os.close(fd)
        if self.error:
            raise self.error
        return self


def outside_tree(tmp_path):
    outside = tmp_path / 'outside'
    tree(outside, ['victim.txt', 'deep/victim.txt', 'readme.txt', 'data/readme.txt'])
    (outside / 'victim.txt').chmod(0o444)
    return outside


def check_outside(outside):
    for name in ('victim.txt', 'deep/victim.txt', 'readme.txt', 'data/readme.txt'):
        assert (outside / name).read_bytes() == name.encode(), name
    assert (outside / 'victim.txt').stat().st_mode & 0o777 == 0o444


def remove(path):
    if path.is_symlink():
        path.unlink()
    elif path.exists():
        shutil.rmtree(path)


def sweep(attempt):
    """Runs attempt(at) without an exchange, to count the events, then at SWAP_POINTS event numbers
    spread over that count; most of those runs must have made their exchange."""
    count = attempt(None).events
    points = sorted({1 + (count - 1) * i // (SWAP_POINTS - 1) for i in range(SWAP_POINTS)})
    exchanged = [at for at in points if attempt(at).exchanged]
    assert len(exchanged) >= len(points) // 2, (points, exchanged)


RACE_ROWS = [
    # the script's Delete lines, the folder exchanged (relative to the destination's parent)
    (['sub'], 'dest/sub'),
    (['sub\\victim.txt'], 'dest/sub'),
    (['sub\\*.txt'], 'dest/sub'),
    (['old.txt', 'sub\\*'], 'dest/sub'),
    (['victim.txt'], 'dest'),
    (['*'], 'dest'),
]


@pytest.mark.parametrize('values,swapped', RACE_ROWS, ids=['+'.join(row[0]) for row in RACE_ROWS])
def test_delete_removes_nothing_outside_when_a_folder_is_exchanged(values, swapped, module, run, tmp_path):
    script = 'Path=%s\r\n' % winpath(tmp_path / 'dest') + ''.join('Delete=%s\r\n' % v for v in values)
    sfx = make_sfx(module, tmp_path / 'source', Archive().comment(script).file('new.txt', b'new').build())
    folder, spare = tmp_path / swapped, tmp_path / (swapped + '-link')

    def attempt(at):
        for path in (tmp_path / 'dest', tmp_path / 'dest-link', tmp_path / 'outside'):
            remove(path)
        tree(tmp_path / 'dest', ['old.txt', 'victim.txt', 'sub/victim.txt', 'sub/deep/victim.txt'])
        outside = outside_tree(tmp_path)
        remove(spare)
        spare.symlink_to(outside)
        watcher = Watcher(folder, spare, at)
        try:
            result = run(sfx, '/s', cwd=tmp_path, timeout=60)
        finally:
            watcher.stop()
        assert result.returncode == 0
        check_outside(outside)
        return watcher

    sweep(attempt)


def test_temp_folder_removal_removes_nothing_outside_when_a_folder_is_exchanged(module, marker, drive, log,
                                                                                unix, tmp_path):
    sfx = temp_sfx(module, marker, tmp_path / 'source', 'TempMode\r\nSetup=setup.exe\r\n')
    watchers = []

    def attempt(at):
        remove(tmp_path / 'outside')
        outside = outside_tree(tmp_path)

        def watch(folder):
            spare = folder.parent / (folder.name + '-link')
            remove(spare)
            spare.symlink_to(outside)
            watchers.append((Watcher(folder / 'data', spare, at), spare))

        for name in ('marker.log', 'release'):
            (tmp_path / name).unlink(missing_ok=True)
        seen = run_held_by_setup(sfx, drive, log, unix, tmp_path, watch)
        watcher, spare = watchers.pop()
        watcher.stop()
        remove(spare)
        remove(watcher.folder.parent)
        assert seen.exit == 0
        check_outside(outside)
        return watcher

    sweep(attempt)
