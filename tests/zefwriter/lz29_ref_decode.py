"""Plain reference decoder of version-29 LZ data, kept apart from the encoder (it shares no code
with it) so that round trips check the encoder against an independent reading of the format.

It follows the decoder's own steps: the table block, canonical tables with limits and positions,
the symbol classes, the old-distance list, the low-distance repeat, end marks, solid
continuation, the 4 MB window, flushes and the destination cap. PPMd blocks and filter
definitions are outside what the test-side encoder writes: either one ends the data here.
"""

WINDOW = 0x400000
MASK = WINDOW - 1
FLUSH_MARGIN = 260

LENGTH_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56,
               64, 80, 96, 112, 128, 160, 192, 224]
LENGTH_BITS = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
SHORT_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_BITS = [2, 2, 3, 4, 5, 6, 6, 6]
SLOT_COUNTS = [4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12]

DIST_BASE, DIST_BITS = [], []
_base = 0
for _bits, _count in enumerate(SLOT_COUNTS):
    for _ in range(_count):
        DIST_BASE.append(_base)
        DIST_BITS.append(_bits)
        _base += 1 << _bits


class Table:
    def __init__(self, lengths):
        count = len(lengths)
        c = [0] * 16
        for length in lengths:
            c[length & 15] += 1
        c[0] = 0
        self.limits = [0] * 16
        self.positions = [0] * 16
        n = 0
        for k in range(1, 16):
            n = (n + c[k]) * 2
            self.limits[k] = min(n << (15 - k), 0xFFFF)
            self.positions[k] = self.positions[k - 1] + c[k - 1]
        self.symbols = [0] * count
        nxt = list(self.positions)
        for i, length in enumerate(lengths):
            length &= 15
            if length:
                self.symbols[nxt[length]] = i
                nxt[length] += 1
        self.count = count


