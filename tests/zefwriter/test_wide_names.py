"""The wide-name encoder, checked by decoding its output with a reference decoder."""
import pytest

from zefwriter import wide_names
from zefwriter.reference_reader import decode_wide_name


@pytest.mark.parametrize('narrow, encoded, expected', [
    (b'docs\\readme.txt', bytes.fromhex('01C00D'), 'docs\\readme.txt'),
    (b'x', bytes.fromhex('044010'), '\u0410'),
    (b'abc', bytes.fromhex('04C0810F'), '\u0470\u0471\u0472'),
    (b'zz', bytes.fromhex('00004142'), 'AB'),
    (b'zz', bytes.fromhex('04'), ''),
])
def test_reference_decoder_on_known_encodings(narrow, encoded, expected):
    assert decode_wide_name(narrow, encoded)[0] == expected


def test_reference_decoder_stops_at_capacity():
    narrow = b'a' * 1100
    encoded = bytes([0]) + bytes([0xFF, 0x7F, 0x7F, 0x7F, 0x7F]) * 2   # 8 runs of 129
    assert decode_wide_name(narrow, encoded)[0] == 'a' * 1023


NAMES = [
    ('readme.txt', 'readme.txt'),
    ('dir\\sub/file.bin', 'dir\\sub/file.bin'),
    ('????.txt', '\u041e\u0442\u0447\u0435\u0442.txt'),                 # Cyrillic
    ('??.doc', '\u6587\u66f8.doc'),                                       # CJK
    ('a?b?c.txt', 'a\u00e9b\u20acc.txt'),                                 # mixed high bytes
    ('abcdef', '\u0461\u0462\u0463\u0464\u0465\u0466'),                  # one shifted run
    ('x' * 300, 'x' * 300),                                               # runs beyond 129
    ('\u00e9t\u00e9'.encode('cp437').decode('latin-1'), '\u00e9t\u00e9'),
    ('emoji?.txt', 'emoji\U0001F600.txt'),                                # surrogate pair
    ('', '\u0410'),
]


@pytest.mark.parametrize('narrow, wide', NAMES)
@pytest.mark.parametrize('simple', [False, True])
def test_encodings_decode_back(narrow, wide, simple):
    narrow = narrow.encode('latin-1')
    field = wide_names.name_field(narrow, wide, simple)
    assert field.startswith(narrow + b'\0')
    decoded, codes = decode_wide_name(field, field[len(narrow) + 1:])
    assert decoded == wide
    if simple:
        assert set(codes) == {2}


def test_full_encoder_uses_every_code_and_stays_short():
    narrow = b'data_abc_?_?_final.txt'
    wide = 'data_\u0461\u0462\u0463_\u0410_\u4e2d_final.txt'
    field = wide_names.name_field(narrow, wide)
    decoded, codes = decode_wide_name(field, field[len(narrow) + 1:])
    assert decoded == wide
    assert set(codes) == {0, 1, 2, 3}
    assert len(wide_names.encode(narrow, wide)) < len(wide_names.encode_simple(wide))


def test_plain_ascii_name_is_one_copy_code():
    assert wide_names.encode(b'docs\\readme.txt', 'docs\\readme.txt') == bytes.fromhex('00C00D')
