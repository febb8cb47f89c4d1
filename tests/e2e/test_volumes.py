"""Multi-volume sets extracted under Wine, through extract_host.exe and the self-extractor.

Each case writes a set with the test-side writer, may rearrange its files (a volume moved, lost,
damaged or replaced), runs the extraction in a destination folder and compares the log, the
next-volume prompts, the exit code and the files. '{src}' and '{other}' in expected lines stand
for the Windows paths of the folder of the set and of a second folder.
"""
import concurrent.futures
import os
import pathlib

import pytest

from conftest import run_module
from zefwriter import Archive, write_set
from zefwriter.lz29 import encode

CONTENT = bytes(range(256)) * 4
TEXT = b''.join(b'line %05d of a text that compresses\n' % k for k in range(3000))


def winpath(path):
    return 'Z:' + str(path).replace('/', '\\')


def three_volumes(new_naming=False, solid=False, **kw):
    return (Archive(new_volume_naming=new_naming, solid=solid).file('first.txt', b'1')
            .file('big.bin', CONTENT, split=[100, 500], **kw).file('last.txt', b'3')
            .build_volumes())


NAMINGS = (('old', False), ('new', True))
WHOLE = {'first.txt': b'1', 'big.bin': CONTENT, 'last.txt': b'3'}


def old_names(stem):
    return ['Extracting first.txt', 'Extracting big.bin', 'Extracting from %s.z00' % stem,
            'Extracting from %s.z01' % stem, 'Extracting last.txt']


def flip_in_part(volume, part):
    """Inverts the first byte of an entry part's data."""
    at = volume.index(part)
    return volume[:at] + bytes([volume[at] ^ 0xFF]) + volume[at + 1:]


def move_to_other(index):
    def arrange(paths, other):
        os.rename(paths[index], other / os.path.basename(paths[index]))
    return arrange


def remove(index):
    return lambda paths, other: os.remove(paths[index])


def answered_with(volume):
    """The next volume is missing; the prompt is answered with another archive."""
    def arrange(paths, other):
        os.remove(paths[1])
        with open(other / 'other.zef', 'wb') as f:
            f.write(volume)
    return arrange


def other_archive_starting_with(kind):
    other = Archive().folder('dir') if kind == 'folder' else Archive().file('empty.txt', b'')
    return other.file('other.txt', b'x').build()


def later_volume_of_an_older_set():
    """The set's first volume, then the second of an older version of it, in which big.bin was the
    1,024 bytes that the newer one (2,000 bytes) begins with."""
    newer = Archive().file('big.bin', CONTENT + bytes(976), split=[400]).file('last.txt', b'3')
    older = Archive().file('big.bin', CONTENT, split=[400]).file('last.txt', b'3')
    return [newer.build_volumes()[0], older.build_volumes()[1]]


def last_part_declaring(size):
    """A set whose last part of big.bin declares `size` as the whole size, with the whole data's
    right CRC; its first part declares the true 1,024 bytes."""
    right = Archive().file('big.bin', CONTENT, split=[400]).file('last.txt', b'3')
    wrong = Archive().file('big.bin', CONTENT, split=[400], unpacked_size=size).file('last.txt', b'3')
    return [right.build_volumes()[0], wrong.build_volumes()[1]]


def swap(first, second):
    def arrange(paths, other):
        os.rename(paths[first], paths[first] + '.tmp')
        os.rename(paths[second], paths[first])
        os.rename(paths[first] + '.tmp', paths[second])
    return arrange


def replaced_by(index, volume):
    def arrange(paths, other):
        with open(paths[index], 'wb') as f:
            f.write(volume)
    return arrange


def volume_name(k, new_naming):
    """The name of the k-th volume (0 the first) as the log names it."""
    return '{stem}.part%d.zef' % (k + 1) if new_naming else '{stem}.z%02d' % (k - 1)


def not_required(k, new_naming):
    return 'error: %s is not the required volume' % volume_name(k, new_naming)


def passed_over_log(new_naming, error=None):
    """The log of the three-volume set when big.bin is passed over in each of its volumes."""
    big = ['Extracting big.bin'] + ([error] if error else [])
    return (['Extracting first.txt'] + big + ['Extracting from ' + volume_name(1, new_naming)]
            + big + ['Extracting from ' + volume_name(2, new_naming)] + big
            + ['Extracting last.txt'])


