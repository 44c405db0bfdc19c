#!/usr/bin/python3
"""Checks the source lines and functions that `vistrak -d -l` shows for a
68k ELF object against llvm-dwarfdump.

    dwarf_cross_check.py VISTRAK FILE...

For every row of every line table, the instruction at the row's address
must be shown with the row's line, and with its file wherever the listing
names a file there; every instruction inside a function must be shown under
the name of the innermost function (subprogram or inlined subroutine) that
contains it: its linkage name, else its name, else the name of the entry
that its DW_AT_abstract_origin or DW_AT_specification names.

llvm-dwarfdump 14 cannot apply the relocations of the 68k, and the
debugging sections of a relocatable object hold their addresses and
section offsets only in those relocations (the fields are 0 and the
addends hold the values).  So the checker applies them itself to a copy of
the file (R_68K_32, R_68K_16 and R_68K_8: symbol value plus addend) and
blanks the relocation sections of the copy before asking llvm-dwarfdump.
Every code section of a relocatable object starts at 0; in the copy, the
addresses in section number n are moved up by n << 24, so that an address
tells its section.

Exits 0 when everything agrees, 1 with the differences, 77 when
llvm-dwarfdump is absent.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=False).stdout


# ---- applying the relocations of the debugging sections ----------------------

SECTION_SHIFT = 24


def relocated_copy(source, target):
    """Writes the relocated copy; answers the names of the sections by
    number."""
    data = bytearray(open(source, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 2:
        raise SystemExit(f"{source}: not a 32-bit big-endian ELF file")
    shoff, = struct.unpack_from(">I", data, 0x20)
    shentsize, shnum = struct.unpack_from(">HH", data, 0x2e)
    shstrndx, = struct.unpack_from(">H", data, 0x32)
    sections = [struct.unpack_from(">10I", data, shoff + i * shentsize) for i in range(shnum)]
    strings = sections[shstrndx][4]
    names = [data[strings + s[0]:data.index(0, strings + s[0])].decode() for s in sections]
    for index, (_, kind, _, _, offset, size, link, info, _, _) in enumerate(sections):
        if kind != 4:  # SHT_RELA
            continue
        place = sections[info]
        if place[2] & 2:  # SHF_ALLOC: code and data keep their relocations
            continue
        symbols = sections[link][4]
        for k in range(size // 12):
            r_offset, r_info, r_addend = struct.unpack_from(">IIi", data, offset + 12 * k)
            value, = struct.unpack_from(">I", data, symbols + 16 * (r_info >> 8) + 4)
            where, = struct.unpack_from(">H", data, symbols + 16 * (r_info >> 8) + 14)
            if 0 < where < shnum and sections[where][2] & 2:
                value += where << SECTION_SHIFT
            at, v, kind = place[4] + r_offset, (value + r_addend) & 0xffffffff, r_info & 0xff
            if kind == 1:
                struct.pack_into(">I", data, at, v)
            elif kind == 2:
                struct.pack_into(">H", data, at, v & 0xffff)
            elif kind == 3:
                data[at] = v & 0xff
            else:
                raise SystemExit(f"{source}: relocation type {kind} in a debugging section")
        struct.pack_into(">I", data, shoff + index * shentsize + 4, 0)  # now SHT_NULL
    open(target, "wb").write(data)
    return names


# ---- what llvm-dwarfdump says ------------------------------------------------

def is_absolute(name):
    return name.startswith(("/", "\\")) or (len(name) > 1 and name[1] == ":")


def joined(first, second):
    return first + "/" + second if first else second


def parse_info(text):
    """The entries of --debug-info: offset -> {tag, depth, attributes}, in
    order, and the compilation directory of each unit by its line offset."""
    entries, order, comp_dirs = {}, [], {}
    current = None
    unit_version = 0
    for line in text.splitlines():
        m = re.match(r"^0x[0-9a-f]+: Compile Unit: .* version = 0x([0-9a-f]+)", line)
        if m:
            unit_version = int(m.group(1), 16)
            continue
        m = re.match(r"^0x([0-9a-f]+):( +)(DW_TAG_\w+)", line)
        if m:
            current = {"tag": m.group(3), "depth": len(m.group(2)), "ranges": [],
                       "version": unit_version}
            entries[int(m.group(1), 16)] = current
            order.append(int(m.group(1), 16))
            continue
        if current is None:
            continue
        m = re.match(r"^ +(DW_AT_\w+)\t\((.*)$", line)
        if m:
            current[m.group(1)] = m.group(2).rstrip(")")
            continue
        for low, high in re.findall(r"\[0x([0-9a-f]+), 0x([0-9a-f]+)\)", line):
            current["ranges"].append((int(low, 16), int(high, 16)))
    for offset in order:
        e = entries[offset]
        if e["tag"] == "DW_TAG_compile_unit" and "DW_AT_stmt_list" in e:
            comp_dir = re.match(r'^"(.*)"', e.get("DW_AT_comp_dir", '""')).group(1)
            comp_dirs[int(e["DW_AT_stmt_list"], 16)] = comp_dir
    return entries, order, comp_dirs


def quoted(value):
    m = re.match(r'^"(.*)"', value or "")
    return m.group(1) if m else None


def entry_name(entries, offset, depth=0):
    e = entries.get(offset)
    if e is None or depth > 32:
        return None
    for attribute in ("DW_AT_linkage_name", "DW_AT_MIPS_linkage_name", "DW_AT_name"):
        name = quoted(e.get(attribute))
        if name:
            return name
    for attribute in ("DW_AT_specification", "DW_AT_abstract_origin"):
        m = re.match(r"^0x([0-9a-f]+)", e.get(attribute, ""))
        if m:
            return entry_name(entries, int(m.group(1), 16), depth + 1)
    return None


def function_ranges(entries, order):
    """(size, sequence, low, high, name) for every range of every function."""
    found = []
    for sequence, offset in enumerate(order):
        e = entries[offset]
        if e["tag"] not in ("DW_TAG_subprogram", "DW_TAG_inlined_subroutine"):
            continue
        ranges = list(e["ranges"])
        if "DW_AT_low_pc" in e and "DW_AT_high_pc" in e:
            low = int(re.match(r"^0x([0-9a-f]+)", e["DW_AT_low_pc"]).group(1), 16)
            high = int(re.match(r"^0x([0-9a-f]+)", e["DW_AT_high_pc"]).group(1), 16)
            ranges.append((low, high))
        name = entry_name(entries, offset)
        for low, high in ranges:
            if low < high and name:
                found.append((high - low, -sequence, low, high, name))
    return found


def innermost_function(ranges, address):
    best = None
    for r in ranges:
        if r[2] <= address < r[3] and (best is None or r[:2] < best[:2]):
            best = r
    return best[4] if best else None


def parse_lines(text, comp_dirs):
    """address -> (file, line) from every row but the end of a sequence; the
    last row of an address is the one that holds."""
    rows = {}
    table = None
    for line in text.splitlines():
        m = re.match(r"^debug_line\[0x([0-9a-f]+)\]", line)
        if m:
            table = {"offset": int(m.group(1), 16), "dirs": [], "files": [], "version": 0}
            continue
        if table is None:
            continue
        m = re.match(r"^ +version: (\d+)", line)
        if m:
            table["version"] = int(m.group(1))
            continue
        m = re.match(r'^include_directories\[ *(\d+)\] = "(.*)"$', line)
        if m:
            table["dirs"].append(m.group(2))
            continue
        m = re.match(r"^file_names\[ *(\d+)\]:", line)
        if m:
            table["files"].append({"number": int(m.group(1))})
            continue
        m = re.match(r'^ +name: "(.*)"$', line)
        if m:
            table["files"][-1]["name"] = m.group(1)
            continue
        m = re.match(r"^ +dir_index: (\d+)$", line)
        if m:
            table["files"][-1]["dir"] = int(m.group(1))
            continue
        m = re.match(r"^0x([0-9a-f]{16}) +(\d+) +\d+ +(\d+) +\d+ +\d+ *(.*)$", line)
        if m:
            if "end_sequence" in m.group(4):
                continue
            rows[int(m.group(1), 16)] = (file_path(table, int(m.group(3)), comp_dirs), int(m.group(2)))
    return rows


def file_path(table, number, comp_dirs):
    """The path of file `number` of a table: its directory (relative ones in
    the compilation directory) and its name."""
    entry = next((f for f in table["files"] if f["number"] == number), None)
    if entry is None:
        return None
    name, d = entry["name"], entry["dir"]
    if is_absolute(name):
        return name
    if table["version"] >= 5:
        dirs = table["dirs"]
        directory = dirs[d] if d < len(dirs) else ""
        base = dirs[0] if d > 0 and dirs else ""
    else:
        comp_dir = comp_dirs.get(table["offset"], "")
        directory = comp_dir if d == 0 else table["dirs"][d - 1] if d <= len(table["dirs"]) else ""
        base = comp_dir if d > 0 else ""
    if directory and base and not is_absolute(directory):
        directory = joined(base, directory)
    return joined(directory, name)


# ---- what vistrak shows -------------------------------------------------------

def check(vistrak, path, work):
    copy = os.path.join(work, "relocated.o")
    names = relocated_copy(path, copy)

    def where(address):
        return f"{names[address >> SECTION_SHIFT]}+{address & ((1 << SECTION_SHIFT) - 1):#x}"

    entries, order, comp_dirs = parse_info(run(["llvm-dwarfdump", "--debug-info", copy]))
    rows = parse_lines(run(["llvm-dwarfdump", "--debug-line", copy]), comp_dirs)
    ranges = function_ranges(entries, order)
    problems, seen, functions_checked = [], set(), 0
    function = file = None
    line = base = 0
    file_shown = False
    for text in run([vistrak, "-d", "-l", path]).splitlines():
        m = re.match(r"^Disassembly of section (\S+):$", text)
        if m:
            base = names.index(m.group(1)) << SECTION_SHIFT
            continue
        m = re.match(r"^(\S+)\(\):$", text)
        if m:
            function = m.group(1)
            continue
        m = re.match(r"^(\S+):(\d+)$", text)
        if m:
            file, line, file_shown = m.group(1), int(m.group(2)), True
            continue
        m = re.match(r"^ *([0-9a-f]+):\t", text)
        if not m:
            continue
        address = base + int(m.group(1), 16)
        if address in rows:
            seen.add(address)
            want_file, want_line = rows[address]
            # The listing names the file only where the line changes, and
            # shows nothing for line 0 (code of no line).
            if want_line == 0:
                wrong = file_shown
            else:
                wrong = line != want_line or (file_shown and file != want_file)
            if wrong:
                problems.append(f"{path}: {where(address)} shown as {file}:{line}, "
                                f"the line table says {want_file}:{want_line}")
        want_function = innermost_function(ranges, address)
        if want_function:
            functions_checked += 1
            if function != want_function:
                problems.append(f"{path}: {where(address)} shown in {function}(), "
                                f"the debugging information says {want_function}()")
        file_shown = False
    missing = sorted(set(rows) - seen)
    if missing:
        problems.append(f"{path}: rows at {', '.join(where(a) for a in missing[:10])} "
                        "start no instruction of the listing")
    if not rows or not functions_checked:
        problems.append(f"{path}: no row or no function was checked")
    return problems


def main():
    if shutil.which("llvm-dwarfdump") is None:
        print("llvm-dwarfdump is not available")
        sys.exit(SKIP)
    vistrak, paths = sys.argv[1], sys.argv[2:]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for path in paths:
            problems += check(vistrak, path, work)
    for p in problems[:40]:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
