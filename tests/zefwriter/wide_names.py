"""Encoding of the wide (UTF-16) form of an entry name, stored after the narrow name.

The encoded bytes start with a high byte H shared by every character written with code 1; then
come 2-bit codes, four to a flag byte (most significant pair first), each flag byte standing
right before the operands of the first of its four codes:

  code 0  b        one character b
  code 1  b        one character H*256 + b
  code 2  b0 b1    one character b0 + 256*b1
  code 3  L        L+2 characters copied from the narrow name at the same positions
  code 3  L|0x80 C (L&0x7F)+2 characters ((narrow + C) & 0xFF) + H*256, same positions
"""
from collections import Counter

MAX_RUN = 0x7F + 2


def utf16_units(text):
    data = text.encode('utf-16-le')
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def _pack(high, codes):
    """Joins (code, operands) pairs into the encoded bytes."""
    out = bytearray([high])
    for start in range(0, len(codes), 4):
        group = codes[start:start + 4]
        flag = 0
        for k, (code, _) in enumerate(group):
            flag |= code << (6 - 2 * k)
        out.append(flag)
        for _, operands in group:
            out += operands
    return bytes(out)


def _run(narrow, units, j, high, shift):
    """Length of the run at j that code 3 can write with this shift (None: plain copy)."""
    n = 0
    while j + n < len(units) and j + n < len(narrow) and n < MAX_RUN:
        u, b = units[j + n], narrow[j + n]
        if shift is None:
            if u != b:
                break
        elif u >> 8 != high or (b + shift) & 0xFF != u & 0xFF:
            break
        n += 1
    return n


def encode(narrow, wide):
    """Compact encoding of `wide` against the narrow name bytes, using whichever code is shortest.

    Runs of two or more characters that follow the narrow name (unchanged, or shifted by a
    constant within the high byte) take code 3; single characters take code 0, 1 or 2.
    """
    units = utf16_units(wide)
    highs = Counter(u >> 8 for u in units if u >> 8)
    high = highs.most_common(1)[0][0] if highs else 0
    codes = []
    j = 0
    while j < len(units):
        plain = _run(narrow, units, j, high, None)
        shift = (units[j] - narrow[j]) & 0xFF if j < len(narrow) else 0
        shifted = _run(narrow, units, j, high, shift) if j < len(narrow) else 0
        if plain >= 2 and plain >= shifted:
            codes.append((3, bytes([plain - 2])))
            j += plain
            continue
        if shifted >= 2:
            codes.append((3, bytes([0x80 | (shifted - 2), shift])))
            j += shifted
            continue
        u = units[j]
        if u >> 8 == 0:
            codes.append((0, bytes([u])))
        elif u >> 8 == high:
            codes.append((1, bytes([u & 0xFF])))
        else:
            codes.append((2, bytes([u & 0xFF, u >> 8])))
        j += 1
    return _pack(high, codes)


def encode_simple(wide):
    """The plainest encoding: high byte 0 and every character as code 2."""
    return _pack(0, [(2, bytes([u & 0xFF, u >> 8])) for u in utf16_units(wide)])


def name_field(narrow, wide, simple=False):
    """The whole name field of an entry with HasWideName: narrow name, NUL, encoded wide name."""
    encoded = encode_simple(wide) if simple else encode(narrow, wide)
    return narrow + b'\0' + encoded
