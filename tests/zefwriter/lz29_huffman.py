"""Length-limited canonical Huffman codes and an MSB-first bit writer."""


def limited_code_lengths(freqs, max_length=15):
    """Optimal code lengths of at most max_length bits (package-merge).

    Symbols of frequency 0 get length 0. A single used symbol gets length 1: the decoder needs
    at least one bit per symbol, and code 0 of length 1 decodes to it.
    """
    used = [(f, s) for s, f in enumerate(freqs) if f > 0]
    lengths = [0] * len(freqs)
    if not used:
        return lengths
    if len(used) == 1:
        lengths[used[0][1]] = 1
        return lengths
    if len(used) > (1 << max_length):
        raise ValueError('too many symbols for the length limit')
    used.sort()
    leaves = [(f, [s]) for f, s in used]
    current = leaves
    for _ in range(max_length - 1):
        packages = [(current[i][0] + current[i + 1][0], current[i][1] + current[i + 1][1])
                    for i in range(0, len(current) - 1, 2)]
        current = _merge(leaves, packages)
    for _, symbols in current[:2 * len(used) - 2]:
        for s in symbols:
            lengths[s] += 1
    return lengths


def _merge(a, b):
    # Leaves before packages of equal weight keep the longest codes as short as possible.
    out, i, j = [], 0, 0
    while i < len(a) and j < len(b):
        if a[i][0] <= b[j][0]:
            out.append(a[i])
            i += 1
        else:
            out.append(b[j])
            j += 1
    out.extend(a[i:])
    out.extend(b[j:])
    return out


def canonical_codes(lengths):
    """Code values (MSB first) for the lengths: shorter codes first, then by symbol value."""
    codes = [0] * len(lengths)
    code, previous = 0, 0
    for length, symbol in sorted((l, s) for s, l in enumerate(lengths) if l):
        code <<= length - previous
        codes[symbol] = code
        code += 1
        previous = length
    return codes


def kraft_sum(lengths, max_length=15):
    """Sum of 2^(max - length) over used symbols; 2^max for a complete code."""
    return sum(1 << (max_length - l) for l in lengths if l)


class BitWriter:
    """Collects bits most significant first, as the decoder's bit reader takes them."""

    def __init__(self):
        self._out = bytearray()
        self._acc = 0
        self._count = 0

    def write(self, value, bits):
        if bits == 0:
            return
        if value >> bits:
            raise ValueError(f'value {value} does not fit in {bits} bits')
        self._acc = (self._acc << bits) | value
        self._count += bits
        while self._count >= 8:
            self._count -= 8
            self._out.append((self._acc >> self._count) & 0xFF)
        self._acc &= (1 << self._count) - 1

    def align(self):
        if self._count:
            self.write(0, 8 - self._count)

    @property
    def bit_count(self):
        return len(self._out) * 8 + self._count

    def getvalue(self):
        """The bytes written so far, the last one padded with zero bits."""
        tail = bytes([(self._acc << (8 - self._count)) & 0xFF]) if self._count else b''
        return bytes(self._out) + tail
