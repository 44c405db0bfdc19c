#!/usr/bin/python3
"""Joins copies of 68k ELF objects into one relocatable object, as a
relocatable link would: sections of one name are laid end to end, symbols
and RELA relocations follow their sections, and the global names of copy K
get the suffix _K so that they stay distinct.  Debugging sections are left
out.  The benchmark uses it to make an object of megabytes of real code,
since LLVM 14's linker cannot link the 68k.

    elf_join_objects.py OUTPUT MIB OBJECT...

Makes as many copies of the objects as hold MIB mebibytes of .text.
"""
import struct
import sys

SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_RELA, SHT_NOBITS = 1, 2, 3, 4, 8
SHF_ALLOC = 2


def read_object(path):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from(">I", data, 32)
    shnum, shstrndx = struct.unpack_from(">HH", data, 48)
    sections = [struct.unpack_from(">10I", data, shoff + 40 * i) for i in range(shnum)]
    names = sections[shstrndx]

    def name(offset, table):
        start = table[4] + offset
        return data[start:data.index(b"\0", start)].decode()

    out = []
    for s in sections:
        out.append({"name": name(s[0], names), "type": s[1], "flags": s[2], "offset": s[4],
                    "size": s[5], "link": s[6], "info": s[7], "align": max(s[8], 1),
                    "data": data[s[4]:s[4] + s[5]] if s[1] != SHT_NOBITS else b""})
    symtab = next(i for i, s in enumerate(out) if s["type"] == SHT_SYMTAB)
    strings = sections[out[symtab]["link"]]
    symbols = []
    for k in range(out[symtab]["size"] // 16):
        st_name, value, size, info, other, shndx = struct.unpack_from(">IIIBBH", out[symtab]["data"], 16 * k)
        symbols.append({"name": name(st_name, strings), "value": value, "size": size, "info": info,
                        "other": other, "shndx": shndx})
    return out, symtab, symbols


def main():
    output, mib, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    objects = [read_object(p) for p in paths]
    text = sum(s["size"] for o in objects for s in o[0] if s["name"] == ".text")
    copies = -(-mib * 1024 * 1024 // text)

    kept = {}      # name -> {"type", "flags", "align", "data" (bytearray), "size"}
    order = []
    locals_, globals_, undefined = [], [], {}
    relocs = {}    # section name -> list of (offset, symbol key, type, addend)

    for k in range(copies):
        for o_index, (sections, symtab, symbols) in enumerate(objects):
            base = {}
            for i, s in enumerate(sections):
                if s["type"] not in (SHT_PROGBITS, SHT_NOBITS) or not (s["flags"] & SHF_ALLOC):
                    continue
                out = kept.get(s["name"])
                if out is None:
                    out = kept[s["name"]] = {"type": s["type"], "flags": s["flags"], "align": 1,
                                             "data": bytearray(), "size": 0}
                    order.append(s["name"])
                out["align"] = max(out["align"], s["align"])
                at = -(-out["size"] // s["align"]) * s["align"]
                if out["type"] != SHT_NOBITS:
                    out["data"] += b"\0" * (at - len(out["data"])) + s["data"]
                out["size"] = at + s["size"]
                base[i] = (s["name"], at)
            keys = []
            for j, sym in enumerate(symbols):
                if j == 0:
                    keys.append(None)
                    continue
                kind, bind = sym["info"] & 15, sym["info"] >> 4
                if kind == 3:  # a section symbol: the output section's
                    keys.append(("section", base[sym["shndx"]]) if sym["shndx"] in base else None)
                elif sym["shndx"] == 0:
                    undefined.setdefault(sym["name"], sym)
                    keys.append(("undefined", sym["name"]))
                elif sym["shndx"] in base:
                    where, at = base[sym["shndx"]]
                    entry = dict(sym, value=sym["value"] + at, section=where,
                                 name=sym["name"] if bind == 0 else f"{sym['name']}_{k}")
                    (locals_ if bind == 0 else globals_).append(entry)
                    keys.append(("defined", id(entry)))
                else:
                    keys.append(None)
            for s in sections:
                if s["type"] != SHT_RELA or s["info"] not in base:
                    continue
                where, at = base[s["info"]]
                for r in range(s["size"] // 12):
                    offset, info, addend = struct.unpack_from(">IIi", s["data"], 12 * r)
                    key = keys[info >> 8]
                    if key is None:
                        continue
                    if key[0] == "section":
                        addend += key[1][1]
                        key = ("section", key[1][0])
                    relocs.setdefault(where, []).append((offset + at, key, info & 0xff, addend))

    # Output: sections, their relocations, the symbol table, string tables.
    index = {name: 1 + i for i, name in enumerate(order)}
    strtab = bytearray(b"\0")

    def string(text):
        offset = len(strtab)
        strtab.extend(text.encode() + b"\0")
        return offset

    symbols = [struct.pack(">IIIBBH", 0, 0, 0, 0, 0, 0)]
    number = {}
    for name in order:  # section symbols first
        number[("section", name)] = len(symbols)
        symbols.append(struct.pack(">IIIBBH", 0, 0, 0, 3, 0, index[name]))
    for entry in locals_:
        number[("defined", id(entry))] = len(symbols)
        symbols.append(struct.pack(">IIIBBH", string(entry["name"]), entry["value"], entry["size"],
                                   entry["info"], entry["other"], index[entry["section"]]))
    first_global = len(symbols)
    for entry in globals_:
        number[("defined", id(entry))] = len(symbols)
        symbols.append(struct.pack(">IIIBBH", string(entry["name"]), entry["value"], entry["size"],
                                   entry["info"], entry["other"], index[entry["section"]]))
    for name, sym in undefined.items():
        number[("undefined", name)] = len(symbols)
        symbols.append(struct.pack(">IIIBBH", string(name), 0, 0, sym["info"], sym["other"], 0))

    headers = [(0, 0, 0, 0, 0, 0, 0, 0, 0, b"")]
    shstrtab = bytearray(b"\0")

    def section_name(text):
        offset = len(shstrtab)
        shstrtab.extend(text.encode() + b"\0")
        return offset

    for name in order:
        s = kept[name]
        headers.append((section_name(name), s["type"], s["flags"], s["size"], 0, 0, s["align"], 0,
                        s["size"], bytes(s["data"])))
    symtab_index = len(order) + 1 + len([n for n in order if n in relocs])
    for name in order:
        if name not in relocs:
            continue
        body = b"".join(struct.pack(">IIi", off, (number[key] << 8) | kind, addend)
                        for off, key, kind, addend in relocs[name])
        headers.append((section_name(".rela" + name), SHT_RELA, 0x40, len(body), symtab_index,
                        index[name], 4, 12, len(body), body))
    body = b"".join(symbols)
    headers.append((section_name(".symtab"), SHT_SYMTAB, 0, len(body), symtab_index + 1, first_global, 4,
                    16, len(body), body))
    headers.append((section_name(".strtab"), SHT_STRTAB, 0, len(strtab), 0, 0, 1, 0, len(strtab),
                    bytes(strtab)))
    shstrtab_name = section_name(".shstrtab")
    headers.append((shstrtab_name, SHT_STRTAB, 0, len(shstrtab), 0, 0, 1, 0, len(shstrtab),
                    bytes(shstrtab)))

    blob = bytearray(52)
    table = []
    for (name, kind, flags, size, link, info, align, entsize, _, contents) in headers:
        if kind in (0,):
            table.append(struct.pack(">10I", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
            continue
        at = -(-len(blob) // align) * align
        blob += b"\0" * (at - len(blob))
        if kind != SHT_NOBITS:
            blob += contents
        table.append(struct.pack(">10I", name, kind, flags, 0, at, size, link, info, align, entsize))
    shoff = -(-len(blob) // 4) * 4
    blob += b"\0" * (shoff - len(blob))
    blob += b"".join(table)
    struct.pack_into(">4sBBBB8xHHIIIIIHHHHHH", blob, 0, b"\x7fELF", 1, 2, 1, 0, 1, 4, 1, 0, 0, shoff,
                     0, 52, 0, 0, 40, len(headers), len(headers) - 1)
    open(output, "wb").write(blob)
    print(f"{output}: {copies} copies, {kept['.text']['size']} bytes of .text")


if __name__ == "__main__":
    main()
