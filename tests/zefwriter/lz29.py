"""Test-side encoder of version-29 LZ data.

The encoder mirrors the decoder's state (old distances, last match, low-distance repeat, code
lengths of the last table block, whether tables are in force for a solid entry, and the window),
so that a test can place every kind of symbol exactly where it wants it and knows what the
decoder must produce. Bulk data goes through a greedy hash-chain matcher.

    enc = Lz29Encoder()
    enc.begin_entry()                 # non-solid: fresh state, starts with a table block
    enc.literals(b'abc')
    enc.match(5, 3)                   # length-slot match; length includes the distance bonus
    enc.old_distance(0, 4)            # old distance 0..3 with a new length 2..257
    enc.repeat_last()
    enc.short_distance(17)            # length 2 at distance 1..256
    enc.new_block(keep_old_lengths=True)
    enc.filter(Definition(...))       # a filter definition (filter_code.Definition or bytes)
    enc.compress(data)                # greedy matcher
    packed = enc.end_entry()          # end mark; the next solid entry may keep these tables
    expected = enc.entry_output

Every block's code tables are derived from the symbols the block holds unless a test fixes its
code lengths; the bits of a block are therefore produced when the entry ends.

PPMd blocks (ppmd.PpmdWriter) take their place between LZ blocks: an LZ block before one ends
with the new-tables mark, and an LZ block after one starts with lz_block().
"""

import os
import pathlib
import subprocess
import tempfile

from .lz29_format import (
    BL_REPEAT_LONG, BL_REPEAT_SHORT, BL_ZEROS_LONG, BL_ZEROS_SHORT, BIT_LENGTH_COUNT,
    CODE_LENGTH_COUNT, DISTANCE_COUNT, DISTANCE_EXTRA, DISTANCE_FIRST, FIRST_LOW_CODED_SLOT,
    LENGTH_COUNT, LENGTH_EXTRA, LENGTH_FIRST, LOW_DISTANCE_COUNT, LOW_DISTANCE_FIRST,
    LOW_REPEAT_SYMBOL, MAIN_COUNT, MAX_CODE_LENGTH, MAX_DISTANCE, MAX_LENGTH_VALUE,
    SHORT_EXTRA, SYM_END_OF_BLOCK, SYM_FILTER, SYM_LENGTH_SLOT, SYM_OLD_DISTANCE, SYM_REPEAT_LAST,
    SYM_SHORT_DISTANCE, WINDOW_SIZE, distance_slot, length_bonus, length_slot, short_slot,
    slot_match_length_range)
from .filter_code import Definition, definition_bytes
from .lz29_huffman import BitWriter, canonical_codes, limited_code_lengths
from .lz29_match import greedy_tokens

# Extra bits after each bit-length symbol, and the run each can express.
BL_EXTRA_BITS = {BL_REPEAT_SHORT: 3, BL_REPEAT_LONG: 7, BL_ZEROS_SHORT: 3, BL_ZEROS_LONG: 7}
BL_RUN_BASE = {BL_REPEAT_SHORT: 3, BL_REPEAT_LONG: 11, BL_ZEROS_SHORT: 3, BL_ZEROS_LONG: 11}
MAX_RUN = 138

ALPHABETS = (slice(0, MAIN_COUNT),
             slice(DISTANCE_FIRST, DISTANCE_FIRST + DISTANCE_COUNT),
             slice(LOW_DISTANCE_FIRST, LOW_DISTANCE_FIRST + LOW_DISTANCE_COUNT),
             slice(LENGTH_FIRST, LENGTH_FIRST + LENGTH_COUNT))


class EncodeError(ValueError):
    """A token that the decoder's current state cannot express."""


# ---------------------------------------------------------------------------------------------
# Table block

def length_items(lengths, old_lengths, keep_old):
    """The bit-length symbols (symbol, extra) that give these 404 lengths: zero runs, repeats of
    the previous length, and otherwise the length itself or its delta to the old length."""
    items = []
    i, n = 0, len(lengths)
    while i < n:
        value = lengths[i]
        if value == 0:
            run = _run(lengths, i, 0)
            if run >= 3:
                items.append(_run_item(BL_ZEROS_SHORT, BL_ZEROS_LONG, run))
                i += run
                continue
        elif i > 0 and value == lengths[i - 1]:
            run = _run(lengths, i, value)
            if run >= 3:
                items.append(_run_item(BL_REPEAT_SHORT, BL_REPEAT_LONG, run))
                i += run
                continue
        items.append(((value - old_lengths[i]) & 15 if keep_old else value, 0))
        i += 1
    return items


