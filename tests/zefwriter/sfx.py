"""Self-extractor assembly: the module's bytes, an optional translation block, the archive."""
import random

from .blocks import SIGNATURE, crc32

MARKER = b'***messages**'
_ESCAPES = {'\\': '\\\\', '\n': '\\n', '\r': '\\r', '\t': '\\t'}


def text_key(text, kind='s', context=''):
    """The key of a text: CRC-32 of kind, context and text, as eight lowercase hex digits."""
    raw = (kind + context).encode('cp1252') + _ansi(text)
    return '%08x' % crc32(raw)


def _ansi(text):
    return text if isinstance(text, bytes) else text.encode('cp1252')


def _escape(value):
    return ''.join(_ESCAPES.get(ch, ch) for ch in value)


def translation_block(translations=(), lines=(), encoding='cp1252'):
    """A translation block.

    translations: {text: value} for string-table texts, or {(kind, context, text): value};
    lines: further lines written as they are (to test malformed ones); encoding: the ANSI code
    page the translations are written in (the keys come from the program's own texts). The block
    ends with a NUL so that the archive after it never reads as part of its text.
    """
    if isinstance(translations, dict):
        translations = translations.items()
    out = [MARKER.decode('ascii')]
    for source, value in translations:
        key = text_key(source) if isinstance(source, str) else text_key(source[2], *source[:2])
        out.append('%s="%s"' % (key, _escape(value)))
    out += list(lines)
    return '\r\n'.join(out).encode(encoding) + b'\r\n\0'


def junk(length, seed=1):
    """Filler bytes for ahead of an archive that hold no signature and no translation marker."""
    rng = random.Random(seed)
    data = bytearray(rng.randbytes(length))
    for pattern in (SIGNATURE[:6], MARKER):
        at = data.find(pattern)
        while at >= 0:
            data[at] ^= 0xFF
            at = data.find(pattern)
    return bytes(data)


def assemble(module, archive, translation=None):
    """A self-extractor: module bytes, then the translation block when given, then the archive.

    module and translation may be bytes or paths; translation may also be a {text: value} dict.
    """
    if not isinstance(module, (bytes, bytearray)):
        with open(module, 'rb') as f:
            module = f.read()
    if isinstance(translation, dict):
        translation = translation_block(translation)
    return bytes(module) + (translation or b'') + archive
