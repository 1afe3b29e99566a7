#!/usr/bin/env python3
"""Writes the O files of vesko-lib's benchmark: 600 O modules with 5,000
publics in all, spread over four O files (the converter's symbol table
holds some 1,800 names a file). O module n defines functions F<n>_1, ...,
calls the first function of the O module before it and reads the common
NCOM, so that the members hold publics, externals and communals.

    bench/make_lib_inputs.py FOLDER

Prints the files' names, one a line, in the order they go into the library.
"""

import os
import struct
import sys

FILES = 4
MODULES = 600
PUBLICS = 5000

IT_END, IT_NAME, IT_RESERVE, IT_DEFINE, IT_SEG_PROG = 0x00, 0x01, 0x02, 0x03, 0x05
IT_FIX_OFFSET, IT_FIX_RELATIVE = 0x06, 0x07


def name_item(text, label):
    return bytes([IT_NAME]) + text.encode() + b"\0" + struct.pack("<H", label)


def code(data):
    return bytes([0x80 + len(data)]) + bytes(data)


def o_module(number, publics):
    out = bytearray([IT_SEG_PROG])
    for n in range(1, publics + 1):
        out += name_item(f"F{number}_{n}", n)
        out += bytes([IT_DEFINE]) + struct.pack("<HH", n, 0)
        out += code([0x55, 0x8B, 0xEC, 0x5D, 0xC3])
    call, common = publics + 1, publics + 2
    if number % (MODULES // FILES) != 1:
        out += name_item(f"F{number - 1}_1", call)
        out += code([0xE8, 0, 0]) + bytes([IT_FIX_RELATIVE]) + struct.pack("<H", call)
    out += name_item("NCOM", common) + bytes([IT_RESERVE]) + struct.pack("<HH", common, 2)
    out += code([0xA1, 0, 0]) + bytes([IT_FIX_OFFSET]) + struct.pack("<H", common)
    out += code([0xC3]) + bytes([IT_END])
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    per_file = MODULES // FILES
    extra = PUBLICS - 8 * MODULES  # modules that get a ninth public
    for f in range(FILES):
        data = bytearray()
        for number in range(1 + f * per_file, 1 + (f + 1) * per_file):
            data += o_module(number, 9 if number % (MODULES // extra) == 0 else 8)
        path = os.path.join(folder, f"LIB{f + 1}.O")
        with open(path, "wb") as out:
            out.write(data)
        print(path)


if __name__ == "__main__":
    main()
