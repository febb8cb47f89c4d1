"""Encryption of the test archives: key derivation from a password and a salt, AES-128-CBC.

The module's key derivation feeds its SHA-1 a buffer that the hash rewrites in place: every whole
64-byte block that the hash compresses directly from that buffer is left holding the block's last
sixteen message-schedule words, each stored low byte first, and the following rounds hash those
bytes. Passwords long enough for that to happen (33 characters without a salt, 29 with one) get
other keys than a plain SHA-1 loop would give, so the derivation here reproduces the rewrite.
hashlib does the hashing itself; only the rewritten bytes are computed here.
"""
import functools
import hashlib
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROUNDS = 0x40000
IV_STEP = 0x4000
MAX_PASSWORD_CHARS = 127
SALT_SIZE = 8
BLOCK = 64


def message_schedule(block):
    """The 80 words W(0..79) of the SHA-1 message schedule of one 64-byte block."""
    w = list(struct.unpack('>16I', bytes(block)))
    for t in range(16, 80):
        x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]
        w.append(((x << 1) | (x >> 31)) & 0xFFFFFFFF)
    return w


def rewritten_block(block):
    """What the hash leaves in a block it compressed in place: W(64..79), each low byte first."""
    return struct.pack('<16I', *message_schedule(block)[64:])


def in_place_offsets(buffered, length):
    """Offsets of the blocks that one SHA-1 update of `length` bytes compresses in the caller's
    memory when `buffered` bytes (0..63) already wait in the hash's partial block."""
    first = BLOCK - buffered
    return list(range(first, length - BLOCK + 1, BLOCK))


def rewrite_after_update(data, buffered):
    """Applies to the bytearray `data` the rewrite of one SHA-1 update over it."""
    for o in in_place_offsets(buffered, len(data)):
        data[o:o + BLOCK] = rewritten_block(data[o:o + BLOCK])
    return data


def ansi_to_wide(password):
    """The password as the module converts it from code page 1252; bytes that the code page leaves
    undefined become the code points of the same value, as Windows maps them."""
    if isinstance(password, str):
        return password
    return ''.join(b.decode('cp1252') if _cp1252_defined(b) else chr(b[0])
                   for b in (bytes([c]) for c in password))


def _cp1252_defined(one_byte):
    try:
        one_byte.decode('cp1252')
        return True
    except UnicodeDecodeError:
        return False


def derivation_buffer(password, salt=None):
    """The bytes hashed in every round: the password as UTF-16LE up to its first zero character and
    at most 127 units, then the salt when one is given."""
    wide = ansi_to_wide(password).encode('utf-16-le')[:2 * MAX_PASSWORD_CHARS]
    units = [wide[k:k + 2] for k in range(0, len(wide), 2)]
    if b'\0\0' in units:
        units = units[:units.index(b'\0\0')]
    buffer = b''.join(units)
    if salt is not None:
        if len(salt) != SALT_SIZE:
            raise ValueError('a salt has 8 bytes')
        buffer += bytes(salt)
    return buffer


@functools.lru_cache(maxsize=None)
def _derive(buffer):
    # The key depends on the derivation buffer alone, so that is the cache key.
    b = bytearray(buffer)
    step = len(b) + 3
    h = hashlib.sha1()
    iv = bytearray(16)
    for i in range(ROUNDS):
        h.update(b)
        rewrite_after_update(b, (i * step) % BLOCK)
        h.update(bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % IV_STEP == 0:
            iv[i // IV_STEP] = h.copy().digest()[19]
    d = h.digest()
    key = b''.join(d[4 * k:4 * k + 4][::-1] for k in range(4))
    return key, bytes(iv)


def derive_key(password, salt=None):
    """(key, iv) for a password (str, or bytes of code page 1252) and an 8-byte salt or None.
    Results are cached: a long salted derivation takes seconds."""
    return _derive(derivation_buffer(password, salt))


def aes_cbc_encrypt(key, iv, data):
    """AES-128-CBC of `data` zero-padded to whole 16-byte blocks."""
    data = bytes(data)
    if len(data) % 16:
        data += bytes(16 - len(data) % 16)
    encryptor = Cipher(algorithms.AES(bytes(key)), modes.CBC(bytes(iv))).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def encrypt_with_password(password, salt, data):
    """`data` encrypted as the module decrypts it for this password and salt."""
    key, iv = derive_key(password, salt)
    return aes_cbc_encrypt(key, iv, data)
