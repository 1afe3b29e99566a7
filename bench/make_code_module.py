#!/usr/bin/env python3
"""Writes 16-bit OMF modules of code as a DOS C compiler writes it, for timing
vesko-list -d against objconv: functions of moves, arithmetic, calls of
externals (self-relative fix-ups), DGROUP data (offset fix-ups), short
branches, x87 instructions for the floating-point emulator (FWAIT and the
ESC opcode under a fix-up of FIDRQQ, FIERQQ or FIWRQQ), switches through a
jump table in the code segment, and text in the code after a jump over it.

    make_code_module.py --seed N --size BYTES [--segments N] OUT.OBJ

Each code segment holds about BYTES / N bytes (at most 60K); beside them
one data segment of 4K in DGROUP.
"""

import argparse
import random
import struct

from make_diff_pair import counted, record

RECORD_DATA = 1024  # a fix-up's place in its record has 10 bits
SEGMENT_LIMIT = 60_000
DATA_SIZE = 4096
EXTERNALS = 48
EMULATOR = ["FIDRQQ", "FIERQQ", "FIWRQQ"]
WORDS = ["press", "any", "key", "to", "go", "on", "error", "file", "not", "found", "out", "of",
         "memory", "disk", "full", "Esc", "quit", "retry", "value", "too", "large"]



def index(number):
    return bytes([number]) if number < 0x80 else bytes([0x80 | number >> 8, number & 0xFF])


class Code:
    """One code segment as pieces: (bytes, fix-ups) where a fix-up is
    (place in the piece, kind, what) and what the code ends up as."""

    def __init__(self):
        self.pieces = []
        self.size = 0

    def put(self, code, fixups=()):
        self.pieces.append((bytes(code), list(fixups)))
        self.size += len(code)


def body_instruction(rng, code, data_used):
    pick = rng.random()
    if pick < 0.15:
        code.put(b"\x8B\x46" + bytes([256 - rng.randrange(2, 40, 2)]))
    elif pick < 0.25:
        code.put(b"\x89\x46" + bytes([256 - rng.randrange(2, 40, 2)]))
    elif pick < 0.35:
        code.put(b"\xB8" + struct.pack("<H", rng.randrange(0x10000)))
    elif pick < 0.45:
        at = rng.randrange(0, DATA_SIZE, 2)
        data_used.add(at)
        code.put(b"\xA1" + struct.pack("<H", at), [(1, "data", None)])
    elif pick < 0.55:
        code.put(b"\xE8\x00\x00", [(1, "call", rng.randrange(EXTERNALS))])
    elif pick < 0.75:
        # An x87 instruction for the emulator: FWAIT, then the ESC opcode.
        at = rng.randrange(0, DATA_SIZE - 8, 8)
        esc, modrm = rng.choice([(0xDD, 0x06), (0xDC, 0x0E), (0xDD, 0x1E), (0xDC, 0x06), (0xD9, 0x06)])
        if rng.random() < 0.2:
            code.put(bytes([0x9B, 0xD9, 0xC0 + rng.randrange(8)]), [(0, "emulator", 0)])
        else:
            code.put(bytes([0x9B, esc, modrm]) + struct.pack("<H", at), [(0, "emulator", 0), (3, "data", None)])
        if rng.random() < 0.3:
            code.put(b"\x90\x9B", [(0, "emulator", 2)])
    else:
        code.put(rng.choice([b"\x50", b"\x59", b"\x01\xD8", b"\x46", b"\x8B\xC3", b"\x83\xC4\x02",
                             b"\x3D\x10\x00", b"\x31\xC0", b"\xD1\xE3"]))


