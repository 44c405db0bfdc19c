#!/usr/bin/python3
"""Sweeps every first word through our decoder and capstone, and compares
whether each accepts the word and the instruction length.

  /usr/bin/python3 tools/m68k_sweep.py DUMP [machine] [--show CLASS]
  /usr/bin/python3 tools/m68k_sweep.py DUMP [machine] --code FILE [--show-all]

DUMP is the built bench_m68k_dump.  Each first word is followed by four
tails of extension words (below), so that brief and full extension-word
forms are reached.  Results are counted
per instruction class (the top four bits of the first word); disagreements
are listed with --show.  Capstone's syntax differs from ours, so only
acceptance and length are compared here; operand texts of the disagreeing
words are printed side by side for deciding from the Motorola references.
"""
import re
import subprocess
import sys

import capstone

CLASSES = {
    0x0: "bit, immediate, movep", 0x1: "move.b", 0x2: "move.l", 0x3: "move.w",
    0x4: "miscellaneous", 0x5: "addq, subq, scc, dbcc, trapcc", 0x6: "bcc, bsr",
    0x7: "moveq", 0x8: "or, div, sbcd, pack", 0x9: "sub, subx", 0xa: "line A",
    0xb: "cmp, eor", 0xc: "and, mul, abcd, exg", 0xd: "add, addx",
    0xe: "shift, rotate, bit field", 0xf: "coprocessor, 68040 extras",
}
MODES = {4: capstone.CS_MODE_M68K_020, 5: capstone.CS_MODE_M68K_030,
         6: capstone.CS_MODE_M68K_040, 7: capstone.CS_MODE_M68K_060,
         1: capstone.CS_MODE_M68K_000,
         3: capstone.CS_MODE_M68K_010}
# Extension words: zeros; brief index words; full index words with base
# and outer displacements, pre- and post-indexed.
TAILS = [bytes.fromhex(t.replace(" ", "")) for t in (
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000",
    "0010 2000 0030 0040 0050 0060 0070 0080 0090 00a0",
    "0922 0010 0020 0930 0000 0100 0000 0200 0000 0000",
    "1d36 0000 0010 0000 0020 0126 0030 0040 0000 0000")]


REG = re.compile(r"(?<![a-z0-9_$])(d[0-7]|a[0-7]|fp[0-7]|fp|sp|pc|zpc|sr|ccr|usp|vbr|sfc|dfc)(?![a-z0-9])")
RANGE = re.compile(r"(?<![a-z0-9])([da])([0-7])-%?([da])([0-7])")
ALIASES = {"dbra": "dbf", "leal": "lea", "peal": "pea", "jmp": "jmp", "jsr": "jsr",
           "movemw": "movemw", "swapw": "swap", "extbl": "extbl", "tstb": "tstb"}