class Lz29RefDecoder:
    def __init__(self):
        self.window = bytearray(WINDOW)
        # All-zero tables until the first table block, as in the product: a solid entry after
        # one whose table block ran past its data decodes with them.
        self.main = Table([0] * 299)
        self.dist = Table([0] * 60)
        self.low = Table([0] * 17)
        self.lens = Table([0] * 28)
        self.reset(False)

    def reset(self, solid):
        if not solid:
            self.tables_read = False
            self.old_distances = [0, 0, 0, 0]
            self.last_distance = 0
            self.last_length = 0
            self.old_lengths = [0] * 404
            self.unpack = 0
            self.write = 0
            self.prev_low = 0
            self.low_repeat = 0
        self.byte_pos = 0
        self.bit_pos = 0
        self.written = 0
        self.output = bytearray()

    # -- bits -----------------------------------------------------------------------------

    def peek16(self):
        p = self.byte_pos
        # Past the bytes read the source answers zeros, however far a damaged entry reads.
        v = int.from_bytes(self.data[p:p + 3].ljust(3, b'\0'), 'big')
        return (v >> (8 - self.bit_pos)) & 0xFFFF

    def skip(self, n):
        t = self.bit_pos + n
        self.byte_pos += t >> 3
        self.bit_pos = t & 7

    def bits(self, n):
        if n == 0:
            return 0
        v = self.peek16() >> (16 - n)
        self.skip(n)
        return v

    def symbol(self, table):
        v = self.peek16() & 0xFFFE
        n = 15
        for k in range(1, 15):
            if v < table.limits[k]:
                n = k
                break
        self.skip(n)
        index = table.positions[n] + ((v - table.limits[n - 1]) >> (16 - n))
        if index >= table.count:
            index = 0
        return table.symbols[index]

    def exhausted(self):
        return self.byte_pos > self.top

    # -- tables ---------------------------------------------------------------------------

    def read_tables(self):
        if self.exhausted():
            return False
        self.skip((8 - self.bit_pos) & 7)
        flags = self.peek16()
        if flags & 0x8000:
            return False  # PPMd: not written by the test-side encoder
        self.prev_low = 0
        self.low_repeat = 0
        if not flags & 0x4000:
            self.old_lengths = [0] * 404
        self.skip(2)
        bl = [0] * 20
        i = 0
        while i < 20:
            v = self.bits(4)
            if v < 15:
                bl[i] = v
                i += 1
            else:
                z = self.bits(4)
                if z == 0:
                    bl[i] = 15
                    i += 1
                else:
                    i = min(20, i + z + 2)
        bl_table = Table(bl)
        lengths = [0] * 404
        i = 0
        while i < 404:
            if self.exhausted():
                return False
            s = self.symbol(bl_table)
            if s < 16:
                lengths[i] = (s + self.old_lengths[i]) & 15
                i += 1
            elif s < 18:
                if i == 0:
                    return False  # nothing before the first length to repeat
                n = 3 + self.bits(3) if s == 16 else 11 + self.bits(7)
                for _ in range(n):
                    if i >= 404:
                        break
                    lengths[i] = lengths[i - 1]
                    i += 1
            else:
                n = 3 + self.bits(3) if s == 18 else 11 + self.bits(7)
                i = min(404, i + n)
        self.tables_read = True
        if self.exhausted():
            return False
        self.main = Table(lengths[0:299])
        self.dist = Table(lengths[299:359])
        self.low = Table(lengths[359:376])
        self.lens = Table(lengths[376:404])
        self.old_lengths = lengths
        return True

    # -- window ---------------------------------------------------------------------------

    def copy_match(self, length, distance):
        w = self.window
        src = (self.unpack - distance) & MASK
        dst = self.unpack
        if distance >= length and src + length <= WINDOW and dst + length <= WINDOW:
            w[dst:dst + length] = w[src:src + length]
        else:
            for _ in range(length):
                w[dst] = w[src]
                src = (src + 1) & MASK
                dst = (dst + 1) & MASK
        self.unpack = (self.unpack + length) & MASK

    def write_area(self, start, end):
        pieces = [(start, end)] if start <= end else [(start, WINDOW), (0, end)]
        for a, b in pieces:
            n = b - a
            if self.written < self.dest_size:
                take = min(n, self.dest_size - self.written)
                self.output += self.window[a:a + take]
            self.written += n

    def flush(self):
        self.write_area(self.write, self.unpack)
        self.write = self.unpack

    # -- decoding -------------------------------------------------------------------------

    def decode(self, packed, dest_size, solid=False):
        """Decodes one entry's packed bytes; answers what the decoder would write."""
        self.reset(solid)
        self.dest_size = dest_size
        self.data = bytes(packed)
        self.top = len(packed)
        if not solid or not self.tables_read:
            if not self.read_tables():
                return bytes(self.output)
        while True:
            self.unpack &= MASK
            if self.exhausted():
                break
            if self.write != self.unpack and ((self.write - self.unpack) & MASK) < FLUSH_MARGIN:
                self.flush()
                if self.written > self.dest_size:
                    return bytes(self.output)
            if not self.item():
                break
        self.flush()
        return bytes(self.output)

    def item(self):
        s = self.symbol(self.main)
        if s < 256:
            self.window[self.unpack] = s
            self.unpack += 1
            return True
        if s >= 271:
            i = s - 271
            length = LENGTH_BASE[i] + 3 + self.bits(LENGTH_BITS[i])
            slot = self.symbol(self.dist)
            distance = DIST_BASE[slot] + 1
            b = DIST_BITS[slot]
            if b > 0 and slot <= 9:
                distance += self.bits(b)
            elif b > 0:
                if b > 4:
                    distance += self.bits(b - 4) << 4
                if self.low_repeat > 0:
                    self.low_repeat -= 1
                    distance += self.prev_low
                else:
                    low = self.symbol(self.low)
                    if low == 16:
                        self.low_repeat = 15
                        distance += self.prev_low
                    else:
                        distance += low
                        self.prev_low = low
            if distance >= 0x2000:
                length += 1
                if distance >= 0x40000:
                    length += 1
            self.push_distance(distance, length)
            self.copy_match(length, distance)
            return True
        if s == 256:
            v = self.peek16()
            if v & 0x8000:
                self.skip(1)
                self.tables_read = False
                return self.read_tables()
            self.skip(2)
            self.tables_read = not v & 0x4000
            return False
        if s == 257:
            return False  # filter definitions: not written by the test-side encoder
        if s == 258:
            if self.last_length:
                self.copy_match(self.last_length, self.last_distance)
            return True
        if s < 263:
            k = s - 259
            distance = self.old_distances[k]
            del self.old_distances[k]
            self.old_distances.insert(0, distance)
            slot = self.symbol(self.lens)
            length = LENGTH_BASE[slot] + 2 + self.bits(LENGTH_BITS[slot])
            self.last_distance = distance
            self.last_length = length
            self.copy_match(length, distance)
            return True
        i = s - 263
        distance = SHORT_BASE[i] + 1 + self.bits(SHORT_BITS[i])
        self.push_distance(distance, 2)
        self.copy_match(2, distance)
        return True

    def push_distance(self, distance, length):
        self.old_distances = [distance] + self.old_distances[:3]
        self.last_distance = distance
        self.last_length = length


def decode(packed, dest_size):
    """One non-solid entry."""
    return Lz29RefDecoder().decode(packed, dest_size)


def decode_solid(packed_entries, sizes):
    """A solid chain: every entry after the first continues the one before it."""
    decoder = Lz29RefDecoder()
    return [decoder.decode(packed, size, solid=index > 0)
            for index, (packed, size) in enumerate(zip(packed_entries, sizes))]
