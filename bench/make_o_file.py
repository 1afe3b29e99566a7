#!/usr/bin/env python3
"""Writes a realistic O file for the benchmark, the same bytes for the same
seed and size on every machine.

Two kinds of input:

  program  a whole program's O modules, about 200 KB: every O module binds
           many names again, defines its own publics, refers to externals and
           commons, reserves local storage, and fills DATA, PROG and ESEG
           close to their 64K limits with fix-ups of every kind and pointer
           cells.
  debug    O modules compiled with debug information: their bytes are mostly
           names bound and skipped items. Each O module carries the same small
           share of contents, sized so that the contents of the largest input
           (--scale bytes) still fit the 64K limits; a smaller input of this
           kind therefore has the same composition, only fewer O modules.

Whatever the kind, the file obeys what the converter relies on: labels below
2000, local labels defined before a fix-up names them, fix-ups right behind
a data item of their segment that is long enough for the field, every name
defined at most once and always bound under the segment of its first
binding, a symbol table within its arena, and segment contents, cells,
local storage and commons within 64K.
"""

import argparse
import hashlib
import sys

# ---- item tags --------------------------------------------------------------
IT_END = 0x00
IT_NAME = 0x01
IT_RESERVE = 0x02
IT_DEFINE = 0x03
IT_SEG_DATA = 0x04
IT_SEG_PROG = 0x05
IT_FIX_OFFSET = 0x06
IT_FIX_RELATIVE = 0x07
IT_SKIP_BLOCK = 0x0B          # also 0x0C, 0x0D
IT_SKIP_STRING = 0x0E         # also 0x0F
IT_SKIP_WORD = 0x10
IT_SKIP_STRING_WORD = 0x12
IT_SEG_ESEG = 0x13
IT_LARGE_MODEL = 0x14
IT_FIX_POINTER = 0x15
IT_FIX_BASE = 0x16
IT_FIX_INDIRECT = 0x17
IT_BYTES = 0x80

SEG_DATA, SEG_PROG, SEG_UDATA, SEG_ESEG = 1, 2, 3, 4
SEG_ITEM = {SEG_DATA: IT_SEG_DATA, SEG_PROG: IT_SEG_PROG, SEG_ESEG: IT_SEG_ESEG}

LABEL_COUNT = 2000
SEGMENT_LIMIT = 0xFFFF
CELL_SIZE = 4
ARENA_CAPACITY = 32500
ENTRY_FIXED_BYTES = 12
MAX_BYTES_ITEM = 127

# Symbol kinds of the name pool: what the whole file does with a name.
PUBLIC, EXTERNAL, COMMON = "public", "external", "common"