def registers(text):
    text = text.replace("%fp@", "%a6@").replace("%sp", "%a7").replace("%fp,", "%a6,")
    text = re.sub(r"%fp$", "%a6", text).replace("%", "")
    text = RANGE.sub(lambda m: "/".join(
        "%s%d" % ("da"[n // 8], n % 8)
        for n in range("da".index(m.group(1)) * 8 + int(m.group(2)),
                       "da".index(m.group(3)) * 8 + int(m.group(4)) + 1)), text)
    return sorted(REG.findall(text))


def numbers(text, ours):
    text = re.sub(r"[:*]\s*[248]\b", "", text)  # index scale
    text = re.sub(r"(?<![0-9a-z$])(fp|[da])[0-7]", "", text)
    found = []
    if ours:
        for m in re.finditer(r"0x[0-9a-f]+|\b[0-9a-f]{8}\b|-?\b\d+\b", text):
            t = m.group(0)
            found.append(int(t, 16) if t.startswith("0x") or len(t) == 8 and not t.isdigit() or
                         (len(t) == 8 and m.start() > 0 and text[m.start() - 1] == "(") else int(t))
    else:
        for m in re.finditer(r"-?\$[0-9a-f]+|(?<![a-z$])-?\b\d+\b", text):
            t = m.group(0).replace("$", "")
            found.append(int(t, 16) if "$" in m.group(0) else int(t))
    return sorted(set(n & 0xffffffff for n in found if n != 0))


def mnemonic(cs):
    if cs[:4] in ("bchg", "bclr", "bset", "btst"):
        return cs[:4]
    if cs.endswith(".b") and cs[0] == "b":
        cs = cs[:-2] + "s"
    m = cs.replace(".", "")
    return ALIASES.get(m, m)


def same_operands(ours_text, insn):
    name, _, ops = ours_text.partition(" ")
    theirs = insn.op_str
    ops = re.sub(r"\(cpid=\d\) ", "", ops)
    if insn.mnemonic == "illegal":
        theirs = ""
    # Capstone shows the displacement of a PC-relative operand, we show
    # the target: compare the registers only.
    ops = re.sub(r"%pc@\(0x[0-9a-f]+", "%pc@(", ops)
    theirs = re.sub(r"-?\$[0-9a-f]+\(pc", "(pc", theirs)
    theirs = re.sub(r"\[-?\$[0-9a-f]+, pc", "[pc", theirs)
    # A bit-field width field of 0 means 32: we show the field, capstone the
    # width.
    theirs = re.sub(r":32\}", ":0}", theirs)
    ours_regs, their_regs = registers(ops), registers(theirs)
    # Capstone shows a monadic floating-point operation on one register once.
    if len(ours_regs) == 2 and ours_regs[0] == ours_regs[1] and their_regs == ours_regs[:1]:
        their_regs = ours_regs
    if ours_regs != their_regs:
        return False
    ours_numbers, cs_numbers = numbers(ops, True), numbers(theirs, False)
    if name == "moveq" or (name.endswith("b") and "#" in ops):
        ours_numbers = sorted(x & 0xff if x >= 0xffffff00 else x for x in ours_numbers)
    elif name.endswith("w") and "#" in ops:
        ours_numbers = sorted(x & 0xffff if x >= 0xffff0000 else x for x in ours_numbers)
    return ours_numbers == cs_numbers


def compare_code(dump, machine, path, show_all):
    code = open(path, "rb").read()
    md = capstone.Cs(capstone.CS_ARCH_M68K, capstone.CS_MODE_BIG_ENDIAN | MODES[machine])
    out = subprocess.run([dump, "-m", str(machine), path], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    ours = {}
    for line in out:
        at, n, text = line.split("\t", 2)
        ours[int(at, 16)] = (int(n), text)
    compared = same = 0
    kinds = {}
    pc = 0
    while pc < len(code):
        if pc not in ours:
            break
        n, text = ours[pc]
        insns = list(md.disasm(code[pc:pc + 24], pc, 1))
        if not insns or insns[0].mnemonic == "dc.w":
            cs = (2, "dc.w", "")
        else:
            cs = (insns[0].size, insns[0].mnemonic, insns[0].op_str)
        compared += 1
        name, _, ops = text.partition(" ")
        problems = []
        if n != cs[0]:
            problems.append("length")
        if mnemonic(cs[1]) != name and not (cs[1] == "dc.w" and name.startswith("0")):
            problems.append("mnemonic")
        if registers(ops) != registers(cs[2]):
            problems.append("registers")
        ours_numbers, cs_numbers = numbers(ops, True), numbers(cs[2], False)
        # Capstone shows immediates of byte and word operations unsigned.
        if name == "moveq" or (name.endswith("b") and "#" in ops):
            ours_numbers = sorted(x & 0xff if x >= 0xffffff00 else x for x in ours_numbers)
        elif name.endswith("w") and "#" in ops:
            ours_numbers = sorted(x & 0xffff if x >= 0xffff0000 else x for x in ours_numbers)
        if ours_numbers != cs_numbers:
            problems.append("numbers")
        if problems:
            key = ",".join(problems)
            kinds.setdefault(key, []).append((pc, text, "%s %s" % (cs[1], cs[2])))
        else:
            same += 1
        pc += n if n > 0 else 2
    print("%s: %d instructions compared, %d agree" % (path, compared, same))
    for key, rows in sorted(kinds.items()):
        print("  %-30s %d" % (key, len(rows)))
        seen = set()
        for pc, a, b in rows:
            tag = (a.split(" ")[0], b.split(" ")[0])
            if show_all or tag not in seen:
                print("      %06x  ours %-44s capstone %s" % (pc, a, b))
            seen.add(tag)


def main():
    dump = sys.argv[1]
    machine = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 6
    if "--code" in sys.argv:
        compare_code(dump, machine, sys.argv[sys.argv.index("--code") + 1], "--show-all" in sys.argv)
        return
    show = None
    if "--show" in sys.argv:
        show = int(sys.argv[sys.argv.index("--show") + 1], 16)
    md = capstone.Cs(capstone.CS_ARCH_M68K, capstone.CS_MODE_BIG_ENDIAN | MODES[machine])
    inputs = []
    for tail in TAILS:
        for w in range(0x10000):
            inputs.append(w.to_bytes(2, "big") + tail)
    text = "".join(b.hex() + "\n" for b in inputs)
    out = subprocess.run([dump, "-x", "-m", str(machine)], input=text, capture_output=True,
                         text=True, check=True).stdout.splitlines()
    stats = {}
    for code, line in zip(inputs, out):
        ours_len, _, ours_text = line.partition("\t")
        ours_len = int(ours_len)
        ours_ok = not ours_text.startswith("0") or ours_len != 2
        insns = list(md.disasm(code, 0, 1))
        cs_ok = bool(insns) and insns[0].mnemonic not in ("dc.w", "invalid")
        cs_len = insns[0].size if insns else 0
        cls = code[0] >> 4
        s = stats.setdefault(cls, [0, 0, 0, 0, []])
        s[0] += 1
        if ours_ok != cs_ok:
            s[1] += 1
            kind = "accept"
        elif ours_ok and ours_len != cs_len:
            s[2] += 1
            kind = "length"
        elif ours_ok and not same_operands(ours_text, insns[0]):
            s[3] += 1
            kind = "operands"
        else:
            continue
        if len(s[4]) < 20000:
            s[4].append((kind, code[:8].hex(), ours_len, ours_text,
                         cs_len, (insns[0].mnemonic + " " + insns[0].op_str) if insns else "-"))
    print("machine %d: words compared; disagreements on acceptance, length, operands" % machine)
    for cls in sorted(stats):
        n, acc, ln, opd, samples = stats[cls]
        print("%x  %-32s %7d %7d %7d %7d" % (cls, CLASSES[cls], n, acc, ln, opd))
        if show == cls:
            for row in samples:
                print("    %-6s %s  ours %d %-40s capstone %d %s" % row)


if __name__ == "__main__":
    main()
