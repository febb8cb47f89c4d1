"""The built module must not betray an archive: no signature, no translation marker, small."""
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