def split_in_the_second_volume(new_naming):
    """The first volume ends after a whole entry; the third begins with a continued part."""
    return (Archive(new_volume_naming=new_naming).file('first.txt', b'1').volume_break()
            .file('second.txt', b'2').file('big.bin', CONTENT, split=[300]).file('last.txt', b'3')
            .build_volumes())


def whole_entries_numbered(new_naming):
    """Three volumes of whole entries, each end block numbered."""
    return (Archive(new_volume_naming=new_naming, number_volumes=True).file('first.txt', b'1')
            .volume_break().file('second.txt', b'2').volume_break().file('last.txt', b'3')
            .build_volumes())


def split_and_foreign(split_encrypted, foreign_encrypted):
    """A split file and, in place of its next volume, another archive."""
    first = (Archive(password='pw').file('first.txt', b'1')
             .file('big.bin', CONTENT, split=[96, 512], encrypt=split_encrypted)
             .file('last.txt', b'3').build_volumes()[0])
    foreign = (Archive(password='pw').file('secret.txt', b's', encrypt=foreign_encrypted)
               .file('other.txt', b'x').build())
    return [first, foreign]


def cut_end_block(paths, other):
    # The first volume then simply ends after the part of its split entry.
    with open(paths[0], 'rb') as f:
        data = f.read()
    with open(paths[0], 'wb') as f:
        f.write(data[:-7])


class Case:
    def __init__(self, name, volumes, *, log, code, files=None, absent=(), new_naming=False,
                 arrange=None, args=(), prompts=(), before=None, sfx=True):
        self.name, self.volumes, self.log, self.code = name, volumes, log, code
        self.files, self.absent, self.new_naming = files or {}, absent, new_naming
        self.arrange, self.args, self.prompts, self.before = arrange, args, list(prompts), before
        self.sfx = sfx


