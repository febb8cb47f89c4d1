"""NT security descriptors in their self-relative binary form, for "ACL" service blocks."""
import struct

SELF_RELATIVE = 0x8000
DACL_PRESENT = 0x0004
SACL_PRESENT = 0x0010

ACCESS_ALLOWED = 0
ACCESS_DENIED = 1
SYSTEM_AUDIT = 2

FILE_ALL_ACCESS = 0x001F01FF
FILE_GENERIC_READ = 0x00120089
FILE_GENERIC_WRITE = 0x00120116


def sid(authority, *sub_authorities):
    """A security identifier: S-1-authority-sub-sub-..."""
    return (struct.pack('<BB', 1, len(sub_authorities)) + authority.to_bytes(6, 'big')
            + b''.join(struct.pack('<I', s) for s in sub_authorities))


EVERYONE = sid(1, 0)
ADMINISTRATORS = sid(5, 32, 544)
SYSTEM = sid(5, 18)


def ace(ace_type, mask, who, flags=0):
    return struct.pack('<BBHI', ace_type, flags, 8 + len(who), mask) + who


def acl(*aces, revision=2):
    body = b''.join(aces)
    return struct.pack('<BBHHH', revision, 0, 8 + len(body), len(aces), 0) + body


def descriptor(owner=None, group=None, sacl=None, dacl=None, control=0):
    """Header, then owner, group, system list and discretionary list, each where its offset says."""
    parts = [owner, group, sacl, dacl]
    offsets = []
    body = b''
    for part in parts:
        if part is None:
            offsets.append(0)
        else:
            offsets.append(20 + len(body))
            body += part
    control |= SELF_RELATIVE
    if sacl is not None:
        control |= SACL_PRESENT
    if dacl is not None:
        control |= DACL_PRESENT
    return struct.pack('<BBHIIII', 1, 0, control, *offsets) + body
