"""Points the load-configuration entry of a linked 32-bit PE image at the structure that the
program defines as _load_config_used. The GNU linker of this toolchain (2.40) keeps the structure,
which is named to it, but fills that entry of the data directory only for the TLS directory's
symbol. The address comes from the link map, the size from the structure's own first field. The
image checksum is left as it is: no loader checks it for a program, and the archive appended to
the module changes the file anyway.

Usage: mark_load_config.py IMAGE MAP
"""
import re
import struct
import sys

SYMBOL = '_load_config_used'   # as the map names it: the C name, without the i386 underscore
LOAD_CONFIG_ENTRY = 10


def symbol_address(map_path):
    pattern = re.compile(r'\s+0x([0-9a-fA-F]+)\s+' + SYMBOL + r'\s*$')
    with open(map_path, encoding='utf-8', errors='replace') as lines:
        found = {int(m.group(1), 16) for m in map(pattern.match, lines) if m}
    if len(found) != 1:
        sys.exit('%s: %s is defined %d times' % (map_path, SYMBOL, len(found)))
    return found.pop()


def file_offset(image, pe, rva):
    sections = struct.unpack_from('<H', image, pe + 6)[0]
    table = pe + 24 + struct.unpack_from('<H', image, pe + 20)[0]
    for i in range(sections):
        _, address, raw_size, raw = struct.unpack_from('<IIII', image, table + 40 * i + 8)
        if address <= rva < address + raw_size:
            return raw + rva - address
    sys.exit('the load configuration lies in no section of the image')


def main(image_path, map_path):
    with open(image_path, 'rb') as f:
        image = bytearray(f.read())
    pe = struct.unpack_from('<I', image, 0x3C)[0]
    optional = pe + 24
    if image[pe:pe + 4] != b'PE\0\0' or struct.unpack_from('<H', image, optional)[0] != 0x10B:
        sys.exit('%s: not a 32-bit PE image' % image_path)
    if struct.unpack_from('<I', image, optional + 92)[0] <= LOAD_CONFIG_ENTRY:
        sys.exit('%s: the data directory has no load-configuration entry' % image_path)
    rva = symbol_address(map_path) - struct.unpack_from('<I', image, optional + 28)[0]
    size = struct.unpack_from('<I', image, file_offset(image, pe, rva))[0]
    struct.pack_into('<II', image, optional + 96 + 8 * LOAD_CONFIG_ENTRY, rva, size)
    with open(image_path, 'wb') as f:
        f.write(image)


if __name__ == '__main__':
    main(*sys.argv[1:])
