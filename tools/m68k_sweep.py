#!/usr/bin/python3
"""Sweeps every first word through our decoder and capstone, and compares
whether each accepts the word and the instruction length.

  /usr/bin/python3 tools/m68k_sweep.py DUMP [machine] [--show CLASS]

DUMP is the built bench_m68k_dump.  Each first word is followed by two
different tails of extension words (all zero, and a mixed pattern), so that
both short and full extension-word forms are reached.  Results are counted
per instruction class (the top four bits of the first word); disagreements
are listed with --show.  Capstone's syntax differs from ours, so only
acceptance and length are compared here; operand texts of the disagreeing
words are printed side by side for deciding from the Motorola references.
"""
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
         6: capstone.CS_MODE_M68K_040, 1: capstone.CS_MODE_M68K_000,
         3: capstone.CS_MODE_M68K_010}
TAILS = [bytes(20), bytes.fromhex("0010 2000 0030 0040 0050 0060 0070 0080 0090 00a0".replace(" ", ""))]


def main():
    dump = sys.argv[1]
    machine = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 6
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
        else:
            continue
        if len(s[4]) < 20000:
            s[4].append((kind, code[:8].hex(), ours_len, ours_text,
                         cs_len, (insns[0].mnemonic + " " + insns[0].op_str) if insns else "-"))
    print("machine %d: words compared, acceptance and length disagreements" % machine)
    for cls in sorted(stats):
        n, acc, ln, _, samples = stats[cls]
        print("%x  %-32s %7d %7d %7d" % (cls, CLASSES[cls], n, acc, ln))
        if show == cls:
            for row in samples:
                print("    %-6s %s  ours %d %-40s capstone %d %s" % row)


if __name__ == "__main__":
    main()
