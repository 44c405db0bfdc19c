#!/usr/bin/python3
"""Checks vistrak's listings of a 68k ELF object against independent tools.

    elf_cross_check.py readobj  VISTRAK FILE   sections, symbols, relocations
                                               against llvm-readobj
    elf_cross_check.py capstone VISTRAK FILE   instruction boundaries of -d
                                               against capstone
    elf_cross_check.py lines    VISTRAK FILE   -d -l lines against the rows of
                                               llvm-dwarfdump --debug-line

Exits 0 when they agree, 1 with the differences, 77 when a tool is absent.
"""
import re
import shutil
import subprocess
import sys

SKIP = 77


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=False).stdout


def need(tool):
    if shutil.which(tool) is None:
        print(f"{tool} is not available")
        sys.exit(SKIP)


# ---- llvm-readobj ------------------------------------------------------------

def readobj_blocks(text, kind):
    """The key/value blocks `kind { ... }` of llvm-readobj's output."""
    blocks, current = [], None
    for line in text.splitlines():
        s = line.strip()
        if s == kind + " {":
            current = {}
        elif s == "}" and current is not None:
            blocks.append(current)
            current = None
        elif current is not None and s.startswith("Flags ["):
            current["Flags"] = s[len("Flags ["):]
        elif current is not None and ":" in s and not s.startswith(("SHF_", "]")):
            key, _, value = s.partition(":")
            current.setdefault(key.strip(), value.strip())
    return blocks


def hidden(section, all_sections):
    """Sections that vistrak lists through the symbol and relocation
    operations instead of -h (as ELF tools do)."""
    kind = section["Type"].split()[0]
    flags = int(re.search(r"\((0x[0-9A-Fa-f]+)\)", section["Flags"]).group(1), 16)
    index = int(section["Index"])
    if index == 0 or kind in ("SHT_SYMTAB", "SHT_SYMTAB_SHNDX"):
        return True
    if flags & 2:
        return False
    if kind in ("SHT_RELA", "SHT_REL"):
        return True
    if kind == "SHT_STRTAB":
        links = [int(s["Link"]) for s in all_sections if s["Type"].startswith("SHT_SYMTAB")]
        return index in links or section["Name"].split()[0] == ".shstrtab" or index == SHSTRNDX
    return False


SHSTRNDX = -1


def check_readobj(vistrak, path):
    need("llvm-readobj")
    global SHSTRNDX
    text = run(["llvm-readobj", "--file-headers", "--sections", "--symbols", "-r", path])
    SHSTRNDX = int(re.search(r"StringTableSectionIndex: (\d+)", text).group(1))
    problems = []

    sections = readobj_blocks(text, "Section")
    listed = [s for s in sections if not hidden(s, sections)]
    rows = re.findall(r"^ *(\d+) (\S+) +([0-9a-f]{8})  ([0-9a-f]{8})  [0-9a-f]{8}  ([0-9a-f]{8})  2\*\*(\d+)",
                      run([vistrak, "-h", path]), re.M)
    if len(rows) != len(listed):
        problems.append(f"{len(rows)} sections listed, llvm-readobj has {len(listed)}")
    for s, row in zip(listed, rows):
        align = int(s["AddressAlignment"])
        power = align.bit_length() - 1 if align > 1 else 0
        want = (s["Name"].split()[0], int(s["Size"]), int(s["Address"], 16), int(s["Offset"], 16), power)
        have = (row[1], int(row[2], 16), int(row[3], 16), int(row[4], 16), int(row[5]))
        if want != have:
            problems.append(f"section {want} listed as {have}")

    names = {int(s["Index"]): s["Name"].split()[0] for s in sections}
    symbols = readobj_blocks(text, "Symbol")[1:]
    listing = run([vistrak, "-t", path]).split("SYMBOL TABLE:\n", 1)[-1]
    lines = [l for l in listing.splitlines() if l.strip()]
    if len(lines) != len(symbols):
        problems.append(f"{len(lines)} symbols listed, llvm-readobj has {len(symbols)}")
    for s, line in zip(symbols, lines):
        m = re.match(r"([0-9a-f]{8}) (.{7}) (\S+)\t([0-9a-f]{8})(?: \.\w+)? (.*)$", line)
        if not m:
            problems.append(f"cannot read symbol line {line!r}")
            continue
        value, flags, section, size, name = m.groups()
        where = s["Section"]
        common = where.startswith("Common")
        want_section = ("*UND*" if where.startswith("Undefined") else "*ABS*" if where.startswith("Absolute")
                        else "*COM*" if common else where.split()[0])
        want_name = s["Name"].rsplit(" (", 1)[0]
        if s["Type"].startswith("Section") and not want_name:
            want_name = want_section
        want_value = int(s["Size"]) if common else int(s["Value"], 16)
        want_size = int(s["Value"], 16) if common else int(s["Size"])
        binding = s["Binding"].split()[0]
        scope = flags[0]
        want_scope = "l" if binding == "Local" else "g" if binding == "Global" and want_section not in (
            "*UND*", "*COM*") else " "
        weak = "w" if binding == "Weak" else " "
        got = (int(value, 16), section, int(size, 16), name, scope, flags[1])
        want = (want_value, want_section, want_size, want_name, want_scope, weak)
        if got != want:
            problems.append(f"symbol {want} listed as {got}")

    # Relocations: offsets, symbols and addends; types by number, since
    # LLVM names some GOT and PLT forms differently from the psABI.
    ours = re.findall(r"^([0-9a-f]{8}) (\S+) +(\S*?)(?:\+0x([0-9a-f]{8}))?$", run([vistrak, "-r", path]), re.M)
    theirs = re.findall(r"^ +0x([0-9A-F]+) (R_68K_\w+) (\S+) 0x([0-9A-F]+)$", text, re.M)
    if len(ours) != len(theirs):
        problems.append(f"{len(ours)} relocations listed, llvm-readobj has {len(theirs)}")
    same_names = {"R_68K_NONE", "R_68K_32", "R_68K_16", "R_68K_8", "R_68K_PC32", "R_68K_PC16",
                  "R_68K_PC8", "R_68K_PLT32", "R_68K_PLT16", "R_68K_PLT8"}
    llvm_names = {"R_68K_GOTPCREL32": "R_68K_GOT32", "R_68K_GOTPCREL16": "R_68K_GOT16",
                  "R_68K_GOTPCREL8": "R_68K_GOT8", "R_68K_GOTOFF32": "R_68K_GOT32O",
                  "R_68K_GOTOFF16": "R_68K_GOT16O", "R_68K_GOTOFF8": "R_68K_GOT8O",
                  "R_68K_PLTOFF32": "R_68K_PLT32O", "R_68K_PLTOFF16": "R_68K_PLT16O",
                  "R_68K_PLTOFF8": "R_68K_PLT8O"}
    for (offset, kind, symbol, addend), (t_offset, t_kind, t_symbol, t_addend) in zip(ours, theirs):
        want_kind = t_kind if t_kind in same_names or t_kind not in llvm_names else llvm_names[t_kind]
        got = (int(offset, 16), kind, symbol, int(addend or "0", 16))
        want = (int(t_offset, 16), want_kind, t_symbol, int(t_addend, 16))
        if got != want:
            problems.append(f"relocation {want} listed as {got}")
    return problems


