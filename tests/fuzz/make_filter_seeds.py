"""Writes the seed inputs of the filter_machine and lz29_filters fuzz targets with the test-side
writer: programs of every kind with ordinary and hostile registers, and small entries that carry
filter definitions in every form. Run from the repository root:

    /usr/bin/python3 tests/fuzz/make_filter_seeds.py
"""
import pathlib
import random
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

from zefwriter import filter_code as fc  # noqa: E402
from zefwriter import filter_transforms as ft  # noqa: E402
from zefwriter.lz29 import Lz29Encoder  # noqa: E402

sys.path.insert(0, str(HERE.parent / 'e2e'))
import test_filter_extraction as e2e  # noqa: E402


def machine_input(registers, mode, code=b''):
    regs = [registers.get(i, 0) for i in range(7)]
    return struct.pack('<7I', *regs) + bytes([mode]) + code


def xor_loop():
    a = fc.Assembler()
    a.emit('mov', fc.reg(1), fc.imm(0))
    a.label('top')
    a.emit('cmp', fc.reg(1), fc.reg(4))
    a.emit('jae', fc.label('end', 'relative'))
    a.emit('xor', fc.mem(1), fc.reg(0), byte=True)
    a.emit('inc', fc.reg(1))
    a.emit('jmp', fc.label('top', 'relative'))
    a.label('end')
    a.emit('mov', fc.mem(None, 0x3C030), fc.imm(0x40))
    a.emit('ret')
    return a.assemble()


def machine_seeds():
    seeds = {
        'self_checking': machine_input({3: 0x3C000, 4: 200}, 0, e2e.self_checking_program()),
        'xor_loop_keeps_global_data': machine_input({0: 0x5A, 4: 100}, 0, xor_loop()),
        'budget': machine_input({4: 10}, 0, e2e.looping_program()),
        'all_static': machine_input({4: 10}, 0, e2e.all_static_program()),
        'wrong_check_byte': machine_input({4: 10}, 0, b'\x01' + xor_loop()[1:]),
        'one_zero_byte': machine_input({}, 0, b'\x00'),
    }
    ordinary = {1: {4: 300, 6: 0x1000}, 2: {4: 300, 6: 7}, 3: {4: 400, 6: 0x230},
                4: {0: 12 * 3 + 3, 1: 0, 4: 360}, 5: {0: 2, 4: 500}, 6: {0: 3, 4: 300}, 7: {4: 300}}
    hostile = {1: {4: 0x3BFFF, 6: 0xFFFFFFFF}, 3: {4: 0xFFFFFFFF}, 4: {0: 0, 1: 0x80000000, 4: 0x1DFFF},
               5: {0: 0xFFFFFFFF, 4: 0x1DFFF}, 6: {0: 0x7FFFFFFF, 4: 0x80000000},
               7: {4: 0x1DFFF}}
    rng = random.Random(3)
    for kind, regs in ordinary.items():
        seeds['standard%d' % kind] = machine_input(regs, kind, rng.randbytes(600))
    for kind, regs in hostile.items():
        seeds['standard%d_hostile' % kind] = machine_input(regs, kind, rng.randbytes(200))
    return seeds


def entry(build, setup=0):
    enc = Lz29Encoder()
    enc.begin_entry()
    build(enc)
    return bytes([setup]) + enc.end_entry()


def entry_seeds():
    rng = random.Random(4)
    seeds = {}
    for name, params in [('x86_call_jump', {}), ('ia64', {}), ('delta', {'channels': 3}),
                         ('rgb24', {'row_bytes': 30}), ('audio', {'channels': 2}), ('text', {})]:
        data = e2e.x86_code()[:3000] if name.startswith('x86') else rng.randbytes(1500)
        seeds[name] = entry(lambda enc, d=data, n=name, p=params:
                            ft.add_filtered(enc, d, n, number=1, block_size=700, **p), setup=1)

    def forms(enc):
        enc.compress(rng.randbytes(100))
        enc.filter(fc.Definition(number=1, start=300, start_plus_258=True, length=50,
                                 registers={0: 0xFFFFFFF0, 6: 5}, code=xor_loop(), user_data=b'u' * 300,
                                 forms={'number': 'long', 'length': 'short'}), length_form='word')
        enc.compress(rng.randbytes(200))
        enc.filter(fc.Definition(start=0, user_data=bytes(12)), length_form='byte')
        enc.compress(rng.randbytes(100))
        enc.filter(fc.Definition(number=0, start=10, length=20, code=e2e.self_checking_program(),
                                 user_data=b'USER'))
        enc.compress(rng.randbytes(100))
    seeds['definition_forms'] = entry(forms, setup=2)

    def chained(enc):
        enc.filter(fc.Definition(number=1, start=0, length=40, code=fc.forge_standard('text')))
        enc.filter(fc.Definition(number=2, start=0, length=38, registers={0: 1},
                                 code=fc.forge_standard('delta')))
        enc.compress(b'\x02\x02' + rng.randbytes(38))
    seeds['chained'] = entry(chained, setup=3)

    def waiting(enc):
        enc.compress(rng.randbytes(50))
        enc.filter(fc.Definition(number=1, start=100, length=64, code=xor_loop(), registers={0: 9}))
        enc.filter(fc.Definition(start=0x3FFFF0, length=32))
        enc.compress(rng.randbytes(80))
    seeds['waiting_runs'] = entry(waiting, setup=4)

    def budget(enc):
        enc.filter(fc.Definition(number=1, start=0, length=10, code=e2e.looping_program()))
        enc.compress(rng.randbytes(30))
        enc.filter(fc.Definition(start=0))
        enc.compress(rng.randbytes(30))
    seeds['budget'] = entry(budget)
    return seeds


def write(folder, seeds):
    folder.mkdir(exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == '__main__':
    write(HERE / 'filter_machine', machine_seeds())
    write(HERE / 'lz29_filters', entry_seeds())