def _run(lengths, i, value):
    end = i
    while end < len(lengths) and end - i < MAX_RUN and lengths[end] == value:
        end += 1
    return end - i


def _run_item(short_symbol, long_symbol, run):
    return (short_symbol, run - 3) if run <= 10 else (long_symbol, run - 11)


def apply_length_items(items, old_lengths, keep_old, count=CODE_LENGTH_COUNT):
    """The lengths the decoder builds from these bit-length symbols."""
    lengths = []
    for symbol, extra in items:
        if len(lengths) >= count:
            raise EncodeError('bit-length symbols run past the last length')
        if symbol < 16:
            base = old_lengths[len(lengths)] if keep_old else 0
            lengths.append((symbol + base) & 15)
            continue
        run = BL_RUN_BASE[symbol] + extra
        if symbol in (BL_REPEAT_SHORT, BL_REPEAT_LONG):
            if not lengths:
                raise EncodeError('a repeat as the first length has nothing to repeat')
            value = lengths[-1]
        else:
            value = 0
        lengths.extend([value] * min(run, count - len(lengths)))
    if len(lengths) != count:
        raise EncodeError(f'bit-length symbols give {len(lengths)} lengths, not {count}')
    return lengths


def write_bit_lengths(writer, bit_lengths):
    """The 20 lengths of the bit-length alphabet: 4 bits each, 15 escapes a zero run or 15."""
    i = 0
    while i < BIT_LENGTH_COUNT:
        value = bit_lengths[i]
        if value == 0:
            run = 0
            while i + run < BIT_LENGTH_COUNT and run < 17 and bit_lengths[i + run] == 0:
                run += 1
            if run >= 3:
                writer.write(15, 4)
                writer.write(run - 2, 4)
                i += run
                continue
        writer.write(value, 4)
        if value == 15:
            writer.write(0, 4)
        i += 1


def write_table_block(writer, items, keep_old, bit_lengths=None):
    """Writes a table block from bit-length symbols as they stand (no check that they make
    sense), so that a test can also craft damaged blocks."""
    if bit_lengths is None:
        freqs = [0] * BIT_LENGTH_COUNT
        for symbol, _ in items:
            freqs[symbol] += 1
        bit_lengths = limited_code_lengths(freqs, MAX_CODE_LENGTH)
    codes = canonical_codes(bit_lengths)
    writer.align()
    writer.write(0, 1)  # an LZ block, not PPMd
    writer.write(1 if keep_old else 0, 1)
    write_bit_lengths(writer, bit_lengths)
    for symbol, extra in items:
        if not bit_lengths[symbol]:
            raise EncodeError(f'bit-length symbol {symbol} has no code')
        writer.write(codes[symbol], bit_lengths[symbol])
        if symbol in BL_EXTRA_BITS:
            writer.write(extra, BL_EXTRA_BITS[symbol])


def table_block_bytes(items, keep_old=False, bit_lengths=None):
    """A lone table block as bytes, for tests that feed the decoder's table reader."""
    writer = BitWriter()
    write_table_block(writer, items, keep_old, bit_lengths)
    return writer.getvalue()


def code_lengths_for(freqs):
    """The 404 code lengths, each alphabet limited to 15 bits."""
    lengths = []
    for alphabet in ALPHABETS:
        lengths += limited_code_lengths(freqs[alphabet], MAX_CODE_LENGTH)
    return lengths


# ---------------------------------------------------------------------------------------------
# Blocks and the encoder

class _Block:
    """One LZ block: how its tables are given, and its symbols (404-index ints) and raw bit
    fields ((value, count) tuples) in stream order."""

    def __init__(self, tables, ppmd=None):
        # tables: None = the tables in force go on (solid entry, no table block); otherwise a
        # dict with keys keep_old (True/False/None = whichever is shorter), lengths, items,
        # bit_lengths (each None = derived). ppmd: the bytes of a PPMd block instead.
        self.tables = tables
        self.records = []
        self.ppmd = ppmd