class Rng:
    """A small xorshift generator, so that a seed gives the same file whatever
    the Python version."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 0x632BE59BD9B4E019) & (2**64 - 1) or 1

    def next64(self):
        x = self.state
        x ^= (x << 13) & (2**64 - 1)
        x ^= x >> 7
        x ^= (x << 17) & (2**64 - 1)
        self.state = x
        return x

    def below(self, n):
        return self.next64() % n if n > 0 else 0

    def between(self, low, high):  # both ends included
        return low + self.below(high - low + 1)

    def chance(self, p):
        return self.next64() < p * 2**64

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def weighted(self, pairs):
        total = sum(w for _, w in pairs)
        r = self.below(total)
        for value, weight in pairs:
            if r < weight:
                return value
            r -= weight
        return pairs[-1][0]

    def sample(self, seq, k):
        pool = list(seq)
        for i in range(min(k, len(pool))):
            j = i + self.below(len(pool) - i)
            pool[i], pool[j] = pool[j], pool[i]
        return pool[:k]

    def bytes(self, n):
        words = (n + 7) // 8
        return b"".join(self.next64().to_bytes(8, "little") for _ in range(words))[:n]


# ---- what an input of each kind is made of ---------------------------------
PROFILES = {
    # Per O module. Contents budgets are totals over the file for `program`
    # and per O module for `debug` (derived from --scale there).
    "program": dict(
        large_model=True, pool_names=1150, module_bytes=5000,
        names_bound=(45, 80), own_publics=None,
        data_total=52000, prog_total=62000, eseg_total=12000,
        cell_total=1800, local_reserve_total=30000,
        locals_per_kb=14, fixup_share={SEG_DATA: 0.3, SEG_PROG: 0.7, SEG_ESEG: 0.3},
        skip_share=0.0, skip_in_contents=0.02,
    ),
    "debug": dict(
        large_model=False, pool_names=1150, module_bytes=12300,
        names_bound=(150, 260), own_publics=None,
        data_total=52000, prog_total=60000, eseg_total=0,
        cell_total=2300, local_reserve_total=24000,
        locals_per_kb=14, fixup_share={SEG_DATA: 0.3, SEG_PROG: 0.7, SEG_ESEG: 0.3},
        skip_share=0.70, skip_in_contents=0.0,
    ),
}

SYLLABLES = ["get", "set", "put", "buf", "str", "mem", "cpy", "len", "tab", "init",
             "free", "node", "list", "hash", "key", "val", "io", "fd", "err", "msg",
             "scan", "tok", "sym", "lex", "parse", "emit", "out", "in", "rd", "wr",
             "sort", "cmp", "pos", "ptr", "cnt", "max", "min", "sum", "line", "col",
             "file", "open", "close", "seek", "flag", "mode", "dev", "irq", "vec", "blk"]


def make_names(rng, count):
    names, seen = [], set()
    while len(names) < count:
        parts = [rng.pick(SYLLABLES) for _ in range(rng.between(1, 3))]
        name = "_" + "_".join(parts) if rng.chance(0.3) else "_" + "".join(parts)
        if rng.chance(0.15):
            name += str(rng.below(100))
        name = name[:20]
        if name.upper() in seen:
            continue
        seen.add(name.upper())
        names.append(name)
    return names


class Pool:
    """Every public, external and common name of the whole file, with its
    segment and what becomes of it."""

    def __init__(self, rng, count, large):
        self.names = make_names(rng, count)
        self.kind, self.seg, self.size = {}, {}, {}
        for name in self.names:
            kind = rng.weighted([(PUBLIC, 80), (EXTERNAL, 13), (COMMON, 7)])
            if kind == COMMON:
                seg = SEG_ESEG if large and rng.chance(0.12) else SEG_DATA
            elif large:
                seg = rng.weighted([(SEG_PROG, 60), (SEG_DATA, 32), (SEG_ESEG, 8)])
            else:
                seg = rng.weighted([(SEG_PROG, 62), (SEG_DATA, 38)])
            self.kind[name], self.seg[name] = kind, seg
            if kind == COMMON:
                self.size[name] = rng.pick([2, 4, 8, 16, 32, 64, 128, 256])
        self.publics = [n for n in self.names if self.kind[n] == PUBLIC]
        self.commons = [n for n in self.names if self.kind[n] == COMMON]
        arena = sum(ENTRY_FIXED_BYTES + len(n) for n in self.names)
        assert arena < ARENA_CAPACITY - 500, "name pool exceeds the symbol arena"
        common_bytes = sum(self.size[n] * 2 for n in self.commons if self.seg[n] != SEG_ESEG)
        self.common_bytes = common_bytes  # upper bound: a common may be reserved twice its size


class FileState:
    """What the file has used so far of the limits that span O modules."""

    def __init__(self):
        self.offset = {SEG_DATA: 0, SEG_PROG: 0, SEG_ESEG: 0}
        self.udata = 0
        self.cells = 0
        self.name_cells = set()
        self.defined = set()


class ModuleWriter:
    def __init__(self, rng, pool, state, budgets, large, first):
        self.rng, self.pool, self.state, self.b = rng, pool, state, budgets
        self.large, self.first = large, first
        self.out = bytearray()
        self.next_label = 0
        self.name_label = {}
        self.locals = {SEG_DATA: [], SEG_PROG: [], SEG_ESEG: [], SEG_UDATA: []}
        self.local_cells = set()
        self.segment = None

    # -- items -----------------------------------------------------------
    def word(self, value):
        self.out += bytes((value & 0xFF, (value >> 8) & 0xFF))

    def select(self, seg):
        if self.segment != seg:
            self.out.append(SEG_ITEM[seg])
            self.segment = seg

    def new_label(self):
        label = self.next_label
        self.next_label += 1
        assert label < LABEL_COUNT
        return label

    def bind(self, name):
        self.select(self.pool.seg[name])
        label = self.new_label()
        spelled = name if not self.rng.chance(0.1) else name.swapcase()
        self.out.append(IT_NAME)
        self.out += spelled.encode("ascii") + b"\0"
        self.word(label)
        self.name_label[name] = label

    def define(self, label, displacement=0):
        self.out.append(IT_DEFINE)
        self.word(label)
        self.word(displacement)

    def reserve(self, label, size):
        self.out.append(IT_RESERVE)
        self.word(label)
        self.word(size)

    def data_item(self, content):
        self.out.append(IT_BYTES + len(content))
        self.out += content
        self.state.offset[self.segment] += len(content)

    def fixup(self, tag, label):
        self.out.append(tag)
        self.word(label)

    # -- skipped debug information ----------------------------------------
    def debug_text(self, low, high):
        raw = self.rng.bytes(self.rng.between(low, high))
        return bytes(0x20 + b % 95 for b in raw) + b"\0"

    def skip_item(self):
        kind = self.rng.weighted([("line", 40), ("local", 25), ("type", 20), ("file", 15)])
        if kind == "line":
            self.out.append(IT_SKIP_WORD)
            self.word(self.rng.between(1, 9999))
        elif kind == "local":
            self.out.append(IT_SKIP_STRING_WORD)
            self.out += self.debug_text(2, 14)
            self.word(self.rng.below(0x10000))
        elif kind == "type":
            self.out.append(IT_SKIP_BLOCK + self.rng.below(3))
            self.out += self.debug_text(3, 24)
            self.word(self.rng.below(0x10000))
            count = self.rng.weighted([(self.rng.between(0, 40), 5), (self.rng.between(41, 255), 3)])
            self.out.append(count)
            self.out += self.rng.bytes(count)
        else:
            self.out.append(IT_SKIP_STRING + self.rng.below(2))
            self.out += self.debug_text(6, 40)

    # -- fix-ups -----------------------------------------------------------
    def targets(self, for_relative):
        """Labels a fix-up may name here: local labels defined so far, and
        names bound in this O module."""
        seg = self.segment
        if for_relative:
            names = [l for n, l in self.name_label.items() if self.pool.seg[n] == seg and self.pool.kind[n] != COMMON]
            return self.locals[seg] + names
        names = list(self.name_label.values())
        return self.locals[SEG_DATA] + self.locals[SEG_PROG] + self.locals[SEG_ESEG] + self.locals[SEG_UDATA] + names

    def cell_allowed(self, label):
        name = next((n for n, l in self.name_label.items() if l == label), None)
        if name is not None:
            if name in self.state.name_cells:
                return True
        elif label in self.local_cells:
            return True
        return self.state.cells < self.b["cells"]

    def count_cell(self, label):
        name = next((n for n, l in self.name_label.items() if l == label), None)
        if name is not None:
            if name not in self.state.name_cells:
                self.state.name_cells.add(name)
                self.state.cells += 1
        elif label not in self.local_cells:
            self.local_cells.add(label)
            self.state.cells += 1

    def fixed_item(self, room):
        """A data item whose last bytes a fix-up patches, and the fix-up."""
        seg = self.segment
        weights = [(IT_FIX_OFFSET, 40), (IT_FIX_POINTER, 12), (IT_FIX_BASE, 10), (IT_FIX_INDIRECT, 8)]
        if seg == SEG_PROG:
            weights += [(IT_FIX_RELATIVE, 45)]
        tag = self.rng.weighted(weights)
        field = 4 if tag == IT_FIX_POINTER else 2
        prefix = self.rng.between(0, 4) if seg != SEG_DATA else self.rng.between(0, 2)
        if prefix + field > room:
            return 0
        choices = self.targets(tag == IT_FIX_RELATIVE)
        if not choices:
            return 0
        label = self.rng.pick(choices)
        if tag == IT_FIX_INDIRECT:
            if not self.cell_allowed(label):
                return 0
            self.count_cell(label)
        addend = bytes(field) if self.rng.chance(0.7) else self.rng.bytes(field)
        opcode = bytes(self.rng.pick([0xB8, 0xE8, 0x8B, 0xC7, 0x9A, 0xFF, 0xA1, 0x26]) for _ in range(prefix))
        self.data_item(opcode + addend)
        self.fixup(tag, label)
        return prefix + field

    # -- one segment's share of the O module -------------------------------
    def section(self, seg, budget, defines):
        if budget <= 0 and not defines:
            return
        self.select(seg)
        used = 0
        pending = list(defines)
        locals_wanted = max(1, budget * self.b["locals_per_kb"] // 1000) if budget else 0
        while used < budget or pending:
            left = budget - used
            if pending and (left <= 0 or self.rng.chance(0.15)):
                self.define(pending.pop())
                continue
            if left <= 0:
                break
            if locals_wanted and self.rng.chance(min(0.5, locals_wanted * 8 / max(budget, 1))):
                label = self.new_label()
                self.define(label, self.rng.pick([0, 0, 0, 2]) if seg == SEG_PROG else 0)
                self.locals[seg].append(label)
                locals_wanted -= 1
                continue
            if self.rng.chance(self.b["skip_in_contents"]):
                self.skip_item()
                continue
            if left >= 2 and self.rng.chance(self.b["fixup_share"][seg]):
                taken = self.fixed_item(left)
                if taken:
                    used += taken
                    continue
            count = min(left, self.rng.weighted([(self.rng.between(1, 8), 6), (self.rng.between(9, MAX_BYTES_ITEM), 2)]))
            self.data_item(self.rng.bytes(count))
            used += count

    # -- the whole O module ------------------------------------------------
    def write(self, publics, bound, skip_bytes):
        if self.first and self.large:
            self.out.append(IT_LARGE_MODEL)
        for seg in (SEG_DATA, SEG_PROG, SEG_ESEG):
            for name in bound:
                if self.pool.seg[name] == seg:
                    self.bind(name)
        # Commons and local storage before anything refers to them.
        for name in bound:
            if self.pool.kind[name] == COMMON and self.rng.chance(0.7):
                size = self.pool.size[name] // self.rng.pick([1, 1, 2])
                self.reserve(self.name_label[name], max(size, 1))
        for _ in range(self.b["local_reserves"]):
            size = self.rng.between(1, self.b["reserve_size"])
            if self.state.udata + size + self.pool.common_bytes > SEGMENT_LIMIT:
                break
            label = self.new_label()
            self.reserve(label, size)
            self.state.udata += size
            self.locals[SEG_UDATA].append(label)
        start = len(self.out)
        while len(self.out) - start < skip_bytes // 3:
            self.skip_item()
        by_seg = {s: [self.name_label[n] for n in publics if self.pool.seg[n] == s] for s in SEG_ITEM}
        self.section(SEG_DATA, self.b["data"], by_seg[SEG_DATA])
        self.section(SEG_PROG, self.b["prog"], by_seg[SEG_PROG])
        if self.large:
            self.section(SEG_ESEG, self.b["eseg"], by_seg[SEG_ESEG])
        start = len(self.out)
        while len(self.out) - start < skip_bytes * 2 // 3:
            self.skip_item()
        self.out.append(IT_END)
        return bytes(self.out)


def make_file(kind, size, seed, scale):
    p = PROFILES[kind]
    rng = Rng(seed)
    large = p["large_model"]
    pool = Pool(rng, p["pool_names"], large)
    modules = max(1, round(size / p["module_bytes"]))
    # Contents are spread over the O modules of the largest input this kind
    # is made for, so that a smaller one has the same composition.
    share_over = modules if kind == "program" else max(modules, round(scale / p["module_bytes"]))
    budgets = dict(
        data=p["data_total"] // share_over, prog=p["prog_total"] // share_over,
        eseg=p["eseg_total"] // share_over if large else 0,
        cells=p["cell_total"] * modules // share_over,
        locals_per_kb=p["locals_per_kb"], fixup_share=p["fixup_share"],
        skip_in_contents=p["skip_in_contents"],
        local_reserves=4, reserve_size=max(2, p["local_reserve_total"] // share_over // 2),
    )
    skip_bytes = int(p["module_bytes"] * p["skip_share"])
    # Every public is defined once, by one O module, spread evenly.
    definer = {}
    for i, name in enumerate(pool.publics):
        definer.setdefault(i * modules // len(pool.publics), []).append(name)
    state = FileState()
    out = bytearray()
    for m in range(modules):
        publics = definer.get(m, [])
        own = set(publics)
        others = [n for n in pool.names if n not in own]
        count = rng.between(*p["names_bound"]) - len(publics)
        bound = publics + rng.sample(others, max(0, count))
        writer = ModuleWriter(rng, pool, state, budgets, large, m == 0)
        out += writer.write(publics, bound, skip_bytes)
    for seg, used in state.offset.items():
        assert used <= SEGMENT_LIMIT, f"segment {seg} holds {used} bytes"
    assert state.offset[SEG_DATA] + CELL_SIZE * state.cells <= SEGMENT_LIMIT, "DATA with its cells exceeds 64K"
    assert state.udata + pool.common_bytes <= SEGMENT_LIMIT
    summary = dict(modules=modules, names=len(pool.names), cells=state.cells,
                   data=state.offset[SEG_DATA], prog=state.offset[SEG_PROG],
                   eseg=state.offset[SEG_ESEG], udata_local=state.udata)
    return bytes(out), summary


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kind", choices=sorted(PROFILES), required=True)
    ap.add_argument("--size", type=int, required=True, help="approximate size in bytes")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scale", type=int, default=20_000_000,
                    help="debug kind: size of the largest input whose contents must fit")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    data, summary = make_file(args.kind, args.size, args.seed, args.scale)
    with open(args.out, "wb") as f:
        f.write(data)
    digest = hashlib.sha256(data).hexdigest()[:16]
    facts = " ".join(f"{k}={v}" for k, v in summary.items())
    print(f"{args.out}: {len(data)} bytes sha256:{digest} {facts}", file=sys.stderr)


if __name__ == "__main__":
    main()
