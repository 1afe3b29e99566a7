#!/usr/bin/env python3
"""Writes an OMF library of the given modules, for the memory benchmark: a
header page, each member on a page of its own, the end record, and a
dictionary of one empty block (the lister reads members, not names).

    make_library.py --page 512 --copies 8 OUT.LIB MEMBER.OBJ...

Every member module is written --copies times, in the order given, so that
the library is many times larger than its largest member.
"""

import argparse

LIBHDR, LIBEND = 0xF0, 0xF1
DICTIONARY_BLOCK = 512


def pad(data, size):
    data += bytes(-len(data) % size)


def library(members, page):
    out = bytearray(page)
    for member in members:
        out += member
        pad(out, page)
    # The end record's padding takes the dictionary to a block boundary.
    end_at = len(out)
    length = -(end_at + 3) % DICTIONARY_BLOCK
    out += bytes([LIBEND, length & 0xFF, length >> 8]) + bytes(length)
    dictionary = len(out)
    out += bytes(DICTIONARY_BLOCK)
    header = bytearray([LIBHDR, (page - 3) & 0xFF, (page - 3) >> 8])
    header += dictionary.to_bytes(4, "little") + (1).to_bytes(2, "little") + bytes([0])
    header += bytes(page - len(header))
    header[-1] = -sum(header) & 0xFF
    out[:page] = header
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--page", type=int, default=512, help="page size, a power of two from 16")
    ap.add_argument("--copies", type=int, default=1, help="times each member is written")
    ap.add_argument("out")
    ap.add_argument("members", nargs="+")
    args = ap.parse_args()
    modules = []
    for name in args.members:
        with open(name, "rb") as f:
            modules.append(f.read())
    members = [m for _ in range(args.copies) for m in modules]
    with open(args.out, "wb") as f:
        f.write(library(members, args.page))


if __name__ == "__main__":
    main()
