#!/usr/bin/python3
"""Makes seeds for the fuzz target tests/fuzz/dwarf_sections.cpp from the
debugging sections of 32-bit big-endian ELF objects, with the relocations
of those sections applied (symbol value plus addend).

    dwarf_fuzz_seeds.py OUTPUT_FOLDER OBJECT...
"""
import os
import struct
import sys

ORDER = [".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_str_offsets",
         ".debug_addr", ".debug_rnglists", ".debug_line_str", ".debug_ranges"]


def sections_of(path):
    data = bytearray(open(path, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 2:
        return None
    shoff, = struct.unpack_from(">I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from(">HHH", data, 0x2e)
    heads = [struct.unpack_from(">10I", data, shoff + i * shentsize) for i in range(shnum)]
    strings = heads[shstrndx][4]
    names = [data[strings + h[0]:data.index(0, strings + h[0])].decode() for h in heads]
    for h in heads:
        if h[1] != 4 or heads[h[7]][2] & 2:
            continue
        place, symbols = heads[h[7]], heads[h[6]][4]
        for k in range(h[5] // 12):
            r_offset, r_info, r_addend = struct.unpack_from(">IIi", data, h[4] + 12 * k)
            value, = struct.unpack_from(">I", data, symbols + 16 * (r_info >> 8) + 4)
            if r_info & 0xff == 1:
                struct.pack_into(">I", data, place[4] + r_offset, (value + r_addend) & 0xffffffff)
    return {n: bytes(data[h[4]:h[4] + h[5]]) for n, h in zip(names, heads) if h[1] != 8}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        found = sections_of(path)
        if not found or ".debug_info" not in found:
            continue
        parts = [found.get(name, b"") for name in ORDER]
        seed = b"".join(struct.pack(">I", len(p)) for p in parts) + b"".join(parts)
        open(os.path.join(out, os.path.basename(path) + ".seed"), "wb").write(seed)


if __name__ == "__main__":
    main()