CASES = [
    Case('old_naming_three_volumes', three_volumes, files=WHOLE, log=old_names('{stem}'), code=0),
    Case('new_naming_three_volumes', lambda: three_volumes(True), new_naming=True, files=WHOLE,
         log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.part2.zef',
              'Extracting from {stem}.part3.zef', 'Extracting last.txt'], code=0),
    Case('compressed_entry_over_two_volumes',
         lambda: Archive().file('t.txt', TEXT, packed=encode(TEXT), split=[700]).build_volumes(),
         files={'t.txt': TEXT}, log=['Extracting t.txt', 'Extracting from {stem}.z00'], code=0),
    # The set says new numbering, but its volumes carry old names: found without a prompt.
    Case('new_naming_set_under_old_names', lambda: three_volumes(True), files=WHOLE,
         log=old_names('{stem}'), code=0),
    Case('stream_split_over_two_volumes',
         lambda: Archive().file('n.txt', b'n').stream(':big', CONTENT, split=[300])
         .file('z.txt', b'z').build_volumes(),
         files={'n.txt': b'n', 'n.txt:big': CONTENT, 'z.txt': b'z'},
         log=['Extracting n.txt', 'Extracting from {stem}.z00', 'Extracting z.txt'], code=0),
    Case('missing_middle_volume_answered', three_volumes, arrange=move_to_other(1), sfx=False,
         args=['--volumes={other}\\data.z00,{src}\\data.z01'], files=WHOLE,
         prompts=['? volume {src}\\data.z00', '? volume {other}\\data.z01'],
         log=old_names('data'), code=0),
    Case('missing_middle_volume_refused', three_volumes, arrange=remove(1),
         args=['--volumes=-'], prompts=['? volume {src}\\{stem}.z00'],
         files={'first.txt': b'1'}, absent=['big.bin', 'last.txt'],
         log=['Extracting first.txt', 'Extracting big.bin', 'error: CRC failed in big.bin'],
         code=3),
    # The volume being left is gone when the prompt is refused: the reader ends closed.
    Case('previous_volume_gone_after_a_refused_prompt', three_volumes, arrange=remove(1),
         args=['--volumes=-{src}\\data.zef'], prompts=['? volume {src}\\data.z00'], sfx=False,
         files={'first.txt': b'1'}, absent=['big.bin', 'last.txt'],
         log=['Extracting first.txt', 'Extracting big.bin', 'error: CRC failed in big.bin'],
         code=3),
    Case('prompt_answered_with_a_file_that_is_no_archive', three_volumes, arrange=remove(1),
         args=['--volumes={src}\\junk.bin'], prompts=['? volume {src}\\data.z00'], sfx=False,
         files={'first.txt': b'1'}, absent=['big.bin', 'last.txt'],
         log=['Extracting first.txt', 'Extracting big.bin',
              'error: The archive is either in unknown format or damaged'], code=2),
    Case('end_block_leads_to_a_missing_volume',
         lambda: Archive().file('a.txt', b'a').volume_break().file('b.txt', b'b').build_volumes(),
         arrange=remove(1), prompts=['? volume {src}\\{stem}.z00'], files={'a.txt': b'a'},
         absent=['b.txt'], log=['Extracting a.txt'], code=1),
    # A wrong packed CRC of a part is reported; the data itself is sound.
    Case('wrong_packed_crc_of_a_part', lambda: three_volumes(part_crcs=[0xDEADBEEF, None]),
         files=WHOLE, log=old_names('{stem}')[:2] + ['error: Packed data CRC failed in big.bin']
         + old_names('{stem}')[2:], code=0),
    Case('damaged_byte_in_the_middle_volume',
         lambda: (lambda v: [v[0], flip_in_part(v[1], CONTENT[100:600]), v[2]])(three_volumes()),
         files={'first.txt': b'1', 'last.txt': b'3'}, absent=['big.bin'],
         log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.z00',
              'error: Packed data CRC failed in big.bin', 'Extracting from {stem}.z01',
              'error: CRC failed in big.bin', 'Extracting last.txt'], code=3),
    Case('next_volume_without_the_continuation',
         lambda: [three_volumes()[0], Archive().file('other.txt', b'x').build()],
         absent=['big.bin', 'other.txt', 'last.txt'], files={'first.txt': b'1'},
         log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.z00',
              'error: CRC failed in big.bin'], code=3),
    # Another archive whose first entry's CRC is that of no data at all: the split file must still
    # fail, whichever header the reader holds by then.
    *[Case('next_volume_begins_with_%s' % kind.replace(' ', '_'),
           lambda kind=kind: [three_volumes()[0], other_archive_starting_with(kind)],
           absent=['big.bin', 'dir', 'empty.txt', 'other.txt', 'last.txt'], files={'first.txt': b'1'},
           log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.z00',
                'error: CRC failed in big.bin'], code=3)
      for kind in ('folder', 'an empty file')],
    *[Case('prompt_answered_with_an_archive_that_begins_with_%s' % kind.replace(' ', '_'),
           three_volumes, arrange=answered_with(other_archive_starting_with(kind)), sfx=False,
           args=['--volumes={other}\\other.zef'], prompts=['? volume {src}\\data.z00'],
           absent=['big.bin', 'dir', 'empty.txt', 'other.txt', 'last.txt'], files={'first.txt': b'1'},
           log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from other.zef',
                'error: CRC failed in big.bin'], code=3)
      for kind in ('folder', 'an empty file')],
    Case('next_volume_that_only_ends',
         lambda: [three_volumes()[0], Archive().build()],
         absent=['big.bin', 'last.txt'], files={'first.txt': b'1'},
         log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.z00',
              'error: CRC failed in big.bin'], code=3),
    # The parts join into the older file, whose CRC the last part declares, short of the size
    # that the first part declared (and reserved).
    Case('later_volume_from_an_older_set', later_volume_of_an_older_set,
         files={'last.txt': b'3'}, absent=['big.bin'],
         log=['Extracting big.bin', 'Extracting from {stem}.z00', 'error: CRC failed in big.bin',
              'Extracting last.txt'], code=3),
    # The data fills the first part's size and has the right CRC, but the last part declares
    # another size: the parts may come from different versions of the set.
    *[Case('last_part_declares_a_%s_size' % kind, lambda size=size: last_part_declaring(size),
           files={'last.txt': b'3'}, absent=['big.bin'],
           log=['Extracting big.bin', 'Extracting from {stem}.z00', 'error: CRC failed in big.bin',
                'Extracting last.txt'], code=3)
      for kind, size in (('shorter', len(CONTENT) - 24), ('longer', len(CONTENT) + 976))],
    # Headers that run out while the declined entry continues: its continuation is passed over.
    Case('headers_run_out_after_a_declined_split_entry', three_volumes, arrange=cut_end_block,
         before={'big.bin': b'old'}, args=['--replies=N'], sfx=False,
         prompts=['? overwrite big.bin'],
         files={'first.txt': b'1', 'big.bin': b'old', 'last.txt': b'3'},
         log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from data.z00',
              'Extracting big.bin', 'Extracting from data.z01', 'Extracting big.bin',
              'Extracting last.txt'], code=0),
    # Volumes out of order: the volume that comes next is named and the run does not end with 0.
    *[Case('volumes_swapped_after_a_whole_first_volume_%s' % naming,
           lambda new=new: split_in_the_second_volume(new), new_naming=new, arrange=swap(1, 2),
           files={'first.txt': b'1'}, absent=['second.txt', 'big.bin', 'last.txt'],
           log=['Extracting first.txt', 'Extracting from ' + volume_name(1, new),
                not_required(1, new)], code=1)
      for naming, new in NAMINGS],
    *[Case('third_volume_given_for_the_missing_second_%s' % naming,
           lambda new=new: split_in_the_second_volume(new), new_naming=new, arrange=remove(1),
           args=['--volumes={src}\\' + volume_name(2, new)], sfx=False,
           prompts=['? volume {src}\\' + volume_name(1, new)],
           files={'first.txt': b'1'}, absent=['second.txt', 'big.bin', 'last.txt'],
           log=['Extracting first.txt', 'Extracting from ' + volume_name(2, new),
                not_required(2, new)], code=1)
      for naming, new in NAMINGS],
    # Volumes of whole entries tell their place only by the numbers of their end blocks.
    *[Case('numbered_volumes_%s_%s' % (order, naming),
           lambda new=new: whole_entries_numbered(new), new_naming=new,
           arrange=swap(1, 2) if order == 'swapped' else None,
           files={'first.txt': b'1', 'last.txt': b'3',
                  **({'second.txt': b'2'} if order == 'in_order' else {})},
           absent=['second.txt'] if order == 'swapped' else [],
           log=['Extracting first.txt', 'Extracting from ' + volume_name(1, new)]
           + (['Extracting last.txt', not_required(1, new)] if order == 'swapped' else
              ['Extracting second.txt', 'Extracting from ' + volume_name(2, new),
               'Extracting last.txt']),
           code=1 if order == 'swapped' else 0)
      for order in ('in_order', 'swapped') for naming, new in NAMINGS],
    # The parts that continue a file passed over on purpose are passed over silently.
    *[Case('continuation_of_a_%s_split_file_%s' % (why, naming),
           lambda new=new, why=why: three_volumes(new, **({'version': 20, 'method': 0x33}
                                                          if why == 'unknown' else {})),
           new_naming=new, before={'big.bin': b'old'} if why == 'kept' else None,
           prompts=['? overwrite big.bin'] if why == 'kept' else [],
           files={'first.txt': b'1', 'last.txt': b'3',
                  **({'big.bin': b'old'} if why == 'kept' else {})},
           absent=['big.bin'] if why == 'unknown' else [],
           log=passed_over_log(new, 'error: Unknown method in big.bin' if why == 'unknown'
                               else None),
           code=1 if why == 'unknown' else 0)
      for why in ('kept', 'unknown') for naming, new in NAMINGS],
    # The volume after a kept split file must begin with its continuation.
    *[Case('kept_split_file_continued_by_another_archive_%s' % naming,
           lambda new=new: three_volumes(new), new_naming=new, before={'big.bin': b'old'},
           arrange=replaced_by(1, other_archive_starting_with('an empty file')),
           prompts=['? overwrite big.bin'], files={'first.txt': b'1', 'big.bin': b'old'},
           absent=['empty.txt', 'other.txt', 'last.txt'],
           log=['Extracting first.txt', 'Extracting big.bin',
                'Extracting from ' + volume_name(1, new), not_required(1, new)], code=1)
      for naming, new in NAMINGS],
    # A kept split file whose next volume is refused ends the archive with 1, solid or not.
    *[Case('kept_split_file_next_volume_refused_%s_%s' % ('solid' if solid else 'plain', naming),
           lambda solid=solid, new=new: three_volumes(new, solid), new_naming=new,
           before={'big.bin': b'old'}, arrange=remove(1),
           prompts=['? overwrite big.bin', '? volume {src}\\' + volume_name(1, new)],
           files={'first.txt': b'1', 'big.bin': b'old'}, absent=['last.txt'],
           log=['Extracting first.txt', 'Extracting big.bin'], code=1)
      for solid in (False, True) for naming, new in NAMINGS],
    # Whatever another archive's first entry says, the split file is judged by its own header.
    *[Case('%s_split_file_continued_by_another_archive_whose_first_entry_is_%s' % (
               'encrypted' if ours else 'plain', 'encrypted' if theirs else 'plain'),
           lambda ours=ours, theirs=theirs: split_and_foreign(ours, theirs),
           args=['--password=pw'], sfx=False, files={'first.txt': b'1'},
           prompts=['? password big.bin'] if ours else [],
           absent=['big.bin', 'secret.txt', 'other.txt', 'last.txt'],
           log=['Extracting first.txt', 'Extracting big.bin', 'Extracting from {stem}.z00',
                'error: CRC failed in the encrypted file big.bin (wrong password ?)' if ours
                else 'error: CRC failed in big.bin'], code=3)
      for ours, theirs in ((True, True), (True, False), (False, True))],
]