def function(rng, code, data_used):
    start = code.size
    code.put(b"\x55\x89\xE5\x83\xEC" + bytes([rng.randrange(2, 40, 2)]))
    for _ in range(rng.randrange(8, 40)):
        pick = rng.random()
        if pick < 0.06:
            # A switch: its jump table between the jump and its cases.
            cases = rng.randrange(3, 8)
            code.put(b"\x83\xFB" + bytes([cases]))
            code.put(b"\x73" + bytes([2 + 2 + 5 + 2 * cases + cases * 5 - 2]))
            code.put(b"\xD1\xE3")
            table = code.size + 5
            code.put(b"\x2E\xFF\xA7" + struct.pack("<H", table), [(3, "code", None)])
            first_case = table + 2 * cases
            for k in range(cases):
                code.put(struct.pack("<H", first_case + 5 * k), [(0, "code", None)])
            for k in range(cases):
                code.put(b"\xB8" + struct.pack("<H", k) + b"\xEB" + bytes([5 * (cases - k - 1)]))
        elif pick < 0.10:
            # Text in the code, jumped over.
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 7))).encode() + b"\r\n$"
            code.put(b"\xEB" + bytes([len(text)]))
            code.put(text)
        elif pick < 0.18:
            # A short branch over the next instruction.
            mark = len(code.pieces)
            body_instruction(rng, code, data_used)
            skipped = code.pieces.pop(mark)
            code.size -= len(skipped[0])
            code.put(bytes([0x74 + rng.randrange(4), len(skipped[0])]))
            code.pieces.append(skipped)
            code.size += len(skipped[0])
        else:
            body_instruction(rng, code, data_used)
    code.put(b"\x89\xEC\x5D\xC3")
    return start


def module(rng, size, segments):
    names = ["", "DGROUP", "DATA", "CODE", "_DATA"] + [f"SEG{n}_TEXT" for n in range(segments)]
    code_segments = []
    data_used = set()
    for _ in range(segments):
        code = Code()
        publics = []
        while code.size < min(size // segments, SEGMENT_LIMIT):
            publics.append(function(rng, code, data_used))
        code_segments.append((code, publics))
    out = record(0x80, counted("bench.c"))
    out += record(0x96, b"".join(counted(n) for n in names))
    out += record(0x98, bytes([0x48]) + struct.pack("<H", DATA_SIZE) + index(5) + index(3) + index(1))
    for n, (code, _) in enumerate(code_segments):
        out += record(0x98, bytes([0x28]) + struct.pack("<H", code.size) + index(6 + n) + index(4) + index(1))
    out += record(0x9A, index(2) + b"\xFF" + index(1))
    externals = [f"_ext{n}" for n in range(EXTERNALS)] + EMULATOR
    out += record(0x8C, b"".join(counted(n) + b"\x00" for n in externals))
    for n, (code, publics) in enumerate(code_segments):
        body = index(0) + index(2 + n)
        for k, at in enumerate(publics):
            item = counted(f"_f{n}_{k}") + struct.pack("<H", at) + b"\x00"
            if len(body) + len(item) > 1000:
                out += record(0x90, body)
                body = index(0) + index(2 + n)
            body += item
        out += record(0x90, body)
    data = bytearray(rng.randrange(256) for _ in range(DATA_SIZE))
    for at in range(0, DATA_SIZE, RECORD_DATA):
        out += record(0xA0, index(1) + struct.pack("<H", at) + bytes(data[at:at + RECORD_DATA]))
    for n, (code, _) in enumerate(code_segments):
        out += ledata(code, 2 + n)
    return out + record(0x8A, b"\x00")


def fixup(place, kind, what, segment):
    """A FIXUPP subrecord: the location, then the fix data and datums."""
    if kind == "call":  # self-relative offset of an external, frame the target
        return bytes([0x84 | place >> 8, place & 0xFF, 0x56]) + index(1 + what)
    if kind == "emulator":  # offset of an absolute external, frame the target
        return bytes([0xC4 | place >> 8, place & 0xFF, 0x56]) + index(1 + EXTERNALS + what)
    if kind == "data":  # offset in _DATA, frame DGROUP; the field holds the displacement
        return bytes([0xC4 | place >> 8, place & 0xFF, 0x14]) + index(1) + index(1)
    return bytes([0xC4 | place >> 8, place & 0xFF, 0x54]) + index(segment)  # code: frame the target


def ledata(code, segment):
    out = b""
    at = 0
    pieces = code.pieces
    k = 0
    while k < len(pieces):
        data, fixups = b"", b""
        while k < len(pieces) and len(data) + len(pieces[k][0]) <= RECORD_DATA:
            piece, places = pieces[k]
            for place, kind, what in places:
                fixups += fixup(len(data) + place, kind, what, segment)
            data += piece
            k += 1
        out += record(0xA0, index(segment) + struct.pack("<H", at) + data)
        if fixups:
            out += record(0x9C, fixups)
        at += len(data)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", type=int, default=50_000)
    parser.add_argument("--segments", type=int, default=1)
    parser.add_argument("out")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "wb") as f:
        f.write(module(rng, args.size, args.segments))


if __name__ == "__main__":
    main()
