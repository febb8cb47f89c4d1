"""Filter programs and filter definitions as version-29 data carries them.

- number_bits: the variable-length Number of the byte code and of definitions, in any form.
- Assembler: a tiny assembler for byte-code programs (every opcode and operand form), with
  labels for jump targets and optional static data.
- forge_standard: a program of the length and CRC-32 of one of the seven standard filters. Only
  length and CRC identify them, so any bytes with a valid check byte will do: four bytes are solved
  for the CRC, and the random rest is drawn again until the check byte holds.
- Definition: the fields of one filter definition; .encode() gives the flags byte and the body,
  definition_bytes() the whole definition as bytes (flags, length, body).

    asm = Assembler(static=b'table')
    asm.label('loop')
    asm.emit('xor', mem(reg(1)), imm(0x55), byte=True)
    asm.emit('inc', reg(1))
    asm.emit('cmp', reg(1), reg(4))
    asm.emit('jb', label('loop'))
    asm.emit('ret')
    code = asm.assemble()
"""

import random
import zlib

from .lz29_huffman import BitWriter

OPCODES = ['mov', 'cmp', 'add', 'sub', 'jz', 'jnz', 'inc', 'dec', 'jmp', 'xor', 'and', 'or',
           'test', 'js', 'jns', 'jb', 'jbe', 'ja', 'jae', 'push', 'pop', 'call', 'ret', 'not',
           'shl', 'shr', 'sar', 'neg', 'pusha', 'popa', 'pushf', 'popf', 'movzx', 'movsx',
           'xchg', 'mul', 'div', 'adc', 'sbb', 'nop']
OPCODE = {name: i for i, name in enumerate(OPCODES)}

# Operand count of each opcode, and whether it takes the byte-mode bit.
_TWO = {'mov', 'cmp', 'add', 'sub', 'xor', 'and', 'or', 'test', 'shl', 'shr', 'sar', 'movzx',
        'movsx', 'xchg', 'mul', 'div', 'adc', 'sbb'}
_ONE = {'jz', 'jnz', 'inc', 'dec', 'jmp', 'js', 'jns', 'jb', 'jbe', 'ja', 'jae', 'push', 'pop',
        'call', 'not', 'neg'}
_NO_BYTE_FORM = {'movzx', 'movsx', 'jz', 'jnz', 'jmp', 'js', 'jns', 'jb', 'jbe', 'ja', 'jae',
                 'push', 'pop', 'call', 'ret', 'pusha', 'popa', 'pushf', 'popf', 'nop'}
JUMPS = {'jz', 'jnz', 'jmp', 'js', 'jns', 'jb', 'jbe', 'ja', 'jae', 'call'}


def operand_count(name):
    return 2 if name in _TWO else 1 if name in _ONE else 0


def has_byte_form(name):
    return name not in _NO_BYTE_FORM


# ---------------------------------------------------------------------------------------------
# Numbers

NUMBER_FORMS = ('nibble', 'byte', 'negative', 'short', 'long')


def number_form(value):
    """The shortest form that holds a 32-bit value."""
    if value < 16:
        return 'nibble'
    if value < 256:
        return 'byte'
    if value >= 0xFFFFFF00:
        return 'negative'
    if value < 0x10000:
        return 'short'
    return 'long'


def number_bits(writer, value, form=None):
    """Writes a Number: 00 xxxx, 01 xxxxxxxx (16..255), 01 0000 yyyyyyyy (0xFFFFFF00 | y),
    10 + 16 bits, 11 + 32 bits."""
    value &= 0xFFFFFFFF
    form = form or number_form(value)
    if form == 'nibble' and value < 16:
        writer.write(0, 2)
        writer.write(value, 4)
    elif form == 'byte' and 16 <= value < 256:
        writer.write(1, 2)
        writer.write(value, 8)
    elif form == 'negative' and value >= 0xFFFFFF00:
        writer.write(1, 2)
        writer.write(0, 4)
        writer.write(value & 0xFF, 8)
    elif form == 'short' and value < 0x10000:
        writer.write(2, 2)
        writer.write(value, 16)
    elif form == 'long':
        writer.write(3, 2)
        writer.write(value >> 16, 16)
        writer.write(value & 0xFFFF, 16)
    else:
        raise ValueError(f'{value:#x} has no {form} form')


# ---------------------------------------------------------------------------------------------
# Operands

class Operand:
    def __init__(self, kind, register=None, value=0, form=None):
        self.kind = kind          # 'reg', 'imm', 'mem', 'label'
        self.register = register
        self.value = value        # immediate, displacement, or label name
        self.form = form          # Number form of the immediate or displacement

    def __repr__(self):
        return f'Operand({self.kind}, {self.register}, {self.value})'