def run_case(case, runner, tmp_path, run, build, module):
    source, other = tmp_path / 'source', tmp_path / 'other'
    parent = tmp_path / 'parent'
    dest = parent / 'dest'
    for folder in (source, other, dest):
        folder.mkdir(parents=True)
    (parent / 'sentinel.txt').write_bytes(b'must stay')
    for name, data in (case.before or {}).items():
        (dest / name).write_bytes(data)
    (source / 'junk.bin').write_bytes(b'no archive here' * 100)
    stem = 'data' if runner == 'host' else 'setup'
    paths = write_set(str(source), stem, case.volumes(), case.new_naming,
                      module=module if runner == 'sfx' else None)
    if case.arrange:
        case.arrange(paths, other)
    env = {'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'}
    fill = dict(src=winpath(source), other=winpath(other), stem=stem)
    if runner == 'host':
        args = [a.format(**fill) for a in case.args]
        result = run(build / 'extract_host.exe', *args, winpath(paths[0]), cwd=dest, env=env)
    else:
        result = run_module(paths[0], dest, env, any(line.startswith('error: ') for line in case.log))
    stdout = result.stdout
    lines = [line for line in stdout.split('\n') if line]
    expected = [line.format(**fill) for line in case.log]
    if runner == 'sfx':
        # The module logs into its window, which a silent run shows only after an error line.
        if result.pane is not None:
            assert result.pane == [line.replace('error: ', '', 1) for line in expected], stdout
    else:
        assert [line for line in lines if not line.startswith('? ')] == expected, stdout
    if runner == 'host':
        assert [line for line in lines if line.startswith('? ')] == \
            [p.format(**fill) for p in case.prompts], stdout
    assert result.returncode == case.code, stdout
    for name, data in case.files.items():
        assert (dest / name).read_bytes() == data, name
    for name in case.absent:
        assert not (dest / name).exists(), name
    assert sorted(p.name for p in parent.iterdir()) == ['dest', 'sentinel.txt']


