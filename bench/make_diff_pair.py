#!/usr/bin/env python3
"""Writes two OMF modules for timing vesko-diff: OLD and NEW, each a code
segment and a data segment of about 64K, with the changes of a rebuild
scattered over them.

The code is functions of 16-bit instructions, each function a public:
moves of numbers and of DGROUP data (an offset fix-up), calls of externals
(a self-relative fix-up), pushes, pops, additions, a return. The data is
bytes with a pointer to a function every 64 bytes. NEW differs from OLD by
a changed number, an inserted and a removed instruction and a call of
another external every 2K of code or so, and a changed byte every 4K of
data; insertions and removals move the functions after them, and the
pointers to them follow.

    make_diff_pair.py --seed N [--code-size N --data-size N] OLD NEW

Smaller sizes make the units of a project for timing vesko-diff --report.
"""

import argparse
import random
import struct

CODE_LIMIT = 0xFF00
DATA_SIZE = 0xFFC0
EXTERNALS = 64
RECORD_DATA = 1024  # a fix-up's place in its record has 10 bits


def record(kind, body):
    data = bytes([kind]) + struct.pack("<H", len(body) + 1) + body
    return data + bytes([(-sum(data)) & 0xFF])


def counted(name):
    return bytes([len(name)]) + name.encode()


def instruction(rng):
    """An instruction as (bytes, fix-up) where a fix-up is (kind, place, datum)."""
    pick = rng.random()
    if pick < 0.25:
        return (b"\xB8" + struct.pack("<H", rng.randrange(0x10000)), None)
    if pick < 0.40:
        return (b"\xA1" + struct.pack("<H", rng.randrange(0, DATA_SIZE, 2)), ("data", 1, 0))
    if pick < 0.55:
        return (b"\xE8\x00\x00", ("call", 1, rng.randrange(EXTERNALS)))
    return (rng.choice([b"\x50", b"\x5B", b"\x01\xD8", b"\x46", b"\x8B\xC3", b"\x83\xC4\x02"]), None)


def program(rng):
    functions, size = [], 0
    while size < CODE_LIMIT - 600:
        body = [instruction(rng) for _ in range(rng.randrange(30, 120))] + [(b"\xC3", None)]
        functions.append(body)
        size += sum(len(code) for code, _ in body)
    data = bytearray(rng.randrange(256) for _ in range(DATA_SIZE))
    pointers = {at: rng.randrange(len(functions)) for at in range(0, DATA_SIZE, 64)}
    return functions, data, pointers


def rebuild(rng, functions, data):
    """NEW's functions and data: OLD's with scattered changes."""
    functions = [list(body) for body in functions]
    data = bytearray(data)
    for _ in range(len(functions) // 8):
        body = rng.choice(functions)
        at = rng.randrange(len(body) - 1)
        change = rng.randrange(4)
        code, fixup = body[at]
        if change == 0 and fixup is None:
            body[at] = (b"\xB8" + struct.pack("<H", rng.randrange(0x10000)), None)
        elif change == 1:
            body.insert(at, (b"\x90", None))
        elif change == 2 and len(body) > 2:
            del body[at]
        elif fixup is not None and fixup[0] == "call":
            body[at] = (code, ("call", 1, (fixup[2] + 1) % EXTERNALS))
    for at in range(100, DATA_SIZE, 4096):
        data[at] ^= 0x55
    return functions, data


def module(functions, data, pointers):
    code, fixups, starts = bytearray(), [], []
    for body in functions:
        starts.append(len(code))
        for text, fixup in body:
            if fixup:
                fixups.append((len(code) + fixup[1], fixup[0], fixup[2]))
            code += text
    assert len(code) <= 0xFFFF
    data = bytearray(data)
    for at, function in pointers.items():
        data[at:at + 2] = struct.pack("<H", starts[function])
    out = record(0x80, counted("bench"))
    out += record(0x96, b"".join(counted(n) for n in ["", "_TEXT", "CODE", "_DATA", "DATA", "DGROUP"]))
    out += record(0x98, bytes([0x28]) + struct.pack("<H", len(code)) + bytes([2, 3, 1]))
    out += record(0x98, bytes([0x48]) + struct.pack("<H", len(data)) + bytes([4, 5, 1]))
    out += record(0x9A, bytes([6, 0xFF, 2]))
    out += record(0x8C, b"".join(counted(f"ext{n}") + b"\x00" for n in range(EXTERNALS)))
    for first in range(0, len(starts), 64):
        out += record(0x90, bytes([0, 1]) + b"".join(
            counted(f"f{n:04}") + struct.pack("<H", starts[n]) + b"\x00"
            for n in range(first, min(first + 64, len(starts)))))
    out += data_records(1, code, fixups, starts)
    out += data_records(2, data, [(at, "pointer", 0) for at in pointers], None)
    return out + record(0x8A, b"\x00")


def fixup_bytes(place, kind, datum):
    if kind == "data":  # offset of _DATA in DGROUP
        return bytes([0xC4 | place >> 8, place & 0xFF, 0x14, 1, 2])
    if kind == "call":  # self-relative offset of an external, frame target
        return bytes([0x84 | place >> 8, place & 0xFF, 0x56, datum + 1])
    return bytes([0xC4 | place >> 8, place & 0xFF, 0x54, 1])  # offset of _TEXT, frame target


def data_records(segment, image, fixups, starts):
    """LEDATA records of at most RECORD_DATA bytes, each followed by its
    FIXUPP; code is cut between functions."""
    out = b""
    cuts = [c for c in (starts if starts else range(0, len(image), RECORD_DATA)) if c > 0]
    begin, last = 0, 0
    for cut in cuts + [len(image)]:
        if cut - begin > RECORD_DATA:
            out += data_record(segment, image, fixups, begin, last)
            begin = last
        last = cut
    return out + data_record(segment, image, fixups, begin, len(image))


def data_record(segment, image, fixups, begin, end):
    out = record(0xA0, bytes([segment]) + struct.pack("<H", begin) + bytes(image[begin:end]))
    subrecords = b"".join(fixup_bytes(place - begin, kind, datum)
                          for place, kind, datum in fixups if begin <= place < end)
    return out + (record(0x9C, subrecords) if subrecords else b"")


def main():
    global CODE_LIMIT, DATA_SIZE
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--code-size", type=int, default=CODE_LIMIT)
    ap.add_argument("--data-size", type=int, default=DATA_SIZE)
    ap.add_argument("old")
    ap.add_argument("new")
    args = ap.parse_args()
    CODE_LIMIT, DATA_SIZE = min(args.code_size, CODE_LIMIT), min(args.data_size, DATA_SIZE) // 64 * 64
    rng = random.Random(args.seed)
    functions, data, pointers = program(rng)
    with open(args.old, "wb") as f:
        f.write(module(functions, data, pointers))
    new_functions, new_data = rebuild(rng, functions, data)
    with open(args.new, "wb") as f:
        f.write(module(new_functions, new_data, pointers))


if __name__ == "__main__":
    main()
