"""The built module must not betray an archive (no signature, no translation marker), stays small,
and gives the system no cause to load a library from the folder it lies in before it starts."""
SIGNATURE = bytes.fromhex('5A6566211A0700')
MARKER = b'***messages**'
SIZE_BUDGET = 200 * 1024


def test_module_holds_no_signature_or_marker(module):
    image = module.read_bytes()
    assert SIGNATURE not in image
    assert SIGNATURE[:6] not in image
    assert MARKER not in image


def test_module_stays_small(module):
    size = module.stat().st_size
    assert size < SIZE_BUDGET, f'{size} bytes'
    assert size < 0x7FFF0


def test_module_is_a_32bit_gui_executable(module):
    image = module.read_bytes()
    pe = int.from_bytes(image[0x3C:0x40], 'little')
    assert image[pe:pe + 4] == b'PE\0\0'
    assert int.from_bytes(image[pe + 4:pe + 6], 'little') == 0x14C  # i386
    optional = pe + 24
    assert int.from_bytes(image[optional + 68:optional + 70], 'little') == 2  # Windows GUI


def sections(image):
    """(virtual address, raw size, file offset) of each section."""
    pe = int.from_bytes(image[0x3C:0x40], 'little')
    count = int.from_bytes(image[pe + 6:pe + 8], 'little')
    table = pe + 24 + int.from_bytes(image[pe + 20:pe + 22], 'little')
    for i in range(count):
        header = image[table + 40 * i:table + 40 * (i + 1)]
        yield tuple(int.from_bytes(header[at:at + 4], 'little') for at in (12, 16, 20))


def file_offset(image, rva):
    for address, raw_size, raw in sections(image):
        if address <= rva < address + raw_size:
            return raw + rva - address
    raise AssertionError('RVA %#x lies in no section' % rva)


def directory_entry(image, index):
    """(RVA, size) of one entry of the data directory."""
    pe = int.from_bytes(image[0x3C:0x40], 'little')
    entry = pe + 24 + 96 + 8 * index
    return int.from_bytes(image[entry:entry + 4], 'little'), int.from_bytes(image[entry + 4:entry + 8], 'little')


def imported_libraries(image):
    rva, _ = directory_entry(image, 1)
    names = []
    at = file_offset(image, rva)
    while any(image[at:at + 20]):
        name = file_offset(image, int.from_bytes(image[at + 12:at + 16], 'little'))
        names.append(image[name:image.index(b'\0', name)].decode().lower())
        at += 20
    return names


# Libraries that Windows keeps known (always loaded from the system folder) and none of which
# imports the common controls: those load the theme library by its bare name as they start, so as
# imports they would have it searched for beside the module before the module's first step.
KNOWN_LIBRARIES = {'advapi32.dll', 'gdi32.dll', 'kernel32.dll', 'msvcrt.dll', 'ole32.dll', 'oleaut32.dll',
                   'shell32.dll', 'shlwapi.dll', 'user32.dll'}


def test_module_imports_only_known_libraries(module):
    imported = imported_libraries(module.read_bytes())
    assert 'kernel32.dll' in imported
    assert set(imported) <= KNOWN_LIBRARIES, imported


def load_config(image):
    """The load configuration: the bytes that its directory entry points to, cut to its own size."""
    rva, size = directory_entry(image, 10)
    assert rva and size, 'no load configuration'
    start = file_offset(image, rva)
    own_size = int.from_bytes(image[start:start + 4], 'little')
    assert own_size == size, (own_size, size)
    return image[start:start + own_size]


LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def test_module_takes_the_libraries_of_its_imports_from_the_system_folder(module):
    config = load_config(module.read_bytes())
    assert int.from_bytes(config[0x36:0x38], 'little') == LOAD_LIBRARY_SEARCH_SYSTEM32
    # It ends before the fields of the table of safe exception handlers: the module gives none.
    assert len(config) == 0x40
