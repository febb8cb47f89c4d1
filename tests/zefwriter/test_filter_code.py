"""The writer's filter programs and definitions bit by bit, the forged standard programs, and the
forward transforms against the worked examples of the format's filters."""
import zlib

import pytest

from zefwriter import filter_code as fc
from zefwriter import filter_transforms as ft
from zefwriter.lz29_huffman import BitWriter


def bits_of(write):
    writer = BitWriter()
    write(writer)
    count = writer.bit_count
    value = int.from_bytes(writer.getvalue(), 'big') >> (len(writer.getvalue()) * 8 - count)
    return format(value, f'0{count}b') if count else ''


@pytest.mark.parametrize('value, form, bits', [
    (15, None, '001111'),
    (16, None, '0100010000'),
    (0xFFFFFFFF, None, '01000011111111'),
    (0xFFFFFF00, None, '01000000000000'),
    (0, 'short', '10' + '0' * 16),
    (0x1234, None, '10' + format(0x1234, '016b')),
    (0x12345, None, '11' + format(0x1, '016b') + format(0x2345, '016b')),
    (5, 'long', '11' + '0' * 29 + '101'),
])
def test_numbers(value, form, bits):
    assert bits_of(lambda w: fc.number_bits(w, value, form)) == bits


def test_a_number_cannot_take_a_form_that_does_not_hold_it():
    with pytest.raises(ValueError):
        fc.number_bits(BitWriter(), 300, 'byte')
    with pytest.raises(ValueError):
        fc.number_bits(BitWriter(), 5, 'byte')


@pytest.mark.parametrize('commands, bits', [
    # static flag, then per command: opcode field, byte-mode bit (where it exists), operands
    ([('mov', (fc.reg(1), fc.imm(5)), False)], '0' + '0000' + '0' + '1001' + '00' + '000101'),
    ([('add', (fc.mem(3), fc.imm(0x80)), True)], '0' + '0010' + '1' + '010011' + '00' + '10000000'),
    ([('sub', (fc.mem(2, 0x10), fc.mem(None, 7)), False)],
     '0' + '0011' + '0' + '0110' + '010' + '0100010000' + '0111' + '000111'),
    ([('jmp', (fc.imm(300),), False)], '0' + '100000' + '00' + '10' + format(300, '016b')),
    ([('ret', (), False)], '0' + '101110'),
    ([('nop', (), False), ('dec', (fc.reg(7),), True)], '0' + '111111' + '0111' + '1' + '1111'),
])
def test_assembled_bits(commands, bits):
    asm = fc.Assembler()
    for name, operands, byte in commands:
        asm.emit(name, *operands, byte=byte)
    code = asm.assemble()
    body = code[1:]
    assert code[0] == fc.xor_all(body)
    expected = bits + '0' * (-len(bits) % 8)
    assert format(int.from_bytes(body, 'big'), f'0{len(body) * 8}b') == expected


def test_static_data_and_labels():
    asm = fc.Assembler(static=b'\xAB\xCD')
    asm.label('top')
    asm.emit('inc', fc.reg(0))
    asm.emit('jnz', fc.label('top'))
    asm.emit('jmp', fc.label('top', 'relative'))
    # Static data: count - 1, then the bytes. The jnz stores label index 0 in its absolute form
    # (256, a 16-bit Number); the relative jmp at index 2 stores -2 as 14.
    bits = ('1' + '000001' + '10101011' + '11001101' +
            '0110' + '0' + '1000' +
            '0101' + '00' + '10' + format(256, '016b') +
            '100000' + '00' + '001110')
    body = asm.body_bits()
    assert format(int.from_bytes(body, 'big'), f'0{len(body) * 8}b') == bits + '0' * (-len(bits) % 8)


@pytest.mark.parametrize('name', sorted(fc.STANDARD))
def test_forged_standard_programs(name):
    length, crc = fc.STANDARD[name]
    for seed in (0, 1):
        code = fc.forge_standard(name, seed)
        assert len(code) == length
        assert zlib.crc32(code) == crc
        assert code[0] == fc.xor_all(code[1:])
    assert fc.forge_standard(name, 0) != fc.forge_standard(name, 1)


