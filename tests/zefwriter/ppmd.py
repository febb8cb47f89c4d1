"""Test-side encoder of PPMd blocks (variant H) for version-29 data.

Written from the format's description, independently of the product: the carry-less range
encoder, the model memory as one bytearray of 12-byte units addressed by 32-bit offsets (so that
the model restarts at the very byte where the decoder's does), the model with its binary
contexts, secondary escape estimation and update, and the block layer with its escape codes.

    lz = Lz29Encoder()
    pp = PpmdWriter(lz)
    lz.begin_entry(lz_tables=False)        # the entry starts with a PPMd block
    pp.begin_block(order=6, memory_mb=16)  # new model
    pp.text(b'hello')                      # literals (the escape byte is escaped)
    pp.long_match(40, 5)                   # escape codes
    pp.end_block()                         # code 0: an LZ table block or PPMd block follows
    lz.lz_block()                          # ... LZ tokens ...
    pp.begin_block()                       # the same model goes on
    pp.end_entry()                         # code 2
    packed = lz.end_entry()
"""

import struct

UNIT = 12
TOP = 1 << 24
BOTTOM = 1 << 15
MASK32 = 0xFFFFFFFF
BIN_SCALE = 1 << 14
MAX_FREQ = 124
MAX_ORDER = 64

SEEDS = (0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051)
ESCAPE_ESTIMATES = (25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2)

FLAG_PPMD = 0x80
FLAG_NEW_ESCAPE = 0x40
FLAG_NEW_MODEL = 0x20

CODE_NEW_TABLES = 0
CODE_END_OF_DATA = 2
CODE_FILTER = 3
CODE_LONG_MATCH = 4
CODE_BYTE_RUN = 5

_U16 = struct.Struct('<H')
_U32 = struct.Struct('<I')


class PpmdError(ValueError):
    """Something the decoder could not decode, or a request the format cannot express."""


def order_bits(order):
    """The header's order field for a model order (2 to 16, then 19 to 64 in steps of 3)."""
    if 2 <= order <= 16:
        return order - 1
    if 19 <= order <= MAX_ORDER and (order - 16) % 3 == 0:
        return 15 + (order - 16) // 3
    raise PpmdError(f'order {order} has no header value')


def order_of_bits(bits):
    order = bits + 1
    return 16 + (order - 16) * 3 if order > 16 else order


# ---------------------------------------------------------------------------------------------
# Range encoder

class RangeEncoder:
    """The carry-less range coder: the decoder mirrors each step, four bytes behind."""

    def __init__(self):
        self.low = 0
        self.range = MASK32
        self.out = bytearray()

    def encode(self, low_count, high_count, scale):
        if scale == 0 or self.range < scale:
            raise PpmdError(f'scale {scale} above the range {self.range}')
        self.range //= scale
        self._narrow(low_count, high_count)

    def encode_binary(self, low_count, high_count):
        self.range >>= 14
        self._narrow(low_count, high_count)

    def _narrow(self, low_count, high_count):
        self.low = (self.low + self.range * low_count) & MASK32
        self.range = (self.range * (high_count - low_count)) & MASK32
        if self.range == 0:
            raise PpmdError('a decision of no width')
        while True:
            if (self.low ^ (self.low + self.range)) & MASK32 >= TOP:
                if self.range >= BOTTOM:
                    break
                self.range = (-self.low) & (BOTTOM - 1)
            self.out.append(self.low >> 24)
            self.low = (self.low << 8) & MASK32
            self.range = (self.range << 8) & MASK32

    def finish(self):
        for _ in range(4):
            self.out.append(self.low >> 24)
            self.low = (self.low << 8) & MASK32
        return bytes(self.out)


# ---------------------------------------------------------------------------------------------
# Model memory

def _class_sizes():
    sizes = [1, 2, 3, 4] + list(range(6, 13, 2)) + list(range(15, 25, 3)) + list(range(28, 129, 4))
    assert len(sizes) == 38
    index = []
    k = 0
    for n in range(1, 129):
        while sizes[k] < n:
            k += 1
        index.append(k)
    return sizes, index


CLASS_UNITS, UNITS_CLASS = _class_sizes()


