"""Forward transforms of the seven standard filters: what a packer does to a block before it
compresses it, so that the decoder's filter gives the block back. Each is the inverse of the
filter as the format describes it, worked out independently of the product's code.

add_filtered() packs data block by block with one filter into an Lz29Encoder entry.
"""

import struct

from .filter_code import Definition, forge_standard

FILE_SIZE = 0x1000000
IN_PLACE_LIMIT = 0x3C000     # x86 and IA-64 blocks are shorter than this
HALF_LIMIT = 0x1E000         # delta, image, audio and text blocks are shorter than this


def _s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def x86_forward(block, file_offset, jumps=False):
    """Relative call (E8) and, with jumps, jump (E9) targets made absolute. The filter scans the
    block as stored, skipping the four address bytes after each opcode, and the opcode bytes do
    not change, so the scan here meets the same positions. Addresses that the filter would leave
    alone are left alone; the mapping is one to one for any offset below 2^31."""
    out = bytearray(block)
    size = len(out)
    if not 4 < size < IN_PLACE_LIMIT:
        return bytes(out)
    i = 0
    while i < size - 4:
        b = out[i]
        i += 1
        if b != 0xE8 and not (jumps and b == 0xE9):
            continue
        offset = (i + file_offset) & 0xFFFFFFFF
        relative = struct.unpack_from('<i', out, i)[0]
        absolute = _s32(relative + offset)
        if 0 <= absolute < FILE_SIZE:
            stored = absolute
        else:
            wrapped = _s32(relative - FILE_SIZE)
            if wrapped < 0 and _s32(wrapped + offset) >= 0:
                stored = wrapped
            else:
                stored = relative
        struct.pack_into('<i', out, i, stored)
        i += 4
    return bytes(out)


BUNDLE_SLOT_MASKS = [4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0]