def reg(n):
    if not 0 <= n <= 7:
        raise ValueError(f'no register r{n}')
    return Operand('reg', register=n)


def imm(value, form=None):
    return Operand('imm', value=value & 0xFFFFFFFF, form=form)


def mem(register=None, base=0, form=None):
    """[Rn], [Rn + base] or [base]; a register operand or a register number."""
    if isinstance(register, Operand):
        register = register.register
    return Operand('mem', register=register, value=base & 0xFFFFFFFF, form=form)


def label(name, encoding='absolute'):
    """A jump target by label; encoding 'absolute' (index + 256) or 'relative' (the short
    relative ranges where the distance allows)."""
    return Operand('label', value=name, form=encoding)


def _write_operand(writer, operand, byte_mode):
    if operand.kind == 'reg':
        writer.write(1, 1)
        writer.write(operand.register, 3)
    elif operand.kind == 'imm':
        writer.write(0, 2)
        if byte_mode:
            writer.write(operand.value & 0xFF, 8)
        else:
            number_bits(writer, operand.value, operand.form)
    elif operand.register is None:
        writer.write(0b0111, 4)
        number_bits(writer, operand.value, operand.form)
    elif operand.value == 0 and operand.form is None:
        writer.write(0b010, 3)
        writer.write(operand.register, 3)
    else:
        writer.write(0b0110, 4)
        writer.write(operand.register, 3)
        number_bits(writer, operand.value, operand.form)


def jump_value(target, index, encoding='absolute'):
    """The stored immediate of a jump at command index to command target."""
    if encoding == 'absolute':
        return target + 256
    delta = target - index
    if 0 <= delta <= 7:
        return delta
    if -8 <= delta <= -1:
        return delta + 16
    if 8 <= delta <= 127:
        return delta + 8
    if -128 <= delta <= -9:
        return delta + 264
    if -256 <= delta < 0:
        return delta & 0xFFFFFFFF  # a negative Number, target i + v
    return target + 256


class Assembler:
    """Builds byte code: commands in order, labels naming command indices, static data."""

    def __init__(self, static=None, static_count=None):
        self.static = static
        # The stored count may differ from the bytes given (the parser stops at the code's end).
        self.static_count = static_count
        self.commands = []
        self.labels = {}

    def label(self, name):
        self.labels[name] = len(self.commands)

    def emit(self, name, *operands, byte=False):
        if name not in OPCODE:
            raise ValueError(f'no opcode {name}')
        if len(operands) != operand_count(name):
            raise ValueError(f'{name} takes {operand_count(name)} operands')
        if byte and not has_byte_form(name):
            raise ValueError(f'{name} has no byte form')
        self.commands.append((name, operands, byte))

    def body_bits(self):
        """The bits after the check byte."""
        writer = BitWriter()
        if self.static is None:
            writer.write(0, 1)
        else:
            writer.write(1, 1)
            count = len(self.static) if self.static_count is None else self.static_count
            number_bits(writer, count - 1)
            for b in self.static:
                writer.write(b, 8)
        for index, (name, operands, byte) in enumerate(self.commands):
            op = OPCODE[name]
            if op < 8:
                writer.write(op, 4)
            else:
                writer.write(op + 24, 6)
            if has_byte_form(name):
                writer.write(1 if byte else 0, 1)
            for operand in operands:
                if operand.kind == 'label':
                    value = jump_value(self.labels[operand.value], index, operand.form)
                    operand = imm(value)
                _write_operand(writer, operand, byte)
        return writer.getvalue()

    def assemble(self):
        """The byte code: check byte, then the bits. Padding bits in the last byte read as
        zeros, which the parser may take as one more harmless command (mov of 0 to 0)."""
        body = self.body_bits()
        return bytes([xor_all(body)]) + body


def xor_all(data):
    check = 0
    for b in data:
        check ^= b
    return check


def with_check_byte(body):
    return bytes([xor_all(body)]) + bytes(body)


# ---------------------------------------------------------------------------------------------
# Standard programs

STANDARD = {
    'x86_call': (53, 0xAD576887),
    'x86_call_jump': (57, 0x3CD7E57E),
    'ia64': (120, 0x3769893F),
    'delta': (29, 0x0E06077D),
    'rgb24': (149, 0x1C2C5DC8),
    'audio': (216, 0xBC85E701),
    'text': (40, 0x46B9C560),
}

_POLY = 0xEDB88320


