"""The Python reference of the encryption against hashlib, python3-cryptography and the published
vectors: the C++ known-answer tables are generated from it."""
import hashlib
import struct

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from zefwriter import crypto


def sha1_from_schedule(message):
    """SHA-1 built on crypto.message_schedule, to hold that schedule against hashlib."""
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    padded = message + b'\x80' + bytes((55 - len(message)) % 64)
    padded += struct.pack('>Q', 8 * len(message))
    for at in range(0, len(padded), 64):
        w = crypto.message_schedule(padded[at:at + 64])
        a, b, c, d, e = h
        for t in range(80):
            if t < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            step = (((a << 5) | (a >> 27)) + f + e + k + w[t]) & 0xFFFFFFFF
            a, b, c, d, e = step, a, ((b << 30) | (b >> 2)) & 0xFFFFFFFF, c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, (a, b, c, d, e))]
    return struct.pack('>5I', *h)


@pytest.mark.parametrize('message', [
    b'', b'abc', b'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
    bytes(range(256)) * 5])
def test_message_schedule_gives_the_standard_digest(message):
    assert sha1_from_schedule(message) == hashlib.sha1(message).digest()


@pytest.mark.parametrize('buffered, length, offsets', [
    (0, 64, []),          # goes through the partial block whole
    (0, 127, []),
    (0, 128, [64]),
    (30, 100, [34]),
    (63, 129, [1, 65]),
    (61, 66, []),
    (62, 66, [2]),
    (0, 262, [64, 128, 192]),
])
def test_in_place_blocks_of_one_update(buffered, length, offsets):
    assert crypto.in_place_offsets(buffered, length) == offsets


def test_rewrite_leaves_the_schedule_tail_low_byte_first():
    data = bytearray(range(128))
    crypto.rewrite_after_update(data, 0)
    assert data[:64] == bytes(range(64))
    w = crypto.message_schedule(bytes(range(64, 128)))
    assert data[64:] == b''.join(struct.pack('<I', x) for x in w[64:])


def plain_derivation(buffer):
    """The derivation for buffers that the rounds never rewrite (64 bytes or less)."""
    h = hashlib.sha1()
    iv = bytearray(16)
    for i in range(crypto.ROUNDS):
        h.update(buffer + bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % crypto.IV_STEP == 0:
            iv[i // crypto.IV_STEP] = h.copy().digest()[19]
    d = h.digest()
    return b''.join(d[k:k + 4][::-1] for k in range(0, 16, 4)), bytes(iv)


SALT = bytes.fromhex('0011223344556677')


@pytest.mark.parametrize('password, salt', [('test', None), ('x' * 32, None), ('y' * 28, SALT)])
def test_short_passwords_derive_as_a_plain_hash_loop(password, salt):
    buffer = password.encode('utf-16-le') + (salt or b'')
    assert crypto.derive_key(password, salt) == plain_derivation(buffer)


@pytest.mark.parametrize('password, salt', [('x' * 33, None), ('y' * 29, SALT)])
def test_longer_passwords_depend_on_the_rewrite(password, salt):
    buffer = password.encode('utf-16-le') + (salt or b'')
    assert crypto.derive_key(password, salt) != plain_derivation(buffer)


def test_first_rewrites_of_a_33_character_password():
    length = 66
    rounds = [i for i in range(64) if crypto.in_place_offsets((i * (length + 3)) % 64, length)]
    assert rounds[:2] == [38, 51]


def test_iv_byte_0_is_the_last_digest_byte_after_round_0():
    _, iv = crypto.derive_key('test')
    assert iv[0] == hashlib.sha1('test'.encode('utf-16-le') + b'\0\0\0').digest()[19]


@pytest.mark.parametrize('password, expected', [
    (b'\x80', '\u20ac'.encode('utf-16-le')),
    (b'a\x81b', b'a\0\x81\0b\0'),      # undefined in code page 1252: kept as its own value
    ('x' * 130, b'x\0' * 127),         # at most 127 characters take part
    ('ab\0cd', b'a\0b\0'),             # a C string ends at its first zero
])
def test_derivation_buffer(password, expected):
    assert crypto.derivation_buffer(password) == expected


def test_salt_must_have_eight_bytes():
    with pytest.raises(ValueError):
        crypto.derivation_buffer('pw', b'short')


def test_derivations_are_cached():
    crypto.derive_key('cached', SALT)
    hits = crypto._derive.cache_info().hits
    assert crypto.derive_key('cached', SALT) == crypto.derive_key(b'cached', SALT)
    assert crypto._derive.cache_info().hits == hits + 2


def test_aes_matches_the_published_vectors():
    # The standard's appendix C.1 (one block, so CBC with a zero vector) and the CBC-AES128
    # encryption example.
    key = bytes(range(16))
    block = bytes.fromhex('00112233445566778899aabbccddeeff')
    expected = bytes.fromhex('69c4e0d86a7b0430d8cdb78070b4c55a')
    assert crypto.aes_cbc_encrypt(key, bytes(16), block) == expected
    key = bytes.fromhex('2b7e151628aed2a6abf7158809cf4f3c')
    iv = bytes(range(16))
    plain = bytes.fromhex('6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51'
                          '30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710')
    assert crypto.aes_cbc_encrypt(key, iv, plain) == bytes.fromhex(
        '7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2'
        '73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7')


@pytest.mark.parametrize('length, padded', [(0, 0), (15, 16), (16, 16), (33, 48)])
def test_aes_pads_to_whole_blocks_with_zeros(length, padded):
    key, iv, data = bytes(range(16)), bytes(range(16, 32)), bytes(range(100, 100 + length))
    encrypted = crypto.aes_cbc_encrypt(key, iv, data)
    assert len(encrypted) == padded
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    assert decryptor.update(encrypted) + decryptor.finalize() == data + bytes(padded - length)


def test_encrypt_with_password_uses_the_derived_key():
    key, iv = crypto.derive_key('test', SALT)
    expected = crypto.aes_cbc_encrypt(key, iv, b'data')
    assert crypto.encrypt_with_password('test', SALT, b'data') == expected