@pytest.mark.parametrize('definition, flags, bits', [
    (fc.Definition(start=3), 0x00, '000011'),
    (fc.Definition(number=1, start=0, length=100, code=b'\x00'),
     0xA0, '000001' + '000000' + '0101100100' + '000001' + '00000000'),
    (fc.Definition(start=260, start_plus_258=True, registers={6: 1, 0: 2}),
     0x50, '000010' + '1000001' + '000010' + '000001'),
    (fc.Definition(start=0, user_data=b'\x7F'), 0x08, '000000' + '000001' + '01111111'),
])
def test_definitions(definition, flags, bits):
    got_flags, body = definition.encode()
    assert got_flags == flags
    assert format(int.from_bytes(body, 'big'), f'0{len(body) * 8}b') == bits + '0' * (-len(bits) % 8)


@pytest.mark.parametrize('length, form, head', [
    (1, None, [0x00]),
    (6, None, [0x05]),
    (7, None, [0x06, 0]),
    (262, None, [0x06, 255]),
    (263, None, [0x07, 1, 7]),
    (3, 'word', [0x07, 0, 3]),
    (0x8001, None, [0x07, 0x80, 1]),
])
def test_length_fields(length, form, head):
    assert list(fc.length_fields(0x80, length, form)) == [0x80 | head[0]] + head[1:]


# The worked examples of the filters, read backwards: the forward transform of each filter's
# output is its input.
@pytest.mark.parametrize('forward, output, stored', [
    (lambda b: ft.x86_forward(b, 0), b'\xE8\xFF\xFF\xFF\xFF', b'\xE8\x00\x00\x00\x00'),
    (lambda b: ft.x86_forward(b, 0), b'\xE8\xFF\xFF\xFF\x00', b'\xE8\xFF\xFF\xFF\xFF'),
    (lambda b: ft.x86_forward(b, 0), b'\xE8\x00\x00\x00\x01', b'\xE8\x00\x00\x00\x01'),
    (lambda b: ft.x86_forward(b, 0x100), b'\xE8\x0F\xFF\xFF\xFF', b'\xE8\x10\x00\x00\x00'),
    (lambda b: ft.x86_forward(b, 0, False), b'\xE9\xFF\xFF\xFF\xFF', b'\xE9\xFF\xFF\xFF\xFF'),
    (lambda b: ft.x86_forward(b, 0, True), b'\xE9\xFF\xFF\xFF\xFF', b'\xE9\x00\x00\x00\x00'),
    (lambda b: ft.delta_forward(b, 1), b'\xFF\xFE\xFD', b'\x01\x01\x01'),
    (lambda b: ft.delta_forward(b, 2), b'\xFF\xFD\xFD\xF9', b'\x01\x02\x03\x04'),
    (lambda b: ft.audio_forward(b, 1), bytes([251, 248]), bytes([5, 3])),
    (lambda b: ft.text_escape(b, {0x41}), b'\x29\x02\x41', b'\x29\x02\x02\x02\x61'),
    (lambda b: ft.rgb24_forward(b, 6), bytes([10, 0, 0, 50, 0, 0, 20, 0, 0, 45, 0, 0]),
     bytes([246, 216, 30, 5, 0, 0, 0, 0, 0, 0, 0, 0])),
    (lambda b: ft.rgb24_forward(b, 6, 3), bytes([10, 1, 0, 51, 1, 1, 21, 1, 1, 46, 1, 1]),
     bytes([246, 216, 30, 5, 255, 0, 0, 0, 0, 0, 0, 0])),
])
def test_forward_transforms_of_the_worked_examples(forward, output, stored):
    assert forward(output) == stored


def test_x86_forward_leaves_the_last_four_bytes_and_short_blocks():
    assert ft.x86_forward(b'\x00\x00\x00\xE8\x01\x02\x03', 0) == b'\x00\x00\x00\xE8\x01\x02\x03'
    assert ft.x86_forward(b'\xE8\x01\x02\x03', 0) == b'\xE8\x01\x02\x03'


def test_ia64_forward_adds_the_bundle_index():
    bundle = bytearray(16 * 3 + 5)
    for b in range(3):
        bundle[16 * b] = 0x10                        # slot 2 only
        ft._set_bits(bundle, 16 * b * 8 + 87 + 37, 4, 5)
        ft._set_bits(bundle, 16 * b * 8 + 87 + 13, 20, 0xFFFFF)
    out = ft.ia64_forward(bytes(bundle), 0x20)
    # 53 bytes: bundles at 0 and 16 are converted (pos < size - 21), the third is not.
    assert [ft._get_bits(out, 16 * b * 8 + 87 + 13, 20) for b in range(3)] == [1, 2, 0xFFFFF]