def _crc_register(data, register=0xFFFFFFFF):
    """The uncomplemented CRC-32 register after data."""
    return zlib.crc32(data, register ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def _unshift32(register):
    """Undoes 32 steps of the register over zero bits."""
    for _ in range(32):
        if register & 0x80000000:
            register = ((register ^ _POLY) << 1 | 1) & 0xFFFFFFFF
        else:
            register = (register << 1) & 0xFFFFFFFF
    return register


def forge_crc(prefix, crc):
    """Four bytes that, after prefix, give the standard CRC-32 crc over the whole."""
    state = _crc_register(prefix)
    word = _unshift32(crc ^ 0xFFFFFFFF) ^ state
    return word.to_bytes(4, 'little')


def forge_program(length, crc, seed=0):
    """Bytes of this length with a valid check byte and this CRC-32."""
    if length < 6:
        raise ValueError('too short to forge')
    rng = random.Random(seed)
    while True:
        prefix = bytes(rng.getrandbits(8) for _ in range(length - 4))
        code = prefix + forge_crc(prefix, crc)
        if code[0] == xor_all(code[1:]):
            assert zlib.crc32(code) == crc
            return code


_forged = {}


def forge_standard(name, seed=0):
    """The forged byte code of a standard filter by name (see STANDARD)."""
    key = (name, seed)
    if key not in _forged:
        length, crc = STANDARD[name]
        _forged[key] = forge_program(length, crc, seed)
    return _forged[key]


# ---------------------------------------------------------------------------------------------
# Definitions

FLAG_USER_DATA = 0x08
FLAG_REGISTERS = 0x10
FLAG_LENGTH = 0x20
FLAG_START_258 = 0x40
FLAG_NUMBER = 0x80


class Definition:
    """One filter definition.

    number: None uses the last filter (no number stored); 0 drops every filter and defines a
        new filter 0; n >= 1 names filter n - 1 (n - 1 equal to the count of filters defined
        makes a new one).
    start: block start relative to the position of the definition in the output (plus 258 when
        start_plus_258, which then stores start - 258).
    length: the block length, or None to reuse the filter's last one.
    registers: {index 0..6: value} initial registers.
    code: the byte code, for a new filter only.
    user_data: bytes for the global area after its header.
    forms: optional Number forms by field name ('number', 'start', 'length', 'code_size',
        'user_size', or 'r0'..'r6').
    """

    def __init__(self, number=None, start=0, length=None, registers=None, code=None,
                 user_data=None, start_plus_258=False, forms=None):
        self.number = number
        self.start = start
        self.length = length
        self.registers = registers or {}
        self.code = code
        self.user_data = user_data
        self.start_plus_258 = start_plus_258
        self.forms = forms or {}

    def encode(self):
        """(flags without the length code, body bytes)."""
        flags = 0
        w = BitWriter()
        form = self.forms.get
        if self.number is not None:
            flags |= FLAG_NUMBER
            number_bits(w, self.number, form('number'))
        start = self.start
        if self.start_plus_258:
            flags |= FLAG_START_258
            start -= 258
            if start < 0:
                raise ValueError('a start below 258 has no plus-258 form')
        number_bits(w, start, form('start'))
        if self.length is not None:
            flags |= FLAG_LENGTH
            number_bits(w, self.length, form('length'))
        if self.registers:
            flags |= FLAG_REGISTERS
            mask = 0
            for i in self.registers:
                if not 0 <= i <= 6:
                    raise ValueError(f'register {i} cannot be set')
                mask |= 1 << i
            # Bit 0 of the mask is the last of its seven bits.
            w.write(mask, 7)
            for i in range(7):
                if i in self.registers:
                    number_bits(w, self.registers[i], form(f'r{i}'))
        if self.code is not None:
            number_bits(w, len(self.code), form('code_size'))
            for b in self.code:
                w.write(b, 8)
        if self.user_data is not None:
            flags |= FLAG_USER_DATA
            number_bits(w, len(self.user_data), form('user_size'))
            for b in self.user_data:
                w.write(b, 8)
        return flags, w.getvalue()


def length_fields(flags, length, form=None):
    """The flags byte with its length code and the length bytes that follow it: form 'short'
    (1..6, in the flags), 'byte' (7..262) or 'word' (0..65535); None picks the shortest."""
    if form is None:
        form = 'short' if 1 <= length <= 6 else 'byte' if 7 <= length <= 262 else 'word'
    if form == 'short' and 1 <= length <= 6:
        return bytes([flags | (length - 1)])
    if form == 'byte' and 7 <= length <= 262:
        return bytes([flags | 6, length - 7])
    if form == 'word' and 0 <= length <= 0xFFFF:
        return bytes([flags | 7, length >> 8, length & 0xFF])
    raise ValueError(f'length {length} has no {form} form')


def definition_bytes(definition, length_form=None, body=None, length=None):
    """The whole definition as bytes: flags and length fields, then the body. body and length
    replace what the definition gives (for damaged definitions)."""
    flags, encoded = definition.encode()
    body = encoded if body is None else body
    length = len(body) if length is None else length
    return length_fields(flags, length, length_form) + bytes(body)