# ---- capstone -------------------------------------------------------------------

def runs_of(listing):
    """The instruction addresses of each run of a -d listing, by label."""
    runs, current = [], None
    for line in listing.splitlines():
        label = re.match(r"^([0-9a-f]{8}) <(.+)>:$", line)
        if label:
            current = (int(label.group(1), 16), label.group(2), [])
            runs.append(current)
            continue
        # An instruction line has a second tab before the instruction's
        # text; a continuation line of its octets has none.
        insn = re.match(r"^ *([0-9a-f]+):\t[^\t]*\t", line)
        if insn and current is not None:
            current[2].append(int(insn.group(1), 16))
        elif line.startswith("\t...") and current is not None:
            current[2].append(None)
    return runs


def check_capstone(vistrak, path):
    try:
        import capstone
    except ImportError:
        print("capstone is not available")
        sys.exit(SKIP)
    need("llvm-objcopy")
    import os
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "text.bin")
        subprocess.run(["llvm-objcopy", "-O", "binary", "--only-section=.text", path, raw], check=True)
        code = open(raw, "rb").read()
    md = capstone.Cs(capstone.CS_ARCH_M68K, capstone.CS_MODE_BIG_ENDIAN | capstone.CS_MODE_M68K_040)
    runs = runs_of(run([vistrak, "-d", "-j", ".text", path]))
    problems, compared, total = [], 0, 0
    ends = [r[0] for r in runs[1:]] + [len(code)]
    for (start, name, addresses), end in zip(runs, ends):
        if None in addresses:
            addresses = addresses[:addresses.index(None)]
        total += len(addresses)
        theirs = [i.address for i in md.disasm(code[start:end], start)]
        # Capstone stops at the first instruction it cannot decode; compare
        # the part both decoded.
        n = min(len(theirs), len(addresses))
        if addresses[:n] != theirs[:n]:
            first = next(k for k in range(n) if addresses[k] != theirs[k])
            problems.append(f"{name}: instruction {first} at {addresses[first]:#x}, capstone {theirs[first]:#x}")
        compared += n
    if total == 0 or compared < 0.9 * total:
        problems.append(f"only {compared} of {total} instructions compared")
    return problems


# ---- line rows ----------------------------------------------------------------

def check_lines(vistrak, path):
    need("llvm-dwarfdump")
    rows = {}
    for m in re.finditer(r"^0x([0-9a-f]{16}) +(\d+) +\d+ +\d+ +\d+ +\d+ *(.*)$",
                         run(["llvm-dwarfdump", "--debug-line", path]), re.M):
        address, line, flags = int(m.group(1), 16), int(m.group(2)), m.group(3)
        if "end_sequence" in flags:
            continue
        rows[address] = line  # the last row of an address is the one that holds
    problems, current, checked = [], None, 0
    for text in run([vistrak, "-d", "-l", path]).splitlines():
        m = re.match(r"^\S*:(\d+)$", text)
        if m:
            current = int(m.group(1))
            continue
        insn = re.match(r"^ *([0-9a-f]+):\t[^\t]*\t", text)
        if insn:
            address = int(insn.group(1), 16)
            if rows.get(address):
                checked += 1
                if current != rows[address]:
                    problems.append(f"{address:#x}: line {current}, the line table says {rows[address]}")
    if checked == 0:
        problems.append("no line row was checked")
    return problems


def main():
    mode, vistrak, path = sys.argv[1:4]
    check = {"readobj": check_readobj, "capstone": check_capstone, "lines": check_lines}[mode]
    problems = check(vistrak, path)
    for p in problems[:40]:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
