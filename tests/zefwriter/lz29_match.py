"""Greedy hash-chain matcher producing version-29 tokens.

Tokens: an int is a literal byte; ('S', length, distance) a length-slot match (length with the
distance bonus); ('O', index, length) an old distance; ('R',) the last match again;
('H', distance) length 2 at a short distance. The matcher follows the old-distance list as the
decoder keeps it, so each token is valid where it stands.
"""

from .lz29_format import MAX_DISTANCE, MAX_LENGTH_VALUE, slot_match_length_range

MAX_OLD_LENGTH = MAX_LENGTH_VALUE + 2     # 257
MAX_SLOT_LENGTH = MAX_LENGTH_VALUE + 5    # 260, at the farthest distances
# Earlier data worth indexing for a solid continuation; older matches are rare in tests.
PREFILL = 1 << 20


def _common_length(buf, a, b, limit):
    """Bytes that agree from a and from b (a < b), at most limit; overlap is fine because the
    whole buffer is known."""
    length = 0
    step = 16
    while length < limit:
        k = min(step, limit - length)
        if buf[a + length:a + length + k] == buf[b + length:b + length + k]:
            length += k
            step *= 2
        else:
            while length < limit and buf[a + length] == buf[b + length]:
                length += 1
            break
    return length


def greedy_tokens(buf, start, old_distances, last_distance, last_length, max_chain=32):
    """Tokens for buf[start:], matching against all of buf before each position."""
    n = len(buf)
    head = {}
    head2 = {}
    prev = {}
    olds = list(old_distances)
    tokens = []

    def insert(p):
        if p + 3 <= n:
            key = buf[p:p + 3]
            old = head.get(key)
            if old is not None:
                prev[p] = old
            head[key] = p
        if p + 2 <= n:
            head2[buf[p:p + 2]] = p

    for p in range(max(0, start - PREFILL), start):
        insert(p)

    i = start
    while i < n:
        left = n - i
        # Old distances first: they cost no distance bits.
        rep_len, rep_index = 0, -1
        for k in range(4):
            d = olds[k]
            if d and d <= i:
                length = _common_length(buf, i - d, i, min(MAX_OLD_LENGTH, left))
                if length > rep_len:
                    rep_len, rep_index = length, k

        best_len, best_dist = 0, 0
        if left >= 3:
            cand = head.get(buf[i:i + 3])
            chain = max_chain
            limit = min(MAX_SLOT_LENGTH, left)
            while cand is not None and chain:
                d = i - cand
                if d > MAX_DISTANCE:
                    break
                if best_len < limit and buf[cand + best_len] == buf[i + best_len]:
                    length = _common_length(buf, cand, i, limit)
                    low, high = slot_match_length_range(d)
                    length = min(length, high)
                    if length >= low and length > best_len:
                        best_len, best_dist = length, d
                        if length >= limit:
                            break
                cand = prev.get(cand)
                chain -= 1

        if rep_len >= 2 and rep_len + 1 >= best_len:
            distance = olds[rep_index]
            if rep_len == last_length and distance == last_distance:
                tokens.append(('R',))
            else:
                tokens.append(('O', rep_index, rep_len))
                del olds[rep_index]
                olds.insert(0, distance)
                last_distance, last_length = distance, rep_len
            length = rep_len
        elif best_len:
            tokens.append(('S', best_len, best_dist))
            olds = [best_dist] + olds[:3]
            last_distance, last_length = best_dist, best_len
            length = best_len
        else:
            cand = head2.get(buf[i:i + 2]) if left >= 2 else None
            if cand is not None and i - cand <= 256:
                d = i - cand
                tokens.append(('H', d))
                olds = [d] + olds[:3]
                last_distance, last_length = d, 2
                length = 2
            else:
                tokens.append(buf[i])
                length = 1
        for p in range(i, i + length):
            insert(p)
        i += length
    return tokens
