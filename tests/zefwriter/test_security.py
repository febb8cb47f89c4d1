"""Self-relative security descriptors as the writer builds them."""
import struct

from zefwriter import security as sd


def parts(data):
    revision, _, control, *offsets = struct.unpack_from('<BBHIIII', data)
    return revision, control, offsets


def test_offsets_point_at_each_part_in_order():
    dacl = sd.acl(sd.ace(sd.ACCESS_ALLOWED, sd.FILE_GENERIC_READ, sd.EVERYONE))
    sacl = sd.acl(sd.ace(sd.SYSTEM_AUDIT, sd.FILE_ALL_ACCESS, sd.EVERYONE))
    data = sd.descriptor(sd.ADMINISTRATORS, sd.SYSTEM, sacl, dacl)
    revision, control, offsets = parts(data)
    assert revision == 1
    assert control == sd.SELF_RELATIVE | sd.SACL_PRESENT | sd.DACL_PRESENT
    owner, group, sacl_at, dacl_at = offsets
    assert data[owner:owner + len(sd.ADMINISTRATORS)] == sd.ADMINISTRATORS
    assert data[group:group + len(sd.SYSTEM)] == sd.SYSTEM
    assert data[sacl_at:dacl_at] == sacl and data[dacl_at:] == dacl


def test_absent_parts_have_no_offset():
    data = sd.descriptor(owner=sd.EVERYONE)
    assert parts(data)[2] == [20, 0, 0, 0] and parts(data)[1] == sd.SELF_RELATIVE
    assert len(data) == 20 + 12


def test_identifiers_entries_and_lists():
    assert sd.ADMINISTRATORS == bytes([1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0])
    entry = sd.ace(sd.ACCESS_DENIED, 0x10000, sd.EVERYONE, flags=3)
    assert entry[:4] == bytes([1, 3, 20, 0]) and entry[4:8] == struct.pack('<I', 0x10000)
    assert sd.acl(entry, entry)[:8] == struct.pack('<BBHHH', 2, 0, 48, 2, 0)
