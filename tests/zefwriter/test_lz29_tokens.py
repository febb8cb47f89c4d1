"""Crafted token sequences: what the encoder's mirror of the decoder expects must be what the
reference decoder makes of the packed bytes, symbol class by symbol class."""
import random

import pytest

from zefwriter import lz29
from zefwriter.lz29_format import (DISTANCE_BASE, DISTANCE_EXTRA, MAX_DISTANCE, WINDOW_SIZE,
                                   distance_slot, slot_match_length_range)
from zefwriter.lz29_ref_decode import Lz29RefDecoder, decode

NOISE = bytes(random.Random(7).getrandbits(8) for _ in range(8192))


def roundtrip(enc, packed, solid=False, decoder=None):
    expected = enc.entry_output
    got = (decoder or Lz29RefDecoder()).decode(packed, len(expected), solid)
    assert got == expected
    return expected


def fill(enc, size):
    """Non-periodic data of about size bytes from few symbols: noise, then long matches from
    changing distances within it."""
    enc.literals(NOISE)
    rng = random.Random(size)
    while len(enc.history) < size:
        if len(enc.history) > 0x40000:
            distance = rng.randint(0x40000, min(len(enc.history), 0x100000))
        else:
            distance = rng.randint(300, len(enc.history))
        enc.match(slot_match_length_range(distance)[1], distance)


def fresh():
    enc = lz29.Lz29Encoder()
    enc.begin_entry()
    return enc


# -- symbol classes ---------------------------------------------------------------------------

def _every_class(enc):
    enc.literals(b'abcdefghijklmnopqrstuvwxyz0123456789')
    enc.match(7, 20)
    enc.old_distance(0, 9)
    enc.repeat_last()
    enc.short_distance(30)
    enc.old_distance(1, 257)
    enc.old_distance(1, 2)
    enc.match(258, 36)
    enc.match(3, 1)


def _repeat_last_first(enc):
    enc.repeat_last()
    enc.literals(b'xy')
    enc.repeat_last()


def _overlapping_copies(enc):
    enc.literal(0x41)
    enc.match(258, 1)
    enc.literals(b'BC')
    enc.match(100, 2)
    enc.short_distance(3)


def _new_blocks(enc):
    enc.literals(b'first block ')
    enc.match(6, 12)
    enc.new_block()
    enc.literals(b'second ')
    enc.old_distance(0, 4)
    enc.new_block(keep_old_lengths=True)
    enc.match(10, 19)
    enc.new_block(keep_old_lengths=False)
    enc.literal(0)


def _fixed_lengths(enc):
    # One length for every symbol: a full flat-ish code over every alphabet.
    enc.literals(bytes(range(256)))
    enc.match(250, 256)
    enc.new_block(lengths=[9] * 299 + [6] * 60 + [5] * 17 + [5] * 28)
    enc.literals(b'flat')
    enc.match(20, 200)


CLASS_CASES = {
    'every class': (_every_class, None),
    'repeat-last before any match does nothing': (_repeat_last_first, b'xy'),
    'copies that overlap their source': (_overlapping_copies,
                                         b'A' * 259 + b'BC' * 51 + b'CB'),
    'new blocks with and without old lengths': (_new_blocks, None),
    'fixed code lengths': (_fixed_lengths, None),
}


@pytest.mark.parametrize('name', CLASS_CASES)
def test_symbol_classes_round_trip(name):
    build, expected = CLASS_CASES[name]
    enc = fresh()
    build(enc)
    out = roundtrip(enc, enc.end_entry())
    if expected is not None:
        assert out == expected


@pytest.mark.parametrize('symbol_index, expected_list', [
    (3, [40, 10, 20, 30]),   # the oldest moves to the front
    (1, [20, 10, 30, 40]),
    (0, [10, 20, 30, 40]),
])
def test_old_distance_list_permutations(symbol_index, expected_list):
    enc = fresh()
    enc.literals(NOISE[:100])
    for d in (40, 30, 20, 10):
        enc.match(3, d)
    assert enc.old_distances == [10, 20, 30, 40]
    enc.old_distance(symbol_index, 5)
    assert enc.old_distances == expected_list
    enc.old_distance(3, 4)   # reads the list as permuted
    roundtrip(enc, enc.end_entry())