@pytest.mark.parametrize('case', CASES, ids=[c.name for c in CASES])
def test_extract_host(case, tmp_path, run, build, module):
    run_case(case, 'host', tmp_path, run, build, module)


SFX_CASES = [c for c in CASES if c.sfx and not c.args]


@pytest.mark.parametrize('case', SFX_CASES, ids=[c.name for c in SFX_CASES])
def test_self_extractor(case, tmp_path, run, build, module):
    run_case(case, 'sfx', tmp_path, run, build, module)


CUT_SETS = {
    'stored': lambda: three_volumes()[:2],
    'compressed': lambda: (Archive().file('first.txt', b'1')
                           .file('big.bin', TEXT, packed=encode(TEXT), split=[700])
                           .file('last.txt', b'3').build_volumes()),
}


@pytest.mark.parametrize('packing, answered', [('stored', False), ('compressed', False),
                                               ('stored', True)])
def test_next_volume_cut_inside_the_continuing_header(packing, answered, tmp_path, run, build):
    """The next volume ends at every byte of the header that continues the split file, from its
    start to its end: the file fails as damaged and nothing of it stays."""
    first, second = CUT_SETS[packing]()
    start = 7 + int.from_bytes(second[12:14], 'little')
    size = int.from_bytes(second[start + 5:start + 7], 'little')
    found = 'cut.zef' if answered else 'data.z00'
    expected = ['Extracting first.txt', 'Extracting big.bin', 'Extracting from ' + found,
                'error: CRC failed in big.bin']

    def extract_cut(cut):
        source, other, dest = (tmp_path / str(cut) / name for name in ('source', 'other', 'dest'))
        for folder in (source, other, dest):
            folder.mkdir(parents=True)
        paths = write_set(str(source), 'data', [first, second[:start + cut]])
        args = []
        if answered:
            os.rename(paths[1], other / found)
            args = ['--volumes=%s\\%s' % (winpath(other), found)]
        result = run(build / 'extract_host.exe', *args, winpath(paths[0]), cwd=dest,
                     env={'TZ': 'UTC', 'LC_CTYPE': 'C.UTF-8'})
        # What the reader says of the cut header itself, and of the archive's end, may come too.
        lines = [line for line in result.lines() if not line.startswith('? ')
                 and not line.endswith('header is corrupt')]
        if lines in (expected, expected + ['error: Unexpected end of archive']) and \
                result.returncode == 3 and os.listdir(dest) == ['first.txt']:
            return None
        return cut, result.lines(), result.returncode, sorted(os.listdir(dest))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        wrong = [w for w in pool.map(extract_cut, range(size + 1)) if w]
    assert not wrong, '\n'.join(repr(w) for w in wrong)


