"""Test-side writer of Zef archives and self-extractors (independent of the product's code)."""
from . import blocks
from .archive import Archive, pad16, to_dos_time
from .blocks import SIGNATURE, ExtendedTime, crc32, dos_time, header_check
from .sfx import assemble, junk, text_key, translation_block
from .volumes import volume_names, write_set
from .wide_names import encode as encode_wide_name, encode_simple as encode_wide_name_simple

__all__ = ['Archive', 'ExtendedTime', 'SIGNATURE', 'assemble', 'blocks', 'crc32', 'dos_time',
           'encode_wide_name', 'encode_wide_name_simple', 'header_check', 'junk', 'pad16',
           'text_key', 'translation_block', 'to_dos_time', 'volume_names', 'write_set']