def test_every_distance_slot_at_its_ends():
    enc = fresh()
    fill(enc, WINDOW_SIZE + 10)
    seen = set()
    for slot in range(60):
        low = DISTANCE_BASE[slot] + 1
        high = low + (1 << DISTANCE_EXTRA[slot]) - 1
        for distance in sorted({low, high, (low + high) // 2}):
            assert distance_slot(distance)[0] == slot
            enc.match(slot_match_length_range(distance)[0] + 1, distance)
            seen.add(slot)
    assert seen == set(range(60)) and high == MAX_DISTANCE == 0x400000
    roundtrip(enc, enc.end_entry())


def test_all_short_distances():
    enc = fresh()
    enc.literals(NOISE[:300])
    for distance in range(1, 257):
        enc.short_distance(distance)
        enc.literal(distance & 0xFF)
    roundtrip(enc, enc.end_entry())


@pytest.mark.parametrize('distance, shortest, longest', [
    (0x1FFF, 3, 258),
    (0x2000, 4, 259),
    (0x3FFFF, 4, 259),
    (0x40000, 5, 260),
])
def test_length_bonus_at_far_distances(distance, shortest, longest):
    enc = fresh()
    fill(enc, 0x50000)
    for length in (shortest, longest):
        enc.match(length, distance)
        enc.literal(1)
    for length in (shortest - 1, longest + 1):
        with pytest.raises(lz29.EncodeError):
            enc.match(length, distance)
    # An old distance has no bonus: the short lengths stay available.
    enc.old_distance(0, 2)
    roundtrip(enc, enc.end_entry())


def test_low_distance_repeat_serves_sixteen_distances_and_skips_near_slots():
    enc = fresh()
    fill(enc, 0x30000)
    enc.match(4, 0x1235)           # low bits 4 become the previous low
    enc.match(4, 0x2345, low_repeat=True)
    for k in range(15):
        enc.match(5, 0x10005 + (k << 8))    # low bits 4, no symbol read
        enc.match(3, 5 + (k % 3))           # slots below 10 do not count down
    assert enc.low_repeat == 0
    enc.match(4, 0x1239)           # a symbol again, with new low bits
    assert enc.prev_low == 8
    roundtrip(enc, enc.end_entry())


@pytest.mark.parametrize('step', ['other low bits while repeating', 'repeat of other bits',
                                  'repeat while repeating', 'repeat without low bits'])
def test_low_distance_repeat_refuses_what_the_decoder_cannot_read(step):
    enc = fresh()
    fill(enc, 0x30000)
    enc.match(4, 0x1235)
    if step == 'repeat of other bits':
        with pytest.raises(lz29.EncodeError):
            enc.match(4, 0x2346, low_repeat=True)
        return
    if step == 'repeat without low bits':
        with pytest.raises(lz29.EncodeError):
            enc.match(4, 9, low_repeat=True)
        return
    enc.match(4, 0x2345, low_repeat=True)
    with pytest.raises(lz29.EncodeError):
        if step == 'repeat while repeating':
            enc.match(4, 0x2345, low_repeat=True)
        else:
            enc.match(4, 0x2346)


def test_a_new_block_ends_the_low_distance_repeat():
    enc = fresh()
    fill(enc, 0x30000)
    enc.match(4, 0x1235)
    enc.match(4, 0x2345, low_repeat=True)
    enc.new_block()
    assert (enc.prev_low, enc.low_repeat) == (0, 0)
    enc.match(4, 0x2346)
    roundtrip(enc, enc.end_entry())


def test_distances_that_reach_before_the_first_byte_are_refused():
    enc = fresh()
    enc.literals(b'abc')
    with pytest.raises(lz29.EncodeError):
        enc.match(3, 4)
    with pytest.raises(lz29.EncodeError):
        enc.old_distance(0, 2)     # old distance 0 after a reset


# -- window -----------------------------------------------------------------------------------

def test_window_wrap_and_distance_of_the_whole_window_in_one_entry():
    enc = fresh()
    fill(enc, WINDOW_SIZE - 100)
    enc.literals(NOISE[:300])         # these literals cross the window end
    enc.match(260, MAX_DISTANCE)      # copies the first bytes of the entry
    enc.match(200, 150)               # source before the wrap, destination after
    enc.match(5, 0x3FFFFF)
    out = roundtrip(enc, enc.end_entry())
    assert out[WINDOW_SIZE + 200:WINDOW_SIZE + 460] == out[200:460]


def test_window_wrap_across_a_solid_chain():
    enc = lz29.Lz29Encoder()
    decoder = Lz29RefDecoder()
    enc.begin_entry()
    fill(enc, 0x3F8000)
    roundtrip(enc, enc.end_entry(new_tables_next=True), decoder=decoder)
    enc.begin_entry(solid=True)
    while len(enc.history) < WINDOW_SIZE + 0x20000:
        enc.match(260, 0x3F0000)      # from the previous entry, then across the wrap
    enc.match(260, MAX_DISTANCE)
    enc.literals(b'end')
    out = roundtrip(enc, enc.end_entry(), solid=True, decoder=decoder)
    assert len(out) > 0x28000


# -- entries ----------------------------------------------------------------------------------

def _solid_pair(new_tables_next, second):
    enc = lz29.Lz29Encoder()
    decoder = Lz29RefDecoder()
    enc.begin_entry()
    enc.literals(b'solid entries share their window ')
    enc.match(12, 20)
    packed = enc.end_entry(new_tables_next=new_tables_next)
    roundtrip(enc, packed, decoder=decoder)
    enc.begin_entry(solid=True)
    second(enc)
    packed = enc.end_entry()
    roundtrip(enc, packed, solid=True, decoder=decoder)
    return enc, packed


@pytest.mark.parametrize('new_tables_next, second', [
    # The tables in force serve: only symbols they have a code for.
    (False, lambda e: (e.literals(b'share '), e.match(12, 20), e.match(12, 20))),
    (True, lambda e: (e.literals(b'new symbols: !'), e.match(9, 40), e.repeat_last())),
    (True, lambda e: (e.literals(b'QRS'), e.old_distance(0, 2))),
    # Changing the tables in force at once: end of block first.
    (False, lambda e: (e.new_block(keep_old_lengths=True), e.literals(b'QRS'))),
])
def test_solid_end_marks_with_and_without_new_tables(new_tables_next, second):
    _solid_pair(new_tables_next, second)


def test_continuing_with_old_tables_refuses_symbols_they_lack():
    enc = lz29.Lz29Encoder()
    enc.begin_entry()
    enc.literals(b'aaaa')
    enc.end_entry()
    enc.begin_entry(solid=True)
    enc.literal(ord('z'))
    with pytest.raises(lz29.EncodeError, match='no code'):
        enc.end_entry()


def test_old_lengths_carry_into_the_next_solid_entry():
    enc = lz29.Lz29Encoder()
    decoder = Lz29RefDecoder()
    enc.begin_entry()
    enc.literals(b'lengths of this block ')
    roundtrip(enc, enc.end_entry(new_tables_next=True), decoder=decoder)
    old = list(enc.old_lengths)
    enc.begin_entry(solid=True, keep_old_lengths=True)
    enc.literals(b'of this block lengths ')
    enc.match(5, 44)
    roundtrip(enc, enc.end_entry(), solid=True, decoder=decoder)
    assert enc.old_lengths != old
    # A non-solid entry forgets them: deltas over zero.
    enc.begin_entry()
    assert enc.old_lengths == [0] * 404


def test_input_that_ends_without_an_end_mark_and_the_size_cap():
    enc = fresh()
    enc.literals(b'no end mark here')
    enc.match(40, 8)
    packed = enc.end_entry(end_mark=False)
    expected = enc.entry_output
    assert decode(packed, len(expected)) == expected
    assert decode(packed, 10) == expected[:10]
    # Without a mark the decoder goes on over zero bits: more comes out, the start is right.
    assert decode(packed, len(expected) + 500)[:len(expected)] == expected
    with pytest.raises(lz29.EncodeError):
        enc.begin_entry(solid=True)


def test_output_beyond_the_destination_size_is_cut():
    enc = fresh()
    fill(enc, WINDOW_SIZE + 0x1000)
    packed = enc.end_entry()
    expected = enc.entry_output
    for size in (0, 1, 0x3FFF00, WINDOW_SIZE + 5):
        assert decode(packed, size) == expected[:size]


# -- degenerate tables, crafted for the decoder's tests ---------------------------------------

ZERO_REST = [0] * (404 - 299)


@pytest.mark.parametrize('lengths, craft, size, expected', [
    # No code at all: every symbol takes 15 bits and is the first entry, literal 0.
    ([0] * 404, lambda e: e.raw_bits(0x5555, 15), 2, b'\0\0'),
    # One code of one bit: bit 0 is that symbol.
    ([0] * 65 + [1] + [0] * 233 + ZERO_REST,
     lambda e: [e.raw_symbol('main', 65) for _ in range(5)], 5, b'AAAAA'),
    # Over-full: every main symbol one bit long; a 1 bit still gives the second symbol.
    ([1] * 299 + ZERO_REST, lambda e: e.raw_bits(0b0110, 4), 4, b'\0\1\1\0'),
])
def test_degenerate_tables_can_be_crafted(lengths, craft, size, expected):
    enc = lz29.Lz29Encoder()
    enc.begin_entry(lengths=lengths)
    craft(enc)
    assert decode(enc.end_entry(end_mark=False), size) == expected