# An entry named as a file of the set being extracted (a volume to come, one already passed, the
# running module itself), extracted into the folder that holds the set with Overwrite=1: that
# file is refused and kept, and the set goes on. A folder entry of that name takes the same path
# through the replace rules before its folder is made.
OWN_FILE_ROWS = [
    # naming, entry name, the volume whose entries it goes after (0-based), the entry's kind
    ('old', 'setup.z00', 0, 'file'),
    ('old', 'SETUP.Z01', 0, 'file'),
    ('old', 'setup.z00', 2, 'file'),
    ('old', 'setup.exe', 2, 'file'),
    ('new', 'setup.part2.zef', 0, 'file'),
    ('new', 'setup.part1.exe', 2, 'file'),
    ('old', 'setup.z00', 0, 'folder'),
    ('new', 'setup.part2.zef', 0, 'folder'),
]


@pytest.mark.parametrize('naming, name, volume, kind', OWN_FILE_ROWS,
                         ids=['%s-%s-in-%d-%s' % row for row in OWN_FILE_ROWS])
def test_entry_never_replaces_a_file_of_its_own_set(naming, name, volume, kind, tmp_path, module):
    archive = Archive(new_volume_naming=naming == 'new').comment('Overwrite=1\r\n')
    archive.file('first.txt', b'1')

    def own_name_entry():
        if kind == 'file':
            archive.file(name, b'not a volume')
        else:
            archive.folder(name)
    if volume == 0:
        own_name_entry()
    archive.file('big.bin', CONTENT, split=[100, 500])
    if volume == 2:
        own_name_entry()
    archive.file('last.txt', b'3')
    folder = tmp_path / 'downloads'
    folder.mkdir()
    paths = write_set(str(folder), 'setup', archive.build_volumes(), naming == 'new', module=module)
    before = {path: pathlib.Path(path).read_bytes() for path in paths}
    result = run_module(paths[0], folder, {'TZ': 'UTC'}, True)
    names = [pathlib.Path(path).name for path in paths]
    refused = ['Extracting ' + name, ('Cannot create ' if kind == 'file' else 'Cannot create folder ') + name]
    switches = ['Extracting from ' + names[1], 'Extracting from ' + names[2]]
    before_big = refused if volume == 0 else []
    after_big = refused if volume == 2 else []
    assert result.pane == (['Extracting first.txt'] + before_big + ['Extracting big.bin'] + switches
                           + after_big + ['Extracting last.txt']), result.stdout
    assert result.returncode == 9, result.stdout
    assert all(pathlib.Path(path).is_file() for path in paths)
    assert {path: pathlib.Path(path).read_bytes() for path in paths} == before
    assert sorted(p.name for p in folder.iterdir()) == sorted(names + ['first.txt', 'big.bin', 'last.txt'])
    for file_name, data in WHOLE.items():
        assert (folder / file_name).read_bytes() == data, file_name
