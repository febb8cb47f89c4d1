"""Huffman codes and table blocks of the LZ encoder, read back by the reference decoder."""
import heapq
import random

import pytest

from zefwriter import lz29, lz29_format, lz29_ref_decode
from zefwriter.lz29_huffman import BitWriter, canonical_codes, kraft_sum, limited_code_lengths
from zefwriter.lz29_ref_decode import Lz29RefDecoder, Table


def huffman_cost(freqs):
    """Total bits of an unlimited optimal code, for comparison."""
    heap = [f for f in freqs if f]
    if len(heap) < 2:
        return sum(heap)
    heapq.heapify(heap)
    cost = 0
    while len(heap) > 1:
        a, b = heapq.heappop(heap), heapq.heappop(heap)
        cost += a + b
        heapq.heappush(heap, a + b)
    return cost


def fibonacci(n):
    out = [1, 1]
    while len(out) < n:
        out.append(out[-1] + out[-2])
    return out


@pytest.mark.parametrize('freqs, limit', [
    (fibonacci(30), 15),          # an unlimited code would be 29 bits deep
    (fibonacci(25)[::-1] + [0] * 5, 7),
    ([1] * 299, 15),
    ([5, 0, 0, 9], 15),
    ([random.Random(1).randint(0, 1000) for _ in range(299)], 15),
    ([1 << i for i in range(20)], 15),
])
def test_limited_lengths_are_complete_within_limit_and_optimal_when_unconstrained(freqs, limit):
    lengths = limited_code_lengths(freqs, limit)
    assert max(lengths) <= limit
    assert all((l > 0) == (f > 0) for l, f in zip(lengths, freqs))
    assert kraft_sum(lengths, limit) == 1 << limit
    cost = sum(f * l for f, l in zip(freqs, lengths))
    assert cost >= huffman_cost(freqs)
    unlimited = limited_code_lengths(freqs, 40)
    if max(unlimited) <= limit:
        assert cost == huffman_cost(freqs)


@pytest.mark.parametrize('freqs, expected', [
    ([0, 0, 0], [0, 0, 0]),
    ([0, 7, 0], [0, 1, 0]),       # one symbol still takes one bit: code 0
    ([3, 0, 4], [1, 0, 1]),
])
def test_degenerate_alphabets(freqs, expected):
    assert limited_code_lengths(freqs) == expected


@pytest.mark.parametrize('seed', range(6))
def test_every_canonical_code_decodes_to_its_symbol_through_limits_and_positions(seed):
    rng = random.Random(seed)
    count = rng.choice([17, 20, 28, 60, 299])
    freqs = [rng.choice([0, 1, 1, 2, 3, 50, 1000, 100000]) for _ in range(count)]
    lengths = limited_code_lengths(freqs)
    codes = canonical_codes(lengths)
    table = Table(lengths)
    for symbol, length in enumerate(lengths):
        if not length:
            continue
        # Any bits may follow a code; all ones is the hardest case for the last limit.
        for tail in (0, (1 << (24 - length)) - 1):
            decoder = _reader(((codes[symbol] << (24 - length)) | tail).to_bytes(3, 'big'))
            assert decoder.symbol(table) == symbol
            assert decoder.byte_pos * 8 + decoder.bit_pos == length


def test_bit_writer_packs_most_significant_bit_first_and_pads_with_zeros():
    writer = BitWriter()
    for value, bits in [(1, 1), (0, 2), (0x1F, 5), (0xA5, 8), (3, 2)]:
        writer.write(value, bits)
    assert writer.bit_count == 18
    assert writer.getvalue() == bytes([0b10011111, 0xA5, 0b11000000])
    with pytest.raises(ValueError):
        writer.write(4, 2)


def _reader(data):
    decoder = Lz29RefDecoder.__new__(Lz29RefDecoder)
    decoder.data = bytes(data) + bytes(8)
    decoder.top = len(data)
    decoder.byte_pos = decoder.bit_pos = 0
    decoder.old_lengths = [0] * 404
    return decoder


def _read_back(block, old_lengths):
    decoder = _reader(block)
    decoder.old_lengths = list(old_lengths)
    ok = decoder.read_tables()
    return ok, decoder


def _lengths(seed, zero_share=0.5):
    rng = random.Random(seed)
    return [0 if rng.random() < zero_share else rng.randint(1, 15) for _ in range(404)]


RUNS = [0] * 150 + [7] * 140 + [3, 3, 0, 0, 5] + [0] * 9 + [15] * 12 + [1] * 88
CASES = {
    'all zero': ([0] * 404, [0] * 404, False),
    'random': (_lengths(1), [0] * 404, False),
    'long zero and repeat runs': (RUNS, [0] * 404, False),
    'deltas over old lengths': (_lengths(2), _lengths(3), True),
    'deltas that wrap past 15': ([1] * 404, [14] * 404, True),
    'same as the old lengths': (_lengths(4), _lengths(4), True),
    'every length 15': ([15] * 404, [0] * 404, False),
}