class Lz29Encoder:
    def __init__(self):
        self.old_lengths = [0] * CODE_LENGTH_COUNT
        self.tables_in_force = None
        self._reset()
        self._blocks = None
        self._broken = False
        self._ppmd_ended = False

    def _reset(self):
        self.tables_read = False
        self.old_distances = [0, 0, 0, 0]
        self.last_distance = 0
        self.last_length = 0
        self.old_lengths = [0] * CODE_LENGTH_COUNT
        self.prev_low = 0
        self.low_repeat = 0
        self.history = bytearray()  # everything decoded since the last non-solid entry
        self.entry_start = 0
        self.escape_byte = 2  # the PPMd escape byte

    # -- entries --------------------------------------------------------------------------

    def begin_entry(self, solid=False, keep_old_lengths=False, lengths=None, items=None,
                    bit_lengths=None, lz_tables=True):
        """Starts an entry. A non-solid entry, or a solid one whose predecessor asked for new
        tables, starts with a table block; a solid entry after an end mark that kept the tables
        goes on with them (use new_block to change them). lz_tables=False starts the entry
        without any block: a PPMd block comes first."""
        if self._blocks is not None:
            raise EncodeError('the previous entry has not ended')
        if solid and self._broken:
            raise EncodeError('the previous entry ended without an end mark')
        self._broken = False
        if not solid:
            self._reset()
        self.entry_start = len(self.history)
        if not lz_tables:
            self._blocks = []
        elif solid and self.tables_read:
            if lengths is not None or items is not None or keep_old_lengths:
                raise EncodeError('this solid entry goes on with the tables in force')
            self._blocks = [_Block(None)]
        else:
            self._blocks = []
            self._open_block(keep_old_lengths, lengths, items, bit_lengths)

    def end_entry(self, new_tables_next=False, end_mark=True):
        """Ends the entry and answers its packed bytes. new_tables_next sets the end mark's flag
        that makes the next solid entry start with a table block; end_mark=False leaves the
        data without an end mark (the next entry cannot be solid)."""
        if self._blocks is None:
            raise EncodeError('no entry has begun')
        if self._blocks and self._blocks[-1].ppmd is not None:
            # A PPMd block ended the data (or was cut); no table block has been read since.
            packed = self._write_blocks()
            self._blocks = None
            self.tables_read = False
            self._broken = not self._ppmd_ended
            return packed
        if end_mark:
            self._symbol(SYM_END_OF_BLOCK)
            self._bits(0, 1)
            self._bits(1 if new_tables_next else 0, 1)
        packed = self._write_blocks()
        self._blocks = None
        if end_mark:
            self.tables_read = not new_tables_next
        else:
            self._broken = True
        return packed

    # -- PPMd blocks ----------------------------------------------------------------------

    def open_ppmd_block(self):
        """Ends the LZ block in progress with the new-tables mark, so a PPMd block can follow."""
        self._require_entry()
        if self._blocks and self._blocks[-1].ppmd is None:
            self._symbol(SYM_END_OF_BLOCK)
            self._bits(1, 1)

    def add_ppmd_block(self, data, last):
        """The bytes of a PPMd block, at the next byte boundary. last: it ended the data."""
        self._require_entry()
        self._blocks.append(_Block(None, ppmd=bytes(data)))
        self._ppmd_ended = last

    def lz_block(self, keep_old_lengths=None, lengths=None, items=None, bit_lengths=None):
        """An LZ table block right after a PPMd block that ended with the new-tables code."""
        self._require_entry()
        if not self._blocks or self._blocks[-1].ppmd is None:
            raise EncodeError('lz_block follows a PPMd block; use new_block after LZ data')
        self._open_block(keep_old_lengths, lengths, items, bit_lengths)

    def copy_history(self, length, distance):
        """A copy in the window made by a PPMd match (it leaves the LZ distances alone)."""
        self._require_entry()
        self._check_distance(distance)
        self._copy(length, distance)

    @property
    def entry_output(self):
        """What the decoder must deliver for the current (or just ended) entry."""
        return bytes(self.history[self.entry_start:])

    def new_block(self, keep_old_lengths=None, lengths=None, items=None, bit_lengths=None):
        """End of block followed by a new table block. keep_old_lengths None picks whichever
        coding of the lengths is shorter; lengths fixes the 404 code lengths; items fixes the
        bit-length symbols themselves ((symbol, extra) pairs)."""
        self._require_entry()
        self._symbol(SYM_END_OF_BLOCK)
        self._bits(1, 1)
        self._open_block(keep_old_lengths, lengths, items, bit_lengths)

    def _open_block(self, keep_old, lengths, items, bit_lengths):
        if lengths is not None and len(lengths) != CODE_LENGTH_COUNT:
            raise EncodeError(f'{CODE_LENGTH_COUNT} code lengths needed')
        self._blocks.append(_Block({'keep_old': keep_old, 'lengths': lengths, 'items': items,
                                    'bit_lengths': bit_lengths}))
        # Every LZ table block restarts the low-distance repeat.
        self.prev_low = 0
        self.low_repeat = 0
        self.tables_read = True

    # -- tokens ---------------------------------------------------------------------------

    def literal(self, byte):
        self._require_entry()
        self._symbol(byte)
        self.history.append(byte)

    def literals(self, data):
        self._require_entry()
        records = self._lz_records()
        records.extend(data)
        self.history += data

    def match(self, length, distance, low_repeat=False):
        """A length-slot match; length is what the decoder copies, distance bonus included.
        low_repeat codes the low four distance bits with the repeat symbol (they must equal the
        previous low bits), which also serves the next 15 distances that have low bits."""
        self._require_entry()
        self._check_distance(distance)
        low, high = slot_match_length_range(distance)
        if not low <= length <= high:
            raise EncodeError(f'a length-slot match at distance {distance} has length '
                              f'{low}..{high}, not {length}')
        self._slot_match(length, distance, low_repeat)
        self._push_distance(distance, length)
        self._copy(length, distance)

    def old_distance(self, index, length):
        """Old distance 0..3 again, with a new length 2..257; it moves to the front."""
        self._require_entry()
        if not 0 <= index <= 3:
            raise EncodeError(f'old distance index {index}')
        if not 2 <= length <= MAX_LENGTH_VALUE + 2:
            raise EncodeError(f'an old-distance match has length 2..257, not {length}')
        distance = self.old_distances[index]
        self._check_distance(distance)
        self._old_distance(index, length)
        self._copy(length, distance)

    def repeat_last(self):
        """The last match again (nothing at all when there was none)."""
        self._require_entry()
        self._symbol(SYM_REPEAT_LAST)
        if self.last_length:
            self._copy(self.last_length, self.last_distance)

    def short_distance(self, distance):
        """Length 2 at distance 1..256."""
        self._require_entry()
        self._check_distance(distance)
        index, extra = short_slot(distance)
        self._symbol(SYM_SHORT_DISTANCE + index)
        self._bits(extra, SHORT_EXTRA[index])
        self._push_distance(distance, 2)
        self._copy(2, distance)

    def copy(self, length, distance):
        """Whichever single symbol class copies length bytes from distance most cheaply."""
        if distance == self.last_distance and length == self.last_length:
            self.repeat_last()
        elif distance in self.old_distances and 2 <= length <= MAX_LENGTH_VALUE + 2:
            self.old_distance(self.old_distances.index(distance), length)
        elif length == 2 and distance <= 256:
            self.short_distance(distance)
        else:
            self.match(length, distance)

    def raw_symbol(self, alphabet, symbol):
        """Writes a bare symbol of alphabet 'main', 'distance', 'low' or 'length' without any
        state change, for tests that probe the decoder with odd symbols."""
        self._require_entry()
        self._symbol(_ALPHABET_FIRST[alphabet] + symbol)

    def filter(self, definition, length_form=None):
        """A filter definition: a Definition (its length in the shortest form, or length_form)
        or the definition's bytes as they stand. The window is not changed: what the filter
        makes of the output is for the caller to know."""
        self._require_entry()
        if isinstance(definition, Definition):
            definition = definition_bytes(definition, length_form)
        self._symbol(SYM_FILTER)
        for b in definition:
            self._bits(b, 8)

    def raw_bits(self, value, count):
        """Writes count bits of value as they stand, without any state change."""
        self._require_entry()
        self._bits(value, count)

    # -- bulk data ------------------------------------------------------------------------

    def compress(self, data, block_symbols=0x8000, max_chain=32):
        """Greedy hash-chain matching of data against everything decoded before it; a new
        table block every block_symbols symbols."""
        self._require_entry()
        data = bytes(data)
        if not data:
            return
        block = self._blocks[-1]
        if block.tables is None or block.tables['lengths'] is not None or \
                block.tables['items'] is not None or self.low_repeat:
            # Fixed tables may lack the symbols the matcher needs, and a running low-distance
            # repeat would bind the low bits of its next distances.
            self.new_block()
        keep = min(len(self.history), WINDOW_SIZE)
        buffer = bytes(self.history[len(self.history) - keep:]) + data
        tokens = greedy_tokens(buffer, keep, self.old_distances, self.last_distance,
                               self.last_length, max_chain)
        self._feed(tokens, block_symbols)
        self.history += data

    def _feed(self, tokens, block_symbols):
        n = len(tokens)
        # Low four bits of the length-slot distances that have them, for the repeat symbol.
        low_bits = [None] * n
        for i, token in enumerate(tokens):
            if type(token) is tuple and token[0] == 'S':
                slot, extra = distance_slot(token[2])
                if slot >= FIRST_LOW_CODED_SLOT:
                    low_bits[i] = extra & 15
        block_end = min(n, block_symbols)
        i = 0
        while i < n:
            if i == block_end:
                self.new_block()
                block_end = min(n, i + block_symbols)
            token = tokens[i]
            if type(token) is int:
                self._symbol(token)
            else:
                kind = token[0]
                if kind == 'S':
                    _, length, distance = token
                    repeat = False
                    low = low_bits[i]
                    if low is not None and self.low_repeat == 0 and low == self.prev_low:
                        repeat = _next_lows_equal(low_bits, i + 1, block_end, low, 15)
                    self._slot_match(length, distance, repeat)
                    self._push_distance(distance, length)
                elif kind == 'O':
                    self._old_distance(token[1], token[2])
                elif kind == 'R':
                    self._symbol(SYM_REPEAT_LAST)
                else:
                    distance = token[1]
                    index, extra = short_slot(distance)
                    self._symbol(SYM_SHORT_DISTANCE + index)
                    self._bits(extra, SHORT_EXTRA[index])
                    self._push_distance(distance, 2)
            i += 1

    # -- state mirror ---------------------------------------------------------------------

    def _slot_match(self, length, distance, low_repeat):
        value = length - length_bonus(distance) - 3
        slot, extra = length_slot(value)
        self._symbol(SYM_LENGTH_SLOT + slot)
        self._bits(extra, LENGTH_EXTRA[slot])
        dslot, dextra = distance_slot(distance)
        self._symbol(DISTANCE_FIRST + dslot)
        bits = DISTANCE_EXTRA[dslot]
        if bits == 0:
            if low_repeat:
                raise EncodeError(f'distance {distance} has no low bits to repeat')
            return
        if dslot < FIRST_LOW_CODED_SLOT:
            if low_repeat:
                raise EncodeError(f'distance {distance} has no low bits to repeat')
            self._bits(dextra, bits)
            return
        if bits > 4:
            self._bits(dextra >> 4, bits - 4)
        low = dextra & 15
        if self.low_repeat > 0:
            if low_repeat:
                raise EncodeError('the low-distance repeat is running already')
            if low != self.prev_low:
                raise EncodeError(f'distance {distance}: its low bits {low} must be '
                                  f'{self.prev_low} while the low-distance repeat runs')
            self.low_repeat -= 1
        elif low_repeat:
            if low != self.prev_low:
                raise EncodeError(f'distance {distance}: low bits {low} cannot repeat '
                                  f'{self.prev_low}')
            self._symbol(LOW_DISTANCE_FIRST + LOW_REPEAT_SYMBOL)
            self.low_repeat = 15
        else:
            self._symbol(LOW_DISTANCE_FIRST + low)
            self.prev_low = low

    def _old_distance(self, index, length):
        distance = self.old_distances[index]
        del self.old_distances[index]
        self.old_distances.insert(0, distance)
        self._symbol(SYM_OLD_DISTANCE + index)
        slot, extra = length_slot(length - 2)
        self._symbol(LENGTH_FIRST + slot)
        self._bits(extra, LENGTH_EXTRA[slot])
        self.last_distance = distance
        self.last_length = length

    def _push_distance(self, distance, length):
        self.old_distances = [distance] + self.old_distances[:3]
        self.last_distance = distance
        self.last_length = length

    def _check_distance(self, distance):
        if not 1 <= distance <= MAX_DISTANCE:
            raise EncodeError(f'distance {distance} out of range')
        if distance > len(self.history):
            raise EncodeError(f'distance {distance} reaches before the first decoded byte')

    def _copy(self, length, distance):
        history = self.history
        start = len(history) - distance
        if distance >= length:
            history += history[start:start + length]
        else:
            for k in range(length):
                history.append(history[start + k])

    def _symbol(self, symbol):
        self._lz_records().append(symbol)

    def _bits(self, value, count):
        if count:
            self._lz_records().append((value, count))

    def _lz_records(self):
        if not self._blocks or self._blocks[-1].ppmd is not None:
            raise EncodeError('no LZ block is open')
        return self._blocks[-1].records

    def _require_entry(self):
        if self._blocks is None:
            raise EncodeError('no entry has begun')

    # -- bits -----------------------------------------------------------------------------

    def _write_blocks(self):
        writer = BitWriter()
        for block in self._blocks:
            if block.ppmd is not None:
                writer.align()
                for byte in block.ppmd:
                    writer.write(byte, 8)
                continue
            if block.tables is None:
                lengths = self.tables_in_force
                if lengths is None:
                    raise EncodeError('no tables in force')
            else:
                lengths = self._write_tables(writer, block)
            codes = []
            for alphabet in ALPHABETS:
                codes += canonical_codes(lengths[alphabet])
            write = writer.write
            for record in block.records:
                if type(record) is int:
                    size = lengths[record]
                    if not size:
                        raise EncodeError(f'symbol {_describe(record)} has no code')
                    write(codes[record], size)
                else:
                    write(record[0], record[1])
        return writer.getvalue()

    def _write_tables(self, writer, block):
        given = block.tables
        if given['items'] is not None:
            keep_old = bool(given['keep_old'])
            items = given['items']
            lengths = apply_length_items(items, self.old_lengths, keep_old)
        else:
            lengths = given['lengths']
            if lengths is None:
                freqs = [0] * CODE_LENGTH_COUNT
                for record in block.records:
                    if type(record) is int:
                        freqs[record] += 1
                lengths = code_lengths_for(freqs)
            keep_old = given['keep_old']
            if keep_old is None:
                plain = length_items(lengths, self.old_lengths, False)
                delta = length_items(lengths, self.old_lengths, True)
                keep_old = _table_bits(delta, True) < _table_bits(plain, False)
                items = delta if keep_old else plain
            else:
                items = length_items(lengths, self.old_lengths, keep_old)
        write_table_block(writer, items, keep_old, given['bit_lengths'])
        self.old_lengths = list(lengths)
        self.tables_in_force = list(lengths)
        return lengths


