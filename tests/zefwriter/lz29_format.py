"""Constants and slot arithmetic of the version-29 LZ stream, shared by the encoder and the
reference decoder so that both read the same tables."""

WINDOW_SIZE = 0x400000
WINDOW_MASK = WINDOW_SIZE - 1

MAIN_COUNT = 299
DISTANCE_COUNT = 60
LOW_DISTANCE_COUNT = 17
LENGTH_COUNT = 28
BIT_LENGTH_COUNT = 20
CODE_LENGTH_COUNT = MAIN_COUNT + DISTANCE_COUNT + LOW_DISTANCE_COUNT + LENGTH_COUNT  # 404
MAX_CODE_LENGTH = 15

# Where each alphabet's lengths sit among the 404 of a table block.
MAIN_FIRST = 0
DISTANCE_FIRST = MAIN_COUNT
LOW_DISTANCE_FIRST = DISTANCE_FIRST + DISTANCE_COUNT
LENGTH_FIRST = LOW_DISTANCE_FIRST + LOW_DISTANCE_COUNT

SYM_END_OF_BLOCK = 256
SYM_FILTER = 257
SYM_REPEAT_LAST = 258
SYM_OLD_DISTANCE = 259      # 259..262
SYM_SHORT_DISTANCE = 263    # 263..270
SYM_LENGTH_SLOT = 271       # 271..298
LOW_REPEAT_SYMBOL = 16

# Bit-length alphabet: 0..15 lengths (or deltas), 16/17 repeat the previous length, 18/19 zeros.
BL_REPEAT_SHORT = 16
BL_REPEAT_LONG = 17
BL_ZEROS_SHORT = 18
BL_ZEROS_LONG = 19

FLAG_PPMD_BLOCK = 0x8000
FLAG_KEEP_OLD_LENGTHS = 0x4000

LENGTH_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56,
               64, 80, 96, 112, 128, 160, 192, 224]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4

DISTANCE_SLOT_COUNTS = [4] + [2] * 15 + [14, 0, 12]


def _build_distance_tables():
    bases, extras = [], []
    base = 0
    for bits, count in enumerate(DISTANCE_SLOT_COUNTS):
        for _ in range(count):
            bases.append(base)
            extras.append(bits)
            base += 1 << bits
    return bases, extras


DISTANCE_BASE, DISTANCE_EXTRA = _build_distance_tables()

SHORT_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_EXTRA = [2, 2, 3, 4, 5, 6, 6, 6]

# Distance slots from here on take their low four bits from the low-distance alphabet.
FIRST_LOW_CODED_SLOT = 10

MAX_DISTANCE = DISTANCE_BASE[-1] + 1 + (1 << DISTANCE_EXTRA[-1]) - 1  # 0x400000
MAX_SHORT_DISTANCE = SHORT_BASE[-1] + 1 + (1 << SHORT_EXTRA[-1]) - 1  # 256

# Length fields: the value coded by a length slot runs 0..255.
MAX_LENGTH_VALUE = LENGTH_BASE[-1] + (1 << LENGTH_EXTRA[-1]) - 1


def length_slot(value):
    """(slot, extra) such that LENGTH_BASE[slot] + extra == value, for value 0..255."""
    if not 0 <= value <= MAX_LENGTH_VALUE:
        raise ValueError(f'length value {value} out of range')
    slot = _LENGTH_SLOT_OF[value]
    return slot, value - LENGTH_BASE[slot]


_LENGTH_SLOT_OF = []
for _slot in range(LENGTH_COUNT):
    _LENGTH_SLOT_OF += [_slot] * (1 << LENGTH_EXTRA[_slot])


def distance_slot(distance):
    """(slot, extra) such that DISTANCE_BASE[slot] + 1 + extra == distance."""
    if not 1 <= distance <= MAX_DISTANCE:
        raise ValueError(f'distance {distance} out of range')
    value = distance - 1
    lo, hi = 0, DISTANCE_COUNT - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if DISTANCE_BASE[mid] <= value:
            lo = mid
        else:
            hi = mid - 1
    return lo, value - DISTANCE_BASE[lo]


def short_slot(distance):
    """(index, extra) such that SHORT_BASE[index] + 1 + extra == distance, for 1..256."""
    if not 1 <= distance <= MAX_SHORT_DISTANCE:
        raise ValueError(f'short distance {distance} out of range')
    value = distance - 1
    index = max(i for i in range(len(SHORT_BASE)) if SHORT_BASE[i] <= value)
    return index, value - SHORT_BASE[index]


def length_bonus(distance):
    """What the decoder adds to the length of a length-slot match at this distance."""
    return (distance >= 0x2000) + (distance >= 0x40000)


def slot_match_length_range(distance):
    """The lengths a length-slot match can have at this distance, bonus included."""
    bonus = length_bonus(distance)
    return 3 + bonus, 3 + MAX_LENGTH_VALUE + bonus