@pytest.mark.parametrize('name', CASES)
def test_table_block_gives_the_lengths_back(name):
    lengths, old, keep_old = CASES[name]
    items = lz29.length_items(lengths, old, keep_old)
    assert lz29.apply_length_items(items, old, keep_old) == lengths
    ok, decoder = _read_back(lz29.table_block_bytes(items, keep_old), old)
    assert ok
    assert decoder.old_lengths == lengths
    assert decoder.byte_pos <= decoder.top


def test_delta_three_over_old_fourteen_gives_one():
    assert lz29.length_items([1], [14], True) == [(3, 0)]
    assert lz29.length_items([1], [14], False) == [(1, 0)]


ALTERNATING = [(0, 0), (1, 0)] * 202
LONG_ZERO_RUNS = [(0, 0), (19, 127)] * 2 + [(0, 0)] * 126


@pytest.mark.parametrize('items, bit_lengths', [
    (ALTERNATING, [15, 15] + [0] * 18),           # 15 escaped with a 0; a zero run of 18 splits
    ([(2, 0), (3, 0)] * 202, [0, 0, 1, 1] + [0] * 16),  # two zeros as such, then a run of 16
    (LONG_ZERO_RUNS, [1] + [0] * 18 + [1]),       # a run of 18 between the only two codes
])
def test_bit_length_escapes(items, bit_lengths):
    lengths = lz29.apply_length_items(items, [0] * 404, False)
    ok, decoder = _read_back(lz29.table_block_bytes(items, False, bit_lengths), [0] * 404)
    assert ok and decoder.old_lengths == lengths


def test_a_repeat_before_any_length_is_refused_on_both_sides():
    items = [(16, 0)] + [(19, 127)] * 4
    with pytest.raises(lz29.EncodeError):
        lz29.apply_length_items(items, [0] * 404, False)
    ok, _ = _read_back(lz29.table_block_bytes(items), [0] * 404)
    assert not ok


@pytest.mark.parametrize('items, message', [
    ([(5, 0)] * 403, 'give 403 lengths'),
    ([(5, 0)] * 405, 'past the last length'),
])
def test_length_items_must_fill_exactly_the_table(items, message):
    with pytest.raises(lz29.EncodeError, match=message):
        lz29.apply_length_items(items, [0] * 404, False)


def test_a_table_block_cut_short_is_refused():
    block = lz29.table_block_bytes(lz29.length_items(_lengths(5), [0] * 404, False))
    ok, _ = _read_back(block[:len(block) // 2], [0] * 404)
    assert not ok


@pytest.mark.parametrize('slot, base, bits', [
    (0, 0, 0), (3, 3, 0), (4, 4, 1), (5, 6, 1), (9, 24, 3), (10, 32, 4), (11, 48, 4),
    (32, 65536, 15), (33, 98304, 15), (34, 131072, 16), (47, 983040, 16),
    (48, 1048576, 18), (59, 3932160, 18),
])
def test_distance_slots_of_encoder_and_reference_decoder(slot, base, bits):
    for bases, extras in [(lz29_format.DISTANCE_BASE, lz29_format.DISTANCE_EXTRA),
                          (lz29_ref_decode.DIST_BASE, lz29_ref_decode.DIST_BITS)]:
        assert (bases[slot], extras[slot]) == (base, bits)
        assert len(bases) == len(extras) == 60


def test_every_cut_of_an_entry_decodes_alone_and_before_a_solid_entry():
    """Bits past the data read as zeros, and the tables are all-zero before the first table block,
    as in the product: a cut entry, and a solid entry after one whose table block ran past its
    data, decode instead of raising."""
    successor = lz29.encode(b'after')
    tables_past_data = 0
    for whole in (lz29.encode(b'a'), lz29.encode(b'ab'), lz29.encode(b'compressible text, text')):
        for cut in range(len(whole) + 1):
            decoder = Lz29RefDecoder()
            empty_tables = decoder.main
            decoder.decode(whole[:cut], 1 << 20)
            if decoder.tables_read and decoder.main is empty_tables:
                tables_past_data += 1
                # With no code at all every item is literal 0 in 15 bits, until the position
                # passes the data.
                items = -(-8 * (len(successor) + 1) // 15)
                assert decoder.decode(successor, 1 << 20, solid=True) == bytes(items), cut
            else:
                decoder.decode(successor, 1 << 20, solid=True)
    assert tables_past_data > 0