def _table_bits(items, keep_old):
    writer = BitWriter()
    write_table_block(writer, items, keep_old)
    return writer.bit_count


def _next_lows_equal(low_bits, start, end, low, count):
    for j in range(start, end):
        if count == 0:
            break
        if low_bits[j] is not None:
            if low_bits[j] != low:
                return False
            count -= 1
    return True


_ALPHABET_FIRST = {'main': 0, 'distance': DISTANCE_FIRST, 'low': LOW_DISTANCE_FIRST,
                   'length': LENGTH_FIRST}


def _describe(record):
    for name, first in sorted(_ALPHABET_FIRST.items(), key=lambda kv: -kv[1]):
        if record >= first:
            return f'{name} {record - first}'
    return str(record)


def encode(data, block_symbols=0x8000):
    """One non-solid entry holding data, as packed bytes."""
    encoder = Lz29Encoder()
    encoder.begin_entry()
    encoder.compress(data, block_symbols)
    return encoder.end_entry()


def encode_solid(pieces, block_symbols=0x8000):
    """A solid chain: the packed bytes of each piece, each continuing the previous one."""
    encoder = Lz29Encoder()
    packed = []
    for index, piece in enumerate(pieces):
        encoder.begin_entry(solid=index > 0)
        encoder.compress(piece, block_symbols)
        packed.append(encoder.end_entry())
    return packed


NATIVE_TOOL_ENV = 'ZEF_LZ29_ENCODE'


def native_tool():
    """The native encoder: $ZEF_LZ29_ENCODE, else build/native/lz29_encode of this tree."""
    path = os.environ.get(NATIVE_TOOL_ENV)
    if path:
        return pathlib.Path(path)
    return pathlib.Path(__file__).resolve().parents[2] / 'build' / 'native' / 'lz29_encode'


def encode_native(pieces, tool=None, block_symbols=None, chain=None):
    """Packed bytes of each piece by the native encoder, a solid chain when there are several
    (every entry after the first starts with a table block)."""
    tool = pathlib.Path(tool or native_tool())
    with tempfile.TemporaryDirectory() as folder:
        command = [str(tool)]
        if block_symbols:
            command += ['--block-symbols', str(block_symbols)]
        if chain:
            command += ['--chain', str(chain)]
        outputs = []
        for index, piece in enumerate(pieces):
            source = pathlib.Path(folder, f'{index}.in')
            source.write_bytes(piece)
            outputs.append(pathlib.Path(folder, f'{index}.out'))
            command += [str(source), str(outputs[-1])]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return [path.read_bytes() for path in outputs]