def _get_bits(data, at, width):
    value = int.from_bytes(data[at // 8:at // 8 + 4], 'little') >> (at % 8)
    return value & ((1 << width) - 1)


def _set_bits(data, at, width, value):
    word = int.from_bytes(data[at // 8:at // 8 + 4], 'little')
    mask = ((1 << width) - 1) << (at % 8)
    word = (word & ~mask) | ((value << (at % 8)) & mask)
    data[at // 8:at // 8 + 4] = word.to_bytes(4, 'little')


def ia64_forward(block, file_offset):
    """Branch targets (20-bit fields of the slots the bundle template names, whose opcode nibble
    is 5) made absolute by adding the bundle's index."""
    out = bytearray(block)
    size = len(out)
    if not 21 < size < IN_PLACE_LIMIT:
        return bytes(out)
    bundle = file_offset >> 4
    pos = 0
    while pos < size - 21:
        template = out[pos] & 0x1F
        if template >= 0x10:
            slots = BUNDLE_SLOT_MASKS[template - 0x10]
            for k in range(3):
                if slots >> k & 1:
                    p = pos * 8 + 41 * k + 5
                    if _get_bits(out, p + 37, 4) == 5:
                        _set_bits(out, p + 13, 20, (_get_bits(out, p + 13, 20) + bundle) & 0xFFFFF)
        pos += 16
        bundle += 1
    return bytes(out)


def delta_forward(data, channels):
    """The channels one after another, each as differences (previous minus current)."""
    out = bytearray()
    for c in range(channels):
        prev = 0
        for i in range(c, len(data), channels):
            out.append((prev - data[i]) & 0xFF)
            prev = data[i]
    return bytes(out)


def rgb24_forward(data, row_bytes, green_from=0):
    """A 24-bit image of rows of row_bytes (a multiple of 3): green taken from red and blue from
    green_from on, then each channel as the Paeth prediction minus the byte. The filter's R0 is
    row_bytes + 3 and its R1 green_from."""
    if row_bytes % 3:
        raise ValueError('a row holds whole pixels')
    size = len(data)
    plane = bytearray(data)
    i = green_from
    while i < size - 2:
        g = plane[i + 1]
        plane[i] = (plane[i] - g) & 0xFF
        plane[i + 2] = (plane[i + 2] - g) & 0xFF
        i += 3
    out = bytearray()
    for c in range(3):
        prev = 0
        for i in range(c, size, 3):
            up = i - row_bytes
            predicted = prev
            if up >= 3:
                above, above_left = plane[up], plane[up - 3]
                p = prev + above - above_left
                pa, pb, pc = abs(p - prev), abs(p - above), abs(p - above_left)
                if pa <= pb and pa <= pc:
                    predicted = prev
                elif pb <= pc:
                    predicted = above
                else:
                    predicted = above_left
            out.append((predicted - plane[i]) & 0xFF)
            prev = plane[i]
    return bytes(out)


def _s8(v):
    v &= 0xFF
    return v - 256 if v & 0x80 else v


def audio_forward(data, channels):
    """Interleaved channels, each byte as the adaptive prediction minus the byte; the predictor
    adapts its three weights every 32 samples towards the smallest error sum."""
    size = len(data)
    out = bytearray()
    for c in range(channels):
        prev_byte = prev_delta = 0
        d1 = d2 = d3 = 0
        k1 = k2 = k3 = 0
        errors = [0] * 7
        n = 0
        for i in range(c, size, channels):
            d3, d2, d1 = d2, prev_delta - d1, prev_delta
            predicted = ((8 * prev_byte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF
            value = data[i]
            current = (predicted - value) & 0xFF
            out.append(current)
            prev_delta = _s8(value - prev_byte)
            prev_byte = value
            d = _s8(current) * 8
            for j, e in enumerate((d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3)):
                errors[j] += abs(e)
            if n & 31 == 0:
                best = min(range(7), key=lambda j: (errors[j], j))
                errors = [0] * 7
                if best == 1 and k1 >= -16:
                    k1 -= 1
                elif best == 2 and k1 < 16:
                    k1 += 1
                elif best == 3 and k2 >= -16:
                    k2 -= 1
                elif best == 4 and k2 < 16:
                    k2 += 1
                elif best == 5 and k3 >= -16:
                    k3 -= 1
                elif best == 6 and k3 < 16:
                    k3 += 1
            n += 1
    return bytes(out)


def text_escape(data, escaped=frozenset()):
    """Byte 2 doubled; every byte in escaped written as 2 and the byte plus 32."""
    out = bytearray()
    for b in data:
        if b == 2:
            out += b'\x02\x02'
        elif b in escaped:
            if (b + 32) & 0xFF == 2:
                raise ValueError('byte 226 cannot be escaped')
            out += bytes([2, (b + 32) & 0xFF])
        else:
            out.append(b)
    return bytes(out)


# name: (forward transform of one block given its offset in the entry, largest block)
_FORWARD = {
    'x86_call': (lambda b, off, **p: x86_forward(b, off, False), IN_PLACE_LIMIT - 1),
    'x86_call_jump': (lambda b, off, **p: x86_forward(b, off, True), IN_PLACE_LIMIT - 1),
    'ia64': (lambda b, off, **p: ia64_forward(b, off), IN_PLACE_LIMIT - 1),
    'delta': (lambda b, off, channels, **p: delta_forward(b, channels), HALF_LIMIT - 1),
    'rgb24': (lambda b, off, row_bytes, green_from=0, **p: rgb24_forward(b, row_bytes, green_from), HALF_LIMIT - 1),
    'audio': (lambda b, off, channels, **p: audio_forward(b, channels), HALF_LIMIT - 1),
    'text': (lambda b, off, escaped=frozenset(), **p: text_escape(b, escaped), HALF_LIMIT - 1),
}


def registers_for(name, **params):
    if name in ('delta', 'audio'):
        return {0: params['channels']}
    if name == 'rgb24':
        return {0: params['row_bytes'] + 3, 1: params.get('green_from', 0)}
    return {}


def add_filtered(encoder, data, name, number, new=True, block_size=None, offset=0, seed=0,
                 **params):
    """Packs data into the encoder's current entry in blocks, each preceded by a definition of
    the standard filter name: filter number `number` (as stored: its index + 1), defined with its
    code on the first block when new, then run again by the last-filter rule. offset is the
    count of bytes the entry has produced before data (the x86 and IA-64 filters work against
    it). Answers the entry offset after data."""
    forward, limit = _FORWARD[name]
    block_size = min(block_size or limit, limit)
    registers = registers_for(name, **params)
    last_length = None
    for index, at in enumerate(range(0, len(data), block_size)):
        block = data[at:at + block_size]
        stored = forward(block, offset + at, **params)
        if len(stored) > limit:
            raise ValueError(f'block of {len(stored)} bytes after the transform')
        first = index == 0
        definition = Definition(
            number=number if first else None,
            start=0,
            length=None if len(stored) == last_length else len(stored),
            registers=registers if first or registers else None,
            code=forge_standard(name, seed) if first and new else None)
        encoder.filter(definition)
        encoder.compress(stored)
        last_length = len(stored)
    return offset + len(data)