class UnitHeap:
    """The model memory: text area from offset 0 up, units above, 0 meaning none."""

    def __init__(self, megabytes):
        self.size = megabytes << 20
        allocated = self.size // UNIT * UNIT + UNIT
        self.mem = bytearray(allocated)
        self.limit = allocated - UNIT
        self.reset()

    def reset(self):
        self.free = [0] * 38
        units = 84 * (self.size // 96)
        self.text = 0
        self.text_limit = self.units_start = self.size - units
        self.lo = self.units_start
        self.hi = self.size
        self.glue_count = 0

    # -- fields --
    def u16(self, at):
        return _U16.unpack_from(self.mem, at)[0]

    def u32(self, at):
        return _U32.unpack_from(self.mem, at)[0]

    def put16(self, at, v):
        _U16.pack_into(self.mem, at, v & 0xFFFF)

    def put32(self, at, v):
        _U32.pack_into(self.mem, at, v & MASK32)

    # -- free lists --
    def _push(self, block, index):
        self.put32(block, self.free[index])
        self.free[index] = block

    def _pop(self, index):
        block = self.free[index]
        self.free[index] = self.u32(block)
        return block

    def context_unit(self):
        if self.hi != self.lo:
            self.hi -= UNIT
            return self.hi
        if self.free[0]:
            return self._pop(0)
        return self._rare(0)

    def units(self, n):
        index = UNITS_CLASS[n - 1]
        if self.free[index]:
            return self._pop(index)
        need = CLASS_UNITS[index] * UNIT
        if self.lo + need <= self.hi:
            block = self.lo
            self.lo += need
            return block
        return self._rare(index)

    def grow(self, block, n):
        if UNITS_CLASS[n - 1] == UNITS_CLASS[n]:
            return block
        new = self.units(n + 1)
        if not new:
            return 0
        self.mem[new:new + n * UNIT] = self.mem[block:block + n * UNIT]
        self._push(block, UNITS_CLASS[n - 1])
        return new

    def shrink(self, block, old_units, new_units):
        i0, i1 = UNITS_CLASS[old_units - 1], UNITS_CLASS[new_units - 1]
        if i0 == i1:
            return block
        if self.free[i1]:
            new = self._pop(i1)
            self.mem[new:new + new_units * UNIT] = self.mem[block:block + new_units * UNIT]
            self._push(block, i0)
            return new
        self._split(block, i0, i1)
        return block

    def give_back(self, block, index):
        self._push(block, index)

    def _split(self, block, i0, i1):
        diff = CLASS_UNITS[i0] - CLASS_UNITS[i1]
        at = block + CLASS_UNITS[i1] * UNIT
        k = UNITS_CLASS[diff - 1]
        if CLASS_UNITS[k] != diff:
            self._push(at, k - 1)
            at += CLASS_UNITS[k - 1] * UNIT
            diff -= CLASS_UNITS[k - 1]
        self._push(at, UNITS_CLASS[diff - 1])

    def _rare(self, index):
        if self.glue_count == 0:
            self.glue_count = 255
            self._glue()
            if self.free[index]:
                return self._pop(index)
        for i in range(index + 1, 38):
            if self.free[i]:
                block = self._pop(i)
                self._split(block, i, index)
                return block
        self.glue_count -= 1
        need = CLASS_UNITS[index] * UNIT
        if need < self.text_limit - self.text:
            self.text_limit -= need
            self.units_start -= need
            return self.units_start
        return 0

    def _glue(self):
        mem = self.mem
        if self.lo != self.hi:
            mem[self.lo] = 0
        # Blocks as (address -> units); a Python list keeps the doubly linked order.
        order = []
        for index in range(38):
            while self.free[index]:
                block = self._pop(index)
                self.put16(block, 0xFFFF)
                self.put16(block + 2, CLASS_UNITS[index])
                order.append(block)
        order.reverse()  # the last one moved comes first
        alive = {block: True for block in order}
        for block in order:
            if not alive[block]:
                continue
            while True:
                count = self.u16(block + 2)
                after = block + count * UNIT
                if self.u16(after) != 0xFFFF:
                    break
                total = count + self.u16(after + 2)
                if total >= 0x10000:
                    break
                alive[after] = False
                self.put16(block + 2, total)
        for block in order:
            if not alive[block]:
                continue
            n = self.u16(block + 2)
            while n > 128:
                self._push(block, 37)
                block += 128 * UNIT
                n -= 128
            k = UNITS_CLASS[n - 1]
            if CLASS_UNITS[k] != n:
                k -= 1
                rest = n - CLASS_UNITS[k]
                self._push(block + CLASS_UNITS[k] * UNIT, rest - 1)
            self._push(block, k)


# ---------------------------------------------------------------------------------------------
# Model
#
# Context (one unit): +0 count (16), +2 total (16), +4 records (32), +8 suffix (32); with one
# symbol its record sits at +2. Record (6 bytes): +0 symbol, +1 freq, +2 successor (32).

def _see_rows():
    rows = [0, 1, 2]
    value, run = 3, 1
    while len(rows) < 256:
        rows += [value] * run
        value += 1
        run += 1
    return rows[:256]


SEE_ROW = _see_rows()
BIN_COLUMN = [0, 2] + [4] * 9 + [6] * 245
HIGH_FLAG = [0] * 0x40 + [8] * 0xC0


class PpmdModel:
    """Variant H on the encoding side. encode(rc, byte) codes one byte and learns from it, in
    exactly the steps that the decoder takes."""

    def __init__(self, order, megabytes):
        if not 2 <= order <= MAX_ORDER:
            raise PpmdError(f'order {order}')
        self.order = order
        self.heap = UnitHeap(megabytes)
        self.megabytes = megabytes
        self.stamp = 1
        self.restarts = 0
        self.init_esc = 0
        self.hi_flag = 0
        self._restart()
        self.restarts = 0

    # -- record helpers --
    def _count(self, c):
        return self.heap.u16(c)

    def _total(self, c):
        return self.heap.u16(c + 2)

    def _set_total(self, c, v):
        self.heap.put16(c + 2, v)

    def _stats(self, c):
        return self.heap.u32(c + 4)

    def _suffix(self, c):
        return self.heap.u32(c + 8)

    def _succ(self, r):
        return self.heap.u32(r + 2)

    def _set_succ(self, r, v):
        self.heap.put32(r + 2, v)

    def _records(self, c):
        """Addresses of a context's records (its single record for a binary one)."""
        n = self._count(c)
        if n == 1:
            return [c + 2]
        base = self._stats(c)
        return [base + 6 * i for i in range(n)]

    def _is_context(self, c):
        return self.heap.text < c <= self.heap.limit

    def _swap(self, a, b):
        mem = self.heap.mem
        mem[a:a + 6], mem[b:b + 6] = mem[b:b + 6], mem[a:a + 6]

    # -- set-up --
    def _restart(self):
        heap = self.heap
        self.mask = [0] * 256
        heap.reset()
        self.init_run = -min(self.order, 12) - 1
        ctx = heap.context_unit()
        self.ctx = self.longest = ctx
        heap.put32(ctx + 8, 0)
        self.order_fall = self.order
        heap.put16(ctx, 256)
        heap.put16(ctx + 2, 257)
        stats = heap.units(128)
        heap.put32(ctx + 4, stats)
        for i in range(256):
            heap.mem[stats + 6 * i] = i
            heap.mem[stats + 6 * i + 1] = 1
            heap.put32(stats + 6 * i + 2, 0)
        self.found = stats
        self.run = self.init_run
        self.prev_success = 0
        self.bin = [[BIN_SCALE - SEEDS[k % 8] // (i + 2) for k in range(64)] for i in range(128)]
        self.see = [[[(5 * i + 10) << 3, 3, 4] for _ in range(16)] for i in range(25)]
        self.see_fixed = [0, 7, 0]
        self.restarts += 1

    # -- coding one byte --
    def encode(self, rc, symbol):
        heap = self.heap
        if not self._is_context(self.ctx):
            raise PpmdError('no context to code in')
        if self._count(self.ctx) == 1:
            self._binary(rc, symbol)
        else:
            self._first(rc, symbol)
        while self.found == 0:
            while True:
                self.order_fall += 1
                self.ctx = self._suffix(self.ctx)
                if not self._is_context(self.ctx):
                    raise PpmdError(f'symbol {symbol} escapes below order 0')
                if self._count(self.ctx) != self.masked:
                    break
            self._after_escape(rc, symbol)
        succ = self._succ(self.found)
        if self.order_fall == 0 and succ > heap.text:
            self.ctx = self.longest = succ
        else:
            self._update()
            if self.stamp == 0:
                self.stamp = 1
                self.mask = [0] * 256
        return symbol

    def _binary(self, rc, symbol):
        heap = self.heap
        mem = heap.mem
        ctx = self.ctx
        r = ctx + 2
        self.hi_flag = HIGH_FLAG[mem[self.found]]
        suffix = self._suffix(ctx)
        freq = mem[r + 1]
        row = self.bin[freq - 1]
        col = (self.prev_success + BIN_COLUMN[self._count(suffix) - 1] + self.hi_flag +
               2 * HIGH_FLAG[mem[r]] + (0x20 if self.run < 0 else 0))
        p = row[col]
        if mem[r] == symbol:
            rc.encode_binary(0, p)
            self.found = r
            if freq < 128:
                mem[r + 1] = freq + 1
            row[col] = (p + 128 - ((p + 32) >> 7)) & 0xFFFF
            self.prev_success = 1
            self.run += 1
        else:
            rc.encode_binary(p, BIN_SCALE)
            p = (p - ((p + 32) >> 7)) & 0xFFFF
            row[col] = p
            self.init_esc = ESCAPE_ESTIMATES[p >> 10]
            self.masked = 1
            self.mask[mem[r]] = self.stamp
            self.prev_success = 0
            self.found = 0

    def _first(self, rc, symbol):
        mem = self.heap.mem
        ctx = self.ctx
        scale = self._total(ctx)
        records = self._records(ctx)
        low = 0
        for i, r in enumerate(records):
            freq = mem[r + 1]
            if mem[r] != symbol:
                low += freq
                continue
            rc.encode(low, low + freq, scale)
            if i == 0:
                self.prev_success = 1 if 2 * freq > scale else 0
                self.run += self.prev_success
                self.found = r
                mem[r + 1] = freq + 4
                self._set_total(ctx, scale + 4)
                if freq + 4 > MAX_FREQ:
                    self._rescale(ctx)
                return
            if self.found == 0:
                raise PpmdError('the decoder cannot take a later symbol here')
            self.prev_success = 0
            mem[r + 1] = freq + 4
            self._set_total(ctx, scale + 4)
            self.found = r
            if freq + 4 > mem[r - 6 + 1]:
                self._swap(r, r - 6)
                self.found = r - 6
                if mem[self.found + 1] > MAX_FREQ:
                    self._rescale(ctx)
            return
        if self.found == 0:
            raise PpmdError('the decoder cannot escape here')
        rc.encode(low, scale, scale)
        self.hi_flag = HIGH_FLAG[mem[self.found]]
        self.prev_success = 0
        self.masked = len(records)
        for r in records:
            self.mask[mem[r]] = self.stamp
        self.found = 0

    def _after_escape(self, rc, symbol):
        mem = self.heap.mem
        ctx = self.ctx
        n = self._count(ctx)
        diff = n - self.masked
        if diff <= 0:
            raise PpmdError('a suffix with fewer symbols than were excluded')
        if n == 256:
            see = self.see_fixed
            scale = 1
        else:
            suffix = self._suffix(ctx)
            col = ((1 if diff < self._count(suffix) - n else 0) +
                   (2 if self._total(ctx) < 11 * n else 0) +
                   (4 if self.masked > diff else 0) + self.hi_flag)
            see = self.see[SEE_ROW[diff - 1]][col]
            m = see[0] >> see[1]
            see[0] = (see[0] - m) & 0xFFFF
            scale = m if m else 1
        candidates = []
        for r in self._records(ctx):
            if self.mask[mem[r]] != self.stamp:
                candidates.append(r)
                if len(candidates) == diff:
                    break
        high = sum(mem[r + 1] for r in candidates)
        scale += high
        low = 0
        for r in candidates:
            if mem[r] == symbol:
                rc.encode(low, low + mem[r + 1], scale)
                if see[1] < 7:
                    see[2] -= 1
                    if see[2] == 0:
                        see[0] = (see[0] * 2) & 0xFFFF
                        see[2] = 3 << see[1]
                        see[1] += 1
                self.found = r
                mem[r + 1] += 4
                self._set_total(ctx, self._total(ctx) + 4)
                if mem[r + 1] > MAX_FREQ:
                    self._rescale(ctx)
                self.stamp = (self.stamp + 1) & 0xFF
                self.run = self.init_run
                return
            low += mem[r + 1]
        rc.encode(high, scale, scale)
        for r in candidates:
            self.mask[mem[r]] = self.stamp
        see[0] = (see[0] + scale) & 0xFFFF
        self.masked = n

    # -- learning --
    def _rescale(self, ctx):
        mem = self.heap.mem
        n = self._count(ctx)
        stats = self._stats(ctx)
        r = self.found
        while r != stats:
            self._swap(r, r - 6)
            r -= 6
        total = (self._total(ctx) + 4) & 0xFFFF
        mem[stats + 1] += 4
        esc = total - mem[stats + 1]
        adder = 1 if self.order_fall != 0 else 0
        mem[stats + 1] = (mem[stats + 1] + adder) >> 1
        total = mem[stats + 1]
        for i in range(1, n):
            r = stats + 6 * i
            esc -= mem[r + 1]
            mem[r + 1] = (mem[r + 1] + adder) >> 1
            total += mem[r + 1]
            if mem[r + 1] > mem[r - 6 + 1]:
                record = bytes(mem[r:r + 6])
                j = i
                while j > 0 and record[1] > mem[stats + 6 * (j - 1) + 1]:
                    j -= 1
                mem[stats + 6 * (j + 1):stats + 6 * (i + 1)] = mem[stats + 6 * j:stats + 6 * i]
                mem[stats + 6 * j:stats + 6 * j + 6] = record
        esc &= MASK32
        old_units = (n + 1) >> 1
        if mem[stats + 6 * (n - 1) + 1] == 0:
            zeros = 0
            while zeros < n and mem[stats + 6 * (n - 1 - zeros) + 1] == 0:
                zeros += 1
            esc = (esc + zeros) & MASK32
            left = n - zeros
            self.heap.put16(ctx, left)
            if left == 1:
                record = bytearray(mem[stats:stats + 6])
                while True:
                    record[1] -= record[1] >> 1
                    esc >>= 1
                    if esc <= 1:
                        break
                self.heap.give_back(stats, UNITS_CLASS[old_units - 1])
                mem[ctx + 2:ctx + 8] = record
                self.found = ctx + 2
                return
        self._set_total(ctx, total + esc - (esc >> 1))
        new_units = (self._count(ctx) + 1) >> 1
        if new_units != old_units:
            self.heap.put32(ctx + 4, self.heap.shrink(stats, old_units, new_units))
        self.found = self._stats(ctx)

    def _find(self, ctx, symbol):
        for r in self._records(ctx):
            if self.heap.mem[r] == symbol:
                return r
        raise PpmdError(f'symbol {symbol} missing from a suffix')

    def _successors(self, skip, p1):
        heap = self.heap
        mem = heap.mem
        pc = self.ctx
        up = self._succ(self.found)
        symbol = mem[self.found]
        chain = []
        if not skip:
            chain.append(self.found)
        if skip or self._suffix(pc):
            first = True
            while True:
                if first and p1:
                    p = p1
                    pc = self._suffix(pc)
                else:
                    pc = self._suffix(pc)
                    p = pc + 2 if self._count(pc) == 1 else self._find(pc, symbol)
                first = False
                if self._succ(p) != up:
                    pc = self._succ(p)
                    break
                if len(chain) == MAX_ORDER:
                    raise PpmdError('a successor path longer than the maximum order')
                chain.append(p)
                if not self._suffix(pc):
                    break
        if not chain:
            return pc
        if not self._is_context(pc):
            raise PpmdError('a successor path that ends outside the contexts')
        new_symbol = mem[up]
        new_succ = up + 1
        if self._count(pc) != 1:
            r = self._find(pc, new_symbol)
            cf = mem[r + 1] - 1
            s0 = (self._total(pc) - self._count(pc) - cf) & MASK32
            if 2 * cf <= s0:
                freq = 1 + (1 if 5 * cf > s0 else 0)
            elif s0 == 0:
                raise PpmdError('a suffix whose other symbols leave no weight')
            else:
                freq = 1 + (2 * cf + 3 * s0 - 1) // (2 * s0)
        else:
            freq = mem[pc + 3]
        for p in reversed(chain):
            ctx = heap.context_unit()
            if not ctx:
                return 0
            heap.put16(ctx, 1)
            mem[ctx + 2] = new_symbol
            mem[ctx + 3] = freq & 0xFF
            heap.put32(ctx + 4, new_succ)
            heap.put32(ctx + 8, pc)
            self._set_succ(p, ctx)
            pc = ctx
        return pc

    def _update(self):
        heap = self.heap
        mem = heap.mem
        fs_symbol, fs_freq = mem[self.found], mem[self.found + 1]
        fs_succ = self._succ(self.found)
        mc = self.ctx
        p = 0
        if fs_freq < 31:
            pc = self._suffix(mc)
            if pc:
                if self._count(pc) != 1:
                    p = self._find(pc, fs_symbol)
                    if p != self._stats(pc) and mem[p + 1] >= mem[p - 6 + 1]:
                        self._swap(p, p - 6)
                        p -= 6
                    if mem[p + 1] < 115:
                        mem[p + 1] += 2
                        self._set_total(pc, self._total(pc) + 2)
                else:
                    p = pc + 2
                    if mem[p + 1] < 32:
                        mem[p + 1] += 1
        if self.order_fall == 0:
            s = self._successors(True, p)
            self._set_succ(self.found, s)
            self.ctx = self.longest = s
            if not s:
                self._restart_now()
            return
        mem[heap.text] = fs_symbol
        heap.text += 1
        succ = heap.text
        if heap.text >= heap.text_limit:
            self._restart_now()
            return
        if fs_succ:
            if fs_succ <= heap.text:
                fs_succ = self._successors(False, p)
                if not fs_succ:
                    self._restart_now()
                    return
            self.order_fall -= 1
            if self.order_fall == 0:
                succ = fs_succ
                if self.longest != self.ctx:
                    heap.text -= 1
        else:
            self._set_succ(self.found, succ)
            fs_succ = self.ctx
        ns = self._count(mc)
        s0 = (self._total(mc) - ns - (fs_freq - 1)) & MASK32
        pc = self.longest
        while pc != mc:
            k = self._count(pc)
            if k >= 256:
                raise PpmdError('a context with 256 symbols escaped')
            if k != 1:
                if k % 2 == 0:
                    stats = heap.grow(self._stats(pc), k // 2)
                    if not stats:
                        self._restart_now()
                        return
                    heap.put32(pc + 4, stats)
                t = self._total(pc)
                t += (1 if 2 * k < ns else 0) + (2 if (4 * k <= ns and t <= 8 * k) else 0)
                self._set_total(pc, t)
            else:
                stats = heap.units(1)
                if not stats:
                    self._restart_now()
                    return
                mem[stats:stats + 6] = mem[pc + 2:pc + 8]
                heap.put32(pc + 4, stats)
                f = mem[stats + 1]
                f = 2 * f if f < 30 else 120
                mem[stats + 1] = f
                self._set_total(pc, f + self.init_esc + (1 if ns > 3 else 0))
            total = self._total(pc)
            cf = 2 * fs_freq * (total + 6)
            sf = (s0 + total) & MASK32
            if cf < 6 * sf:
                cf = 1 + (1 if cf > sf else 0) + (1 if cf >= 4 * sf else 0)
                self._set_total(pc, total + 3)
            else:
                cf = 4 + (1 if cf >= 9 * sf else 0) + (1 if cf >= 12 * sf else 0) + \
                    (1 if cf >= 15 * sf else 0)
                self._set_total(pc, total + cf)
            r = self._stats(pc) + 6 * k
            mem[r] = fs_symbol
            mem[r + 1] = cf
            heap.put32(r + 2, succ)
            heap.put16(pc, k + 1)
            pc = self._suffix(pc)
        self.ctx = self.longest = fs_succ

    def _restart_now(self):
        self._restart()
        self.stamp = 0


# ---------------------------------------------------------------------------------------------
# Blocks and escape codes

class PpmdWriter:
    """PPMd blocks of one decoder's life: the model goes on across blocks and entries until a
    block asks for a new one. Bytes decoded go to the history of the LZ encoder given, which
    places each block in the entry's packed data."""

    def __init__(self, lz):
        self.lz = lz
        self.model = None
        self.rc = None
        self.block = None
        self.decoded = 0  # bytes the model has coded (literals and code bytes)

    @property
    def escape(self):
        return self.lz.escape_byte

    @property
    def restarts(self):
        return self.model.restarts if self.model else 0

    def begin_block(self, order=None, memory_mb=None, escape=None, raw_flags=None):
        """A PPMd block header. With order (and memory_mb, 1 to 256) a new model; without, the
        model goes on. escape sets a new escape byte. raw_flags writes the flags byte as given
        (the caller supplies whatever bytes should follow through header_extra)."""
        if self.block is not None:
            raise PpmdError('a PPMd block is open')
        self.lz.open_ppmd_block()
        header = bytearray()
        flags = FLAG_PPMD
        if order is not None:
            flags |= FLAG_NEW_MODEL | order_bits(order)
        elif self.model is None:
            raise PpmdError('no model to go on with')
        if escape is not None:
            flags |= FLAG_NEW_ESCAPE
        header.append(flags if raw_flags is None else raw_flags)
        if order is not None:
            mb = 16 if memory_mb is None else memory_mb
            if not 1 <= mb <= 256:
                raise PpmdError(f'{mb} MB')
            header.append(mb - 1)
        if escape is not None:
            header.append(escape)
            self.lz.escape_byte = escape
        if order is not None:
            self.model = PpmdModel(order, mb)
        self.rc = RangeEncoder()
        self.block = header

    def put(self, byte):
        """One byte through the model, as it stands (no escape handling)."""
        if self.block is None:
            raise PpmdError('no PPMd block is open')
        self.model.encode(self.rc, byte)
        self.decoded += 1

    def literal(self, byte, code=1):
        """A literal; the escape byte goes as the escape byte and a code that is none of the
        defined ones (1 unless given)."""
        self.put(byte)
        if byte == self.escape:
            if code in (CODE_NEW_TABLES, CODE_END_OF_DATA, CODE_FILTER, CODE_LONG_MATCH, CODE_BYTE_RUN):
                raise PpmdError(f'code {code} is not a literal escape')
            self.put(code)
        self.lz.history.append(byte)

    def text(self, data):
        for byte in data:
            self.literal(byte)

    def long_match(self, length, distance):
        """length 32 to 287 bytes from distance 2 to 0x1000001 back."""
        if not 32 <= length <= 287 or not 2 <= distance <= 0xFFFFFF + 2:
            raise PpmdError(f'long match {length} at {distance}')
        d = distance - 2
        for byte in (self.escape, CODE_LONG_MATCH, d >> 16, (d >> 8) & 255, d & 255, length - 32):
            self.put(byte)
        self.lz.copy_history(length, distance)

    def byte_run(self, length):
        """The last byte 4 to 259 more times."""
        if not 4 <= length <= 259:
            raise PpmdError(f'byte run {length}')
        for byte in (self.escape, CODE_BYTE_RUN, length - 4):
            self.put(byte)
        self.lz.copy_history(length, 1)

    def filter_definition(self, definition):
        """A filter definition (its flags byte first) sent through the model."""
        for byte in (self.escape, CODE_FILTER) + tuple(definition):
            self.put(byte)

    def compress(self, data, runs=True):
        """Bulk data: literals, with byte runs for repeats of five or more when runs is set."""
        data = bytes(data)
        i = 0
        while i < len(data):
            byte = data[i]
            if runs and self.lz.history and self.lz.history[-1] == byte:
                n = 1
                while n < 259 and i + n < len(data) and data[i + n] == byte:
                    n += 1
                if n >= 5:
                    self.byte_run(n)
                    i += n
                    continue
            self.literal(byte)
            i += 1

    def end_block(self):
        """Code 0: the block ends; the next table block (LZ or PPMd) follows."""
        self._close(CODE_NEW_TABLES, last=False)

    def end_entry(self):
        """Code 2: the end of the entry's data."""
        self._close(CODE_END_OF_DATA, last=True)

    def cut(self):
        """Ends the block without a code (the data just stops)."""
        data = bytes(self.block) + self.rc.finish()
        self.block = None
        self.lz.add_ppmd_block(data, last=True)

    def _close(self, code, last):
        self.put(self.escape)
        self.put(code)
        data = bytes(self.block) + self.rc.finish()
        self.block = None
        self.lz.add_ppmd_block(data, last=last)


def encode(data, order=6, memory_mb=16, escape=None, runs=True):
    """One non-solid entry of data as a single PPMd block: its packed bytes."""
    from .lz29 import Lz29Encoder
    lz = Lz29Encoder()
    pp = PpmdWriter(lz)
    lz.begin_entry(lz_tables=False)
    pp.begin_block(order=order, memory_mb=memory_mb, escape=escape)
    pp.compress(data, runs=runs)
    pp.end_entry()
    packed = lz.end_entry()
    assert lz.entry_output == bytes(data)
    return packed
