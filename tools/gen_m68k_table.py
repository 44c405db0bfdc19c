#!/usr/bin/env python3
"""Generates disasm/m68k_opcodes.cpp, the 68k opcode table.

Every row is (name, size, opcode, mask, args, arch).  The opcode and mask
hold the first instruction word in bits 31-16 and the second in bits 15-0.
Rows are written here family by family from the Motorola programmer's
reference manuals (M68000 family, CPU32, MC68881/68882, MC68851, ColdFire);
their order is the order of the table, and the decoder takes the first row
that matches, so overlapping rows are placed with care.  The operand codes
of the argument strings are explained in disasm/m68k_opcodes.h; beside the
table the generator writes each row's mnemonic in Motorola syntax.

Run:  python3 tools/gen_m68k_table.py > disasm/m68k_opcodes.cpp
      tools/check_m68k_table.sh   (fails when the two differ)
      python3 tools/gen_m68k_table.py --check   (order and overlap report)
"""
import sys

# Instruction-set bits.
M68000, M68010, M68020, M68030, M68040, M68060 = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20
M68881, M68851, CPU32 = 0x40, 0x80, 0x100
CF_MAC, CF_EMAC, CF_FPU, CF_HWDIV = 0x200, 0x400, 0x800, 0x1000
CF_ISA_A, CF_ISA_A_PLUS, CF_ISA_B, CF_USP = 0x2000, 0x4000, 0x8000, 0x10000

FROM_68000 = M68000 | M68010 | M68020 | M68030 | M68040 | M68060 | CPU32
FROM_68010 = FROM_68000 & ~M68000
FROM_68020 = M68020 | M68030 | M68040 | M68060
FROM_68040 = M68040 | M68060
FPU_68K = M68881 | M68040 | M68060
MMU_68K = M68030 | M68851
CF = CF_ISA_A

rows = []


def r(name, opcode, mask, args, arch, size=None):
    if size is None:
        size = 4 if (mask & 0xffff) else 2
        if "#l" in args or "#L" in args or "^l" in args:
            size = 6
    rows.append((name, size, opcode & 0xffffffff, mask & 0xffffffff, args, arch))


def w(x):  # first word only
    return x << 16


# ---------------------------------------------------------------- integer
r("abcd", w(0xc100), w(0xf1f8), "DsDd", FROM_68000)
r("abcd", w(0xc108), w(0xf1f8), "-s-d", FROM_68000)
r("addaw", w(0xd0c0), w(0xf1c0), "*wAd", FROM_68000)
r("addal", w(0xd1c0), w(0xf1c0), "*lAd", FROM_68000 | CF)
r("addib", w(0x0600), w(0xffc0), "#b$s", FROM_68000)
r("addiw", w(0x0640), w(0xffc0), "#w$s", FROM_68000)
r("addil", w(0x0680), w(0xffc0), "#l$s", FROM_68000)
r("addil", w(0x0680), w(0xfff8), "#lDs", CF)
r("addqb", w(0x5000), w(0xf1c0), "Qd$s", FROM_68000)
r("addqw", w(0x5040), w(0xf1c0), "Qd%s", FROM_68000)
r("addql", w(0x5080), w(0xf1c0), "Qd%l", FROM_68000 | CF)
r("addb", w(0xd000), w(0xf1c0), ";bDd", FROM_68000)
r("addb", w(0xd100), w(0xf1c0), "Dd~s", FROM_68000)
r("addw", w(0xd040), w(0xf1c0), "*wDd", FROM_68000)
r("addw", w(0xd140), w(0xf1c0), "Dd~s", FROM_68000)
r("addl", w(0xd080), w(0xf1c0), "*lDd", FROM_68000 | CF)
r("addl", w(0xd180), w(0xf1c0), "Dd~s", FROM_68000 | CF)
r("addxb", w(0xd100), w(0xf1f8), "DsDd", FROM_68000)
r("addxb", w(0xd108), w(0xf1f8), "-s-d", FROM_68000)
r("addxw", w(0xd140), w(0xf1f8), "DsDd", FROM_68000)
r("addxw", w(0xd148), w(0xf1f8), "-s-d", FROM_68000)
r("addxl", w(0xd180), w(0xf1f8), "DsDd", FROM_68000 | CF)
r("addxl", w(0xd188), w(0xf1f8), "-s-d", FROM_68000)


def logic_imm(base, op):
    r(base + "ib", w(op | 0x3c), w(0xffff), "#bCs", FROM_68000)
    r(base + "ib", w(op), w(0xffc0), "#b$s", FROM_68000)
    r(base + "iw", w(op | 0x7c), w(0xffff), "#wSs", FROM_68000)
    r(base + "iw", w(op | 0x40), w(0xffc0), "#w$s", FROM_68000)
    r(base + "il", w(op | 0x80), w(0xffc0), "#l$s", FROM_68000)
    r(base + "il", w(op | 0x80), w(0xfff8), "#lDs", CF)
    r(base + "i", w(op | 0x3c), w(0xffff), "#bCs", FROM_68000)
    r(base + "i", w(op | 0x7c), w(0xffff), "#wSs", FROM_68000)


logic_imm("and", 0x0200)
r("andb", w(0xc000), w(0xf1c0), ";bDd", FROM_68000)
r("andb", w(0xc100), w(0xf1c0), "Dd~s", FROM_68000)
r("andw", w(0xc040), w(0xf1c0), ";wDd", FROM_68000)
r("andw", w(0xc140), w(0xf1c0), "Dd~s", FROM_68000)
r("andl", w(0xc080), w(0xf1c0), ";lDd", FROM_68000 | CF)
r("andl", w(0xc180), w(0xf1c0), "Dd~s", FROM_68000 | CF)
r("and", w(0x023c), w(0xffff), "#bCs", FROM_68000)
r("and", w(0x027c), w(0xffff), "#wSs", FROM_68000)


def shift(name, kind, left):
    """Register and memory forms of one shift or rotate."""
    t = {"as": 0, "ls": 1, "rox": 2, "ro": 3}[kind]
    d = 0x100 if left else 0
    for size, sz in (("b", 0), ("w", 1), ("l", 2)):
        op = 0xe000 | d | (sz << 6) | (t << 3)
        arch = FROM_68000 | (CF if size == "l" and t < 2 else 0)
        r(name + size, w(op), w(0xf1f8), "QdDs", arch)
        r(name + size, w(op | 0x20), w(0xf1f8), "DdDs", arch)
        if size == "w":
            r(name + size, w(0xe0c0 | (t << 9) | d), w(0xffc0), "~s", FROM_68000)


shift("asl", "as", True)
shift("asr", "as", False)

CONDS = ["t", "f", "hi", "ls", "cc", "cs", "ne", "eq", "vc", "vs", "pl", "mi",
         "ge", "lt", "gt", "le"]
BCONDS = CONDS[2:]
for c in BCONDS:
    r("b" + c + "w", w(0x6000 | CONDS.index(c) << 8), w(0xffff), "BW", FROM_68000 | CF)
for c in BCONDS:
    r("b" + c + "l", w(0x60ff | CONDS.index(c) << 8), w(0xffff), "BL",
      FROM_68020 | CPU32 | CF_ISA_B)
for c in BCONDS:
    r("b" + c + "s", w(0x6000 | CONDS.index(c) << 8), w(0xff00), "BB", FROM_68000 | CF)
for c in BCONDS:
    r("j" + c, w(0x6000 | CONDS.index(c) << 8), w(0xff00), "Bg", FROM_68000 | CF)


def bitop(name, reg_op, imm_op, imm_ea="$s"):
    r(name, w(reg_op), w(0xf1c0), "Dd" + ("$s" if imm_ea == "$s" else ";b"), FROM_68000 | CF)
    r(name, w(imm_op), w(0xffc0), "#b" + imm_ea, FROM_68000)
    r(name, w(imm_op), w(0xffc0), "#bqs", CF)


bitop("bchg", 0x0140, 0x0840)
bitop("bclr", 0x0180, 0x0880)
r("bfchg", 0xeac00000, 0xffc0f000, "?sO2O3", FROM_68020)
r("bfclr", 0xecc00000, 0xffc0f000, "?sO2O3", FROM_68020)
r("bfexts", 0xebc00000, 0xffc08000, "/sO2O3D1", FROM_68020)
r("bfextu", 0xe9c00000, 0xffc08000, "/sO2O3D1", FROM_68020)
r("bfffo", 0xedc00000, 0xffc08000, "/sO2O3D1", FROM_68020)
r("bfins", 0xefc00000, 0xffc08000, "D1?sO2O3", FROM_68020)
r("bfset", 0xeec00000, 0xffc0f000, "?sO2O3", FROM_68020)
r("bftst", 0xe8c00000, 0xffc0f000, "/sO2O3", FROM_68020)
r("bgnd", w(0x4afa), w(0xffff), "", CPU32)
r("bitrev", w(0x00c0), w(0xfff8), "Ds", CF_ISA_A_PLUS)
r("bkpt", w(0x4848), w(0xfff8), "ts", FROM_68010)
r("braw", w(0x6000), w(0xffff), "BW", FROM_68000 | CF)
r("bral", w(0x60ff), w(0xffff), "BL", FROM_68020 | CPU32 | CF_ISA_B)
r("bras", w(0x6000), w(0xff00), "BB", FROM_68000 | CF)
bitop("bset", 0x01c0, 0x08c0)
r("bsrw", w(0x6100), w(0xffff), "BW", FROM_68000 | CF)
r("bsrl", w(0x61ff), w(0xffff), "BL", FROM_68020 | CPU32 | CF_ISA_B)
r("bsrs", w(0x6100), w(0xff00), "BB", FROM_68000 | CF)
# ColdFire tests a register-numbered bit of any data operand but an
# immediate.
r("btst", w(0x0100), w(0xf1c0), "Dd;b", FROM_68000)
r("btst", w(0x0100), w(0xf1c0), "Dd@s", CF)
r("btst", w(0x0800), w(0xffc0), "#b@s", FROM_68000)
r("btst", w(0x0800), w(0xffc0), "#bqs", CF)
r("byterev", w(0x02c0), w(0xfff8), "Ds", CF_ISA_A_PLUS)
r("callm", w(0x06c0), w(0xffc0), "#b!s", M68020)
r("cas2w", 0x0cfc0000, 0xffff0e38, "D3D6D2D5r1r4", FROM_68020)
r("cas2l", 0x0efc0000, 0xffff0e38, "D3D6D2D5r1r4", FROM_68020)
r("casb", 0x0ac00000, 0xffc0fe38, "D3D2~s", FROM_68020)
r("casw", 0x0cc00000, 0xffc0fe38, "D3D2~s", FROM_68020)
r("casl", 0x0ec00000, 0xffc0fe38, "D3D2~s", FROM_68020)
r("chk2b", 0x00c00800, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("chk2w", 0x02c00800, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("chk2l", 0x04c00800, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("chkl", w(0x4100), w(0xf1c0), ";lDd", FROM_68020 | CPU32)
r("chkw", w(0x4180), w(0xf1c0), ";wDd", FROM_68000)
r("cinva", w(0xf418), w(0xff38), "ce", FROM_68040)
r("cinvl", w(0xf408), w(0xff38), "ceas", FROM_68040)
r("cinvp", w(0xf410), w(0xff38), "ceas", FROM_68040)
r("cpusha", w(0xf438), w(0xff38), "ce", FROM_68040)
r("cpushl", w(0xf428), w(0xff38), "ceas", FROM_68040)
# On ColdFire the "no cache" selection of cpushl is intouch.
r("cpushl", w(0xf468), w(0xfff8), "ceas", CF)
r("cpushl", w(0xf4a8), w(0xffb8), "ceas", CF)
r("cpushp", w(0xf430), w(0xff38), "ceas", FROM_68040)
r("clrb", w(0x4200), w(0xffc0), "$s", FROM_68000 | CF)
r("clrw", w(0x4240), w(0xffc0), "$s", FROM_68000 | CF)
r("clrl", w(0x4280), w(0xffc0), "$s", FROM_68000 | CF)
r("cmp2b", 0x00c00000, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("cmp2w", 0x02c00000, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("cmp2l", 0x04c00000, 0xffc00fff, "!sR1", FROM_68020 | CPU32)
r("cmpaw", w(0xb0c0), w(0xf1c0), "*wAd", FROM_68000 | CF_ISA_B)
r("cmpal", w(0xb1c0), w(0xf1c0), "*lAd", FROM_68000 | CF)
r("cmpib", w(0x0c00), w(0xffc0), "#b$s", FROM_68000)
# PC-relative destinations from the 68020 on.
r("cmpib", w(0x0c00), w(0xffc0), "#b@s", FROM_68020 | CPU32)
r("cmpib", w(0x0c00), w(0xfff8), "#bDs", CF_ISA_B)
r("cmpiw", w(0x0c40), w(0xffc0), "#w$s", FROM_68000)
r("cmpiw", w(0x0c40), w(0xffc0), "#w@s", FROM_68020 | CPU32)
r("cmpiw", w(0x0c40), w(0xfff8), "#wDs", CF_ISA_B)
r("cmpil", w(0x0c80), w(0xffc0), "#l$s", FROM_68000)
r("cmpil", w(0x0c80), w(0xffc0), "#l@s", FROM_68020 | CPU32)
r("cmpil", w(0x0c80), w(0xfff8), "#lDs", CF)
r("cmpmb", w(0xb108), w(0xf1f8), "+s+d", FROM_68000)
r("cmpmw", w(0xb148), w(0xf1f8), "+s+d", FROM_68000)
r("cmpml", w(0xb188), w(0xf1f8), "+s+d", FROM_68000)
r("cmpb", w(0xb000), w(0xf1c0), ";bDd", FROM_68000 | CF_ISA_B)
r("cmpw", w(0xb040), w(0xf1c0), "*wDd", FROM_68000 | CF_ISA_B)
r("cmpl", w(0xb080), w(0xf1c0), "*lDd", FROM_68000 | CF)
for c in sorted(CONDS):
    r("db" + c, w(0x50c8 | CONDS.index(c) << 8), w(0xfff8), "DsBw", FROM_68000)
r("divsw", w(0x81c0), w(0xf1c0), ";wDd", FROM_68000 | CF_HWDIV)
r("divsl", 0x4c400c00, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
r("divsl", 0x4c400800, 0xffc08ff8, ";lDD", FROM_68020 | CPU32)
r("divsl", 0x4c400800, 0xffc08ff8, "qsDD", CF_HWDIV)
r("divsll", 0x4c400800, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
r("divuw", w(0x80c0), w(0xf1c0), ";wDd", FROM_68000 | CF_HWDIV)
r("divul", 0x4c400400, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
r("divul", 0x4c400000, 0xffc08ff8, ";lDD", FROM_68020 | CPU32)
r("divul", 0x4c400000, 0xffc08ff8, "qsDD", CF_HWDIV)
r("divull", 0x4c400000, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
logic_imm("eor", 0x0a00)
r("eorb", w(0xb100), w(0xf1c0), "Dd$s", FROM_68000)
r("eorw", w(0xb140), w(0xf1c0), "Dd$s", FROM_68000)
r("eorl", w(0xb180), w(0xf1c0), "Dd$s", FROM_68000 | CF)
r("eor", w(0x0a3c), w(0xffff), "#bCs", FROM_68000)
r("eor", w(0x0a7c), w(0xffff), "#wSs", FROM_68000)
r("exg", w(0xc140), w(0xf1f8), "DdDs", FROM_68000)
r("exg", w(0xc148), w(0xf1f8), "AdAs", FROM_68000)
r("exg", w(0xc188), w(0xf1f8), "DdAs", FROM_68000)
r("extw", w(0x4880), w(0xfff8), "Ds", FROM_68000 | CF)
r("extl", w(0x48c0), w(0xfff8), "Ds", FROM_68000 | CF)
r("extbl", w(0x49c0), w(0xfff8), "Ds", FROM_68020 | CPU32 | CF)
r("ff1", w(0x04c0), w(0xfff8), "Ds", CF_ISA_A_PLUS)

# ---------------------------------------------------------------- floating point
# Source formats of the general coprocessor form: (suffix, format field,
# immediate size letter).
FMT = {"l": 0, "s": 1, "x": 2, "p": 3, "w": 4, "d": 5, "b": 6}
IMM = {"b": "b", "d": "F", "l": "l", "p": "p", "s": "f", "w": "w", "x": "x"}
MEMORY_MASK = 0xf1c0fc7f
REGISTER_MASK = 0xf1c0e07f


def fop(name, opmode, arch=FPU_68K, cf=False, monadic=True, tail="F7",
        order="bdlpswx"):
    """All rows of one general floating-point operation."""
    opm = opmode
    tm = 0x7f if tail != "F3F7" else 0x78
    memmask = (MEMORY_MASK & ~0x7f) | tm
    regmask = (REGISTER_MASK & ~0x7f) | tm
    for s in order:
        mem = 0xf0004000 | (FMT[s] << 10) | opm
        if s == "x":
            r(name + s, 0xf0000000 | opm, regmask, "IiF8" + tail, arch)
            r(name + s, mem, memmask, "Ii;x" + tail, arch)
            if monadic:
                r(name + s, 0xf0000000 | opm, regmask, "IiFt", arch)
            continue
        r(name + s, mem, memmask, "Ii;" + IMM[s] + tail, arch)
        if cf and s != "p":
            if s == "d":
                r(name + s, 0xf0000000 | opm, regmask, "IiFt" if monadic else "IiF8F7", CF_FPU)
                if monadic:
                    r(name + s, 0xf0000000 | opm, regmask, "IiF8F7", CF_FPU)
                r(name + s, mem, memmask, "Iiws" + tail, CF_FPU)
            else:
                r(name + s, mem, memmask, "Iibs" + tail, CF_FPU)


fop("fabs", 0x18, cf=True)
fop("fsabs", 0x58, arch=FROM_68040, cf=True)
fop("fdabs", 0x5c, arch=FROM_68040, cf=True)
fop("facos", 0x1c)
fop("fadd", 0x22, cf=True, monadic=False)
fop("fsadd", 0x62, arch=FROM_68040, cf=True, monadic=False)
fop("fdadd", 0x66, arch=FROM_68040, cf=True, monadic=False)
fop("fasin", 0x0c)
fop("fatan", 0x0a)
fop("fatanh", 0x0d)

FCONDS = ["f", "eq", "ogt", "oge", "olt", "ole", "ogl", "or", "un", "ueq", "ugt",
          "uge", "ult", "ule", "ne", "t", "sf", "seq", "gt", "ge", "lt", "le",
          "gl", "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"]
for c in sorted(FCONDS):
    r("fb" + c, w(0xf080 | FCONDS.index(c)), w(0xf1bf), "IdBc", M68881 | CF_FPU)
for c in sorted(FCONDS):
    r("fb" + c + "l", w(0xf0c0 | FCONDS.index(c)), w(0xf1ff), "IdBC", M68881 | CF_FPU)
for c in sorted(FCONDS):
    r("fj" + c, w(0xf080 | FCONDS.index(c)), w(0xf1bf), "IdBc", M68881 | CF_FPU)

# fcmp and ftst write no register but follow the dyadic layout.
fop("fcmp", 0x38, cf=True, monadic=False)
fop("fcos", 0x1d)
fop("fcosh", 0x19)
for c in sorted(FCONDS):
    r("fdb" + c, 0xf0480000 | FCONDS.index(c), 0xf1f8ffff, "IiDsBw", M68881)
fop("fdiv", 0x20, cf=True, monadic=False)
fop("fsdiv", 0x60, arch=FROM_68040, cf=True, monadic=False)
fop("fddiv", 0x64, arch=FROM_68040, cf=True, monadic=False)
fop("fetox", 0x10)
fop("fetoxm1", 0x08)
fop("fgetexp", 0x1e)
fop("fgetman", 0x1f)
fop("fint", 0x01, cf=True)
fop("fintrz", 0x03, cf=True)
fop("flog10", 0x15)
fop("flog2", 0x16)
fop("flogn", 0x14)
fop("flognp1", 0x06)
fop("fmod", 0x21, monadic=False)


def fmove(prefix, opm, arch, cfarch, order):
    for s in order:
        mem = 0xf0004000 | (FMT[s] << 10) | opm
        out = 0xf0006000 | (FMT[s] << 10)
        if s == "x":
            r(prefix + s, 0xf0000000 | opm, REGISTER_MASK, "IiF8F7", arch)
            r(prefix + s, mem, MEMORY_MASK, "Ii;xF7", arch)
            if prefix == "fmove":
                r(prefix + s, out, MEMORY_MASK, "IiF7~x", arch)
            continue
        if s == "p":
            r(prefix + s, mem, MEMORY_MASK, "Ii;pF7", arch)
            if prefix == "fmove":
                r(prefix + s, out, 0xf1c0fc00, "IiF7~pkC", arch)
                r(prefix + s, 0xf0007c00, 0xf1c0fc0f, "IiF7~pDk", arch)
            continue
        r(prefix + s, mem, MEMORY_MASK, "Ii;" + IMM[s] + "F7", arch)
        if s == "d" and cfarch:
            r(prefix + s, 0xf0000000 | opm, REGISTER_MASK, "IiF8F7", cfarch)
            r(prefix + s, mem, MEMORY_MASK, "IiwsF7", cfarch)
        elif cfarch:
            r(prefix + s, mem, MEMORY_MASK, "IibsF7", cfarch)
        if prefix == "fmove":
            ea = "~F" if s == "d" else "$" + IMM[s]
            r(prefix + s, out, MEMORY_MASK, "IiF7" + ea, arch)
            if cfarch:
                r(prefix + s, out, MEMORY_MASK, "IiF7" + ("ws" if s == "d" else "qs"), cfarch)
        if prefix == "fmove" and s == "l":
            # One floating-point control register; several are fmoveml.
            r(prefix + s, 0xf0008000, 0xf1c0e3ff, "Ii*ls8", arch)
            r(prefix + s, 0xf000a000, 0xf1c0e3ff, "Iis8%s", arch)
            r(prefix + s, 0xf0008000, 0xf1c0e3ff, "Iibss8", cfarch)
            r(prefix + s, 0xf000a000, 0xf1c0e3ff, "Iis8qs", cfarch)


fmove("fmove", 0x00, FPU_68K, CF_FPU, "bdlpswx")
fmove("fsmove", 0x40, FROM_68040, CF_FPU, "bdlswxp")
fmove("fdmove", 0x44, FROM_68040, CF_FPU, "bdlswxp")
r("fmovecrx", 0xf0005c00, 0xf1fffc00, "Ii#CF7", FPU_68K)
# ColdFire: static lists only, (Ay) and (d16,Ay).
r("fmovemd", 0xf000f000, 0xf1c0ff00, "Iil3ys", CF_FPU)
r("fmovemd", 0xf000d000, 0xf1c0ff00, "Iizsl3", CF_FPU)
# 68881: register to memory (predecrement list order reversed), memory to
# register, static lists and a data register holding the list.
r("fmovemx", 0xf020e000, 0xf1f8ff00, "IiL3-s", FPU_68K)
r("fmovemx", 0xf020e800, 0xf1f8ff8f, "IiDk-s", FPU_68K)
r("fmovemx", 0xf000f000, 0xf1c0ff00, "Iil3&s", FPU_68K)
r("fmovemx", 0xf000f800, 0xf1c0ff8f, "IiDk&s", FPU_68K)
r("fmovemx", 0xf018d000, 0xf1f8ff00, "Ii+sl3", FPU_68K)
r("fmovemx", 0xf018d800, 0xf1f8ff8f, "Ii+sDk", FPU_68K)
r("fmovemx", 0xf000d000, 0xf1c0ff00, "Ii!sl3", FPU_68K)
r("fmovemx", 0xf000d800, 0xf1c0ff8f, "Ii!sDk", FPU_68K)
# Floating-point control registers, one or several at once.
r("fmoveml", 0xf000a000, 0xf1c0e3ff, "IiL8%s", FPU_68K)
r("fmoveml", 0xf0008000, 0xf1c0e3ff, "Ii*lL8", FPU_68K)
r("fmoveml", 0xf000a000, 0xf1c0e3ff, "IiL8qs", CF_FPU)
r("fmoveml", 0xf0008000, 0xf1c0e3ff, "IibsL8", CF_FPU)
r("fmovem", 0xf020e000, 0xf1f8ff00, "IiL3-s", FPU_68K)
r("fmovem", 0xf000f000, 0xf1c0ff00, "Iil3&s", FPU_68K)
r("fmovem", 0xf018d000, 0xf1f8ff00, "Ii+sl3", FPU_68K)
r("fmovem", 0xf000d000, 0xf1c0ff00, "Ii!sl3", FPU_68K)
r("fmovem", 0xf000a000, 0xf1c0e3ff, "IiL8%s", FPU_68K)
r("fmovem", 0xf0008000, 0xf1c0e3ff, "Ii*lL8", FPU_68K)
fop("fmul", 0x23, cf=True, monadic=False)
fop("fsmul", 0x63, arch=FROM_68040, cf=True, monadic=False)
fop("fdmul", 0x67, arch=FROM_68040, cf=True, monadic=False)
fop("fneg", 0x1a, cf=True)
fop("fsneg", 0x5a, arch=FROM_68040, cf=True)
fop("fdneg", 0x5e, arch=FROM_68040, cf=True)
r("fnop", 0xf0800000, 0xf1ffffff, "Ii", FPU_68K | CF_FPU)
fop("frem", 0x25, monadic=False)
r("frestore", w(0xf140), w(0xf1c0), "Id!s", FPU_68K)
r("frestore", w(0xf158), w(0xf1f8), "Id+s", FPU_68K)
r("frestore", w(0xf140), w(0xf1c0), "Idzs", CF_FPU)
r("fsave", w(0xf100), w(0xf1c0), "Id&s", FPU_68K)
r("fsave", w(0xf120), w(0xf1f8), "Id-s", FPU_68K)
r("fsave", w(0xf100), w(0xf1c0), "Idys", CF_FPU)
fop("fscale", 0x26, monadic=False)
for c in sorted(FCONDS):
    r("fs" + c, 0xf0400000 | FCONDS.index(c), 0xf1c0ffff, "Ii$s", M68881)
fop("fsgldiv", 0x24, monadic=False)
fop("fsglmul", 0x27, monadic=False)
fop("fsin", 0x0e)
fop("fsincos", 0x30, monadic=False, tail="F3F7")
fop("fsinh", 0x02)
fop("fsqrt", 0x04, cf=True)
fop("fssqrt", 0x41, arch=FROM_68040, cf=True)
fop("fdsqrt", 0x45, arch=FROM_68040, cf=True)
fop("fsub", 0x28, cf=True, monadic=False)
fop("fssub", 0x68, arch=FROM_68040, cf=True, monadic=False)
fop("fdsub", 0x6c, arch=FROM_68040, cf=True, monadic=False)
fop("ftan", 0x0f)
fop("ftanh", 0x09)
fop("ftentox", 0x12)
for c in sorted(FCONDS):
    r("ftrap" + c, 0xf07c0000 | FCONDS.index(c), 0xf1ffffff, "Ii", FPU_68K)
for c in sorted(FCONDS):
    r("ftrap" + c + "w", 0xf07a0000 | FCONDS.index(c), 0xf1ffffff, "Ii^w", FPU_68K)
for c in sorted(FCONDS):
    r("ftrap" + c + "l", 0xf07b0000 | FCONDS.index(c), 0xf1ffffff, "Ii^l", FPU_68K)
# ftst has no destination register.
for s in "bdlpswx":
    mem = 0xf0004000 | (FMT[s] << 10) | 0x3a
    if s == "x":
        r("ftstx", 0xf000003a, 0xf1c0e07f, "IiF8", FPU_68K)
        r("ftstx", mem, 0xf1c0fc7f, "Ii;x", FPU_68K)
        continue
    r("ftst" + s, mem, 0xf1c0fc7f, "Ii;" + IMM[s], FPU_68K)
    if s == "d":
        r("ftstd", 0xf000003a, 0xf1c0e07f, "IiF8", CF_FPU)
        r("ftstd", mem, 0xf1c0fc7f, "Iiws", CF_FPU)
    elif s != "p":
        r("ftst" + s, mem, 0xf1c0fc7f, "Iibs", CF_FPU)
fop("ftwotox", 0x11)

# ---------------------------------------------------------------- integer again
r("halt", w(0x4ac8), w(0xffff), "", M68060 | CF)
r("illegal", w(0x4afc), w(0xffff), "", FROM_68000 | CF)
r("intouch", w(0xf428), w(0xfff8), "As", CF_ISA_B)
r("jmp", w(0x4ec0), w(0xffc0), "!s", FROM_68000 | CF)
r("jra", w(0x6000), w(0xff00), "Bg", FROM_68000 | CF)
r("jra", w(0x4ec0), w(0xffc0), "!s", FROM_68000 | CF)
r("jsr", w(0x4e80), w(0xffc0), "!s", FROM_68000 | CF)
r("jbsr", w(0x6100), w(0xff00), "Bg", FROM_68000 | CF)
r("jbsr", w(0x4e80), w(0xffc0), "!s", FROM_68000 | CF)
r("lea", w(0x41c0), w(0xf1c0), "!sAd", FROM_68000 | CF)
r("lpstop", 0xf80001c0, 0xffffffff, "#w", CPU32 | M68060, size=6)
# Displacements of link and rtd are signed words and longs (W, L).
r("linkw", w(0x4e50), w(0xfff8), "As#W", FROM_68000 | CF)
r("linkl", w(0x4808), w(0xfff8), "As#L", FROM_68020 | CPU32)
r("link", w(0x4e50), w(0xfff8), "As#W", FROM_68000 | CF)
r("link", w(0x4808), w(0xfff8), "As#l", FROM_68020 | CPU32)
shift("lsl", "ls", True)
shift("lsr", "ls", False)


def mac(name, sub):
    """mac and msac for the MAC unit, then the EMAC forms with an accumulator."""
    for size, half in (("w", "u"), ("l", "R")):
        szb = 0x800 if size == "l" else 0
        sb = 0x100 if sub else 0
        y, x = half + "N", half + "o"
        ry, rx = half + "M", half + "m"
        r(name + size, 0xa0800000 | szb | sb, 0xf1800910, y + x + "iI4/Rn", CF_MAC)
        r(name + size, 0xa0800000 | szb | sb, 0xf1800910, y + x + "4/Rn", CF_MAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1b00910, ry + rx + "iI", CF_MAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1b00910, ry + rx, CF_MAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1000900, y + x + "iI4/RneG", CF_EMAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1000900, y + x + "4/RneG", CF_EMAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1300900, ry + rx + "iIeH", CF_EMAC)
        r(name + size, 0xa0000000 | szb | sb, 0xf1300900, ry + rx + "eH", CF_EMAC)


mac("mac", False)
r("moveal", w(0x2040), w(0xf1c0), "*lAd", FROM_68000 | CF)
r("moveaw", w(0x3040), w(0xf1c0), "*wAd", FROM_68000 | CF)
r("movclrl", w(0xa1c0), w(0xf9f0), "eFRs", CF_EMAC)
r("movec", 0x4e7a0000, 0xffff0000, "JjR1", FROM_68010)
r("movec", 0x4e7a0000, 0xffff0000, "#jR1", FROM_68010)
r("movec", 0x4e7b0000, 0xffff0000, "R1Jj", FROM_68010 | CF)
r("movec", 0x4e7b0000, 0xffff0000, "R1#j", FROM_68010 | CF)
r("movemw", 0x48800000, 0xffc00000, "Lw&s", FROM_68000)
r("movemw", 0x48a00000, 0xfff80000, "lw-s", FROM_68000)
r("movemw", 0x4c800000, 0xffc00000, "!sLw", FROM_68000)
r("movemw", 0x4c980000, 0xfff80000, "+sLw", FROM_68000)
r("movemw", 0x48800000, 0xffc00000, "#w>s", FROM_68000)
r("movemw", 0x4c800000, 0xffc00000, "<s#w", FROM_68000)
r("moveml", 0x48c00000, 0xffc00000, "Lw&s", FROM_68000)
r("moveml", 0x48e00000, 0xfff80000, "lw-s", FROM_68000)
r("moveml", 0x4cc00000, 0xffc00000, "!sLw", FROM_68000)
r("moveml", 0x4cd80000, 0xfff80000, "+sLw", FROM_68000)
r("moveml", 0x48c00000, 0xffc00000, "Lwys", CF)
r("moveml", 0x4cc00000, 0xffc00000, "ysLw", CF)
r("moveml", 0x48c00000, 0xffc00000, "#w>s", FROM_68000)
r("moveml", 0x4cc00000, 0xffc00000, "<s#w", FROM_68000)
r("movepw", w(0x0188), w(0xf1f8), "Ddds", FROM_68000)
r("movepw", w(0x0108), w(0xf1f8), "dsDd", FROM_68000)
r("movepl", w(0x01c8), w(0xf1f8), "Ddds", FROM_68000)
r("movepl", w(0x0148), w(0xf1f8), "dsDd", FROM_68000)
r("moveq", w(0x7000), w(0xf100), "MsDd", FROM_68000 | CF)
r("moveq", w(0x7000), w(0xf100), "#BDd", FROM_68000 | CF)


def coldfire_move(size):
    """ColdFire moves: an instruction is at most three words long, so the
    destinations a source allows shrink as the source grows.  Registers and
    register-indirect sources reach every destination; (d16,Ay) and (d16,PC)
    reach Dx, (Ax), (Ax)+, -(Ax) and (d16,Ax); the longer sources reach only
    Dx, (Ax), (Ax)+ and -(Ax).  ISA_B adds an immediate byte or word stored
    to (d16,Ax)."""
    op = {"b": 0x1000, "w": 0x3000, "l": 0x2000}[size]
    name = "move" + size
    if size == "b":
        # No address register as a byte source or destination: the register
        # sources and destinations are named one mode at a time.
        for kind, mode in (("D", 0), ("a", 2), ("+", 3), ("-", 4)):
            r(name, w(op | mode << 3), w(0xf038), kind + "s$d", CF)
        r(name, w(op), w(0xf000), "nsqd", CF)
        for kind, mode in (("D", 0), ("a", 2), ("+", 3), ("-", 4)):
            r(name, w(op | mode << 6), w(0xf1c0), "ob" + kind + "d", CF)
    else:
        # An address register destination is movea, whose rows come first.
        r(name, w(op), w(0xf000), "ms%d", CF)
        r(name, w(op), w(0xf000), "nspd", CF)
        r(name, w(op), w(0xf000), "o" + size + "md", CF)
    if size != "l":
        r(name, w(op | 0x017c), w(0xf1ff), "#" + size + "nd", CF_ISA_B)


def status_moves(name):
    """Moves from and to the status and condition-code registers.  ColdFire
    moves them from and to a data register only, and loads them from an
    immediate too."""
    r(name, w(0x40c0), w(0xffc0), "Ss$s", FROM_68000)
    r(name, w(0x40c0), w(0xfff8), "SsDs", CF)
    r(name, w(0x42c0), w(0xffc0), "Cs$s", FROM_68010)
    r(name, w(0x42c0), w(0xfff8), "CsDs", CF)
    r(name, w(0x44c0), w(0xffc0), ";wCd", FROM_68000)
    r(name, w(0x44c0), w(0xfff8), "DsCd", CF)
    r(name, w(0x44fc), w(0xffff), "#wCd", CF)
    r(name, w(0x46c0), w(0xffc0), ";wSd", FROM_68000)
    r(name, w(0x46c0), w(0xfff8), "DsSd", CF)
    r(name, w(0x46fc), w(0xffff), "#wSd", CF)


r("moveb", w(0x1000), w(0xf000), ";b$d", FROM_68000)
coldfire_move("b")
status_moves("movew")
r("movew", w(0x3000), w(0xf000), "*w$d", FROM_68000)
coldfire_move("w")
r("movel", w(0x4e60), w(0xfff8), "AsUd", FROM_68000 | CF_USP)
r("movel", w(0x4e68), w(0xfff8), "UdAs", FROM_68000 | CF_USP)
r("movel", w(0x2000), w(0xf000), "*l$d", FROM_68000)
coldfire_move("l")
# The MAC and EMAC registers.
r("movel", w(0xa180), w(0xfff0), "EsRs", CF_MAC)
r("movel", w(0xa180), w(0xf9f0), "eFRs", CF_EMAC)
r("movel", w(0xa110), w(0xf9fc), "efeF", CF_EMAC)
r("movel", w(0xab80), w(0xfbf0), "g]Rs", CF_EMAC)
r("movel", w(0xa980), w(0xfff0), "GsRs", CF_MAC | CF_EMAC)
r("movel", w(0xa9c0), w(0xffff), "GsCs", CF_MAC | CF_EMAC)
r("movel", w(0xad80), w(0xfff0), "HsRs", CF_MAC | CF_EMAC)
r("movel", w(0xa100), w(0xffc0), "*lEs", CF_MAC)
r("movel", w(0xa100), w(0xf9c0), "*leF", CF_EMAC)
r("movel", w(0xab00), w(0xfbc0), "*lg]", CF_EMAC)
r("movel", w(0xa900), w(0xffc0), "*lGs", CF_MAC | CF_EMAC)
r("movel", w(0xad00), w(0xffc0), "*lHs", CF_MAC | CF_EMAC)
status_moves("move")
r("move", w(0x4e60), w(0xfff8), "AsUd", FROM_68000 | CF_USP)
r("move", w(0x4e68), w(0xfff8), "UdAs", FROM_68000 | CF_USP)
r("mov3ql", w(0xa140), w(0xf1c0), "xd%s", CF_ISA_B)
r("mvsb", w(0x7100), w(0xf1c0), "*bDd", CF_ISA_B)
r("mvsw", w(0x7140), w(0xf1c0), "*wDd", CF_ISA_B)
r("mvzb", w(0x7180), w(0xf1c0), "*bDd", CF_ISA_B)
r("mvzw", w(0x71c0), w(0xf1c0), "*wDd", CF_ISA_B)
for s, op in (("b", 0x0e00), ("w", 0x0e40), ("l", 0x0e80)):
    r("moves" + s, (op << 16) | 0x0800, 0xffc00fff, "R1~s", FROM_68010)
    r("moves" + s, (op << 16), 0xffc00fff, "~sR1", FROM_68010)
r("move16", 0xf6208000, 0xfff88fff, "+s+1", FROM_68040)
r("move16", w(0xf600), w(0xfff8), "+s_L", FROM_68040)
r("move16", w(0xf608), w(0xfff8), "_L+s", FROM_68040)
r("move16", w(0xf610), w(0xfff8), "as_L", FROM_68040)
r("move16", w(0xf618), w(0xfff8), "_Las", FROM_68040)
mac("msac", True)
r("mulsw", w(0xc1c0), w(0xf1c0), ";wDd", FROM_68000 | CF)
r("mulsl", 0x4c000c00, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
# A 32-bit product leaves the Dh field (bits 2-0) unused.
r("mulsl", 0x4c000800, 0xffc08ff8, ";lD1", FROM_68020 | CPU32)
r("mulsl", 0x4c000800, 0xffc08fff, "qsD1", CF)
r("muluw", w(0xc0c0), w(0xf1c0), ";wDd", FROM_68000 | CF)
r("mulul", 0x4c000400, 0xffc08ff8, ";lD3D1", FROM_68020 | CPU32)
r("mulul", 0x4c000000, 0xffc08ff8, ";lD1", FROM_68020 | CPU32)
r("mulul", 0x4c000000, 0xffc08fff, "qsD1", CF)
r("nbcd", w(0x4800), w(0xffc0), "$s", FROM_68000)
for base, op in (("neg", 0x4400), ("negx", 0x4000)):
    r(base + "b", w(op), w(0xffc0), "$s", FROM_68000)
    r(base + "w", w(op | 0x40), w(0xffc0), "$s", FROM_68000)
    r(base + "l", w(op | 0x80), w(0xffc0), "$s", FROM_68000)
    r(base + "l", w(op | 0x80), w(0xfff8), "Ds", CF)
r("nop", w(0x4e71), w(0xffff), "", FROM_68000 | CF)
r("notb", w(0x4600), w(0xffc0), "$s", FROM_68000)
r("notw", w(0x4640), w(0xffc0), "$s", FROM_68000)
r("notl", w(0x4680), w(0xffc0), "$s", FROM_68000)
r("notl", w(0x4680), w(0xfff8), "Ds", CF)
logic_imm("or", 0x0000)
r("orb", w(0x8000), w(0xf1c0), ";bDd", FROM_68000)
r("orb", w(0x8100), w(0xf1c0), "Dd~s", FROM_68000)
r("orw", w(0x8040), w(0xf1c0), ";wDd", FROM_68000)
r("orw", w(0x8140), w(0xf1c0), "Dd~s", FROM_68000)
r("orl", w(0x8080), w(0xf1c0), ";lDd", FROM_68000 | CF)
r("orl", w(0x8180), w(0xf1c0), "Dd~s", FROM_68000 | CF)
r("or", w(0x003c), w(0xffff), "#bCs", FROM_68000)
r("or", w(0x007c), w(0xffff), "#wSs", FROM_68000)
r("pack", w(0x8148), w(0xf1f8), "-s-d#w", FROM_68020)
r("pack", w(0x8140), w(0xf1f8), "DsDd#w", FROM_68020)

# ---------------------------------------------------------------- 68851 MMU
PCONDS = ["bs", "bc", "ls", "lc", "ss", "sc", "as", "ac", "ws", "wc", "is", "ic",
          "gs", "gc", "cs", "cc"]
for c in sorted(PCONDS):
    r("pb" + c, w(0xf080 | PCONDS.index(c)), w(0xffbf), "Bc", M68851)
    r("pb" + c + "w", w(0xf080 | PCONDS.index(c)), w(0xffff), "BW", M68851)
for c in sorted(PCONDS):
    r("pdb" + c, 0xf0480000 | PCONDS.index(c), 0xfff8ffff, "DsBw", M68851)
r("pea", w(0x4840), w(0xffc0), "!s", FROM_68000 | CF)
r("pflusha", w(0xf518), w(0xfff8), "", FROM_68040)
r("pflusha", 0xf0002400, 0xffffffff, "", MMU_68K)


def fc_rows(name, opcode, mask, tail, arch, place="3"):
    """The three ways an MMU instruction names a function code."""
    r(name, opcode | 0x10, mask | 0x10, "T" + place + tail, arch)
    r(name, opcode | 0x08, mask | 0x18, "D" + place + tail, arch)
    r(name, opcode, mask | 0x1e, "f" + place + tail, arch)


fc_rows("pflush", 0xf0003000, 0xfffffe00, "T9", MMU_68K)
fc_rows("pflush", 0xf0003800, 0xffc0fe00, "T9&s", MMU_68K)
r("pflush", w(0xf508), w(0xfff8), "as", FROM_68040)
r("pflushan", w(0xf510), w(0xfff8), "", FROM_68040)
r("pflushn", w(0xf500), w(0xfff8), "as", FROM_68040)
r("pflushr", 0xf000a000, 0xffc0ffff, "|s", M68851)
fc_rows("pflushs", 0xf0003400, 0xfffffe00, "T9", M68851)
fc_rows("pflushs", 0xf0003c00, 0xffc0fe00, "T9&s", M68851)
fc_rows("ploadr", 0xf0002200, 0xffc0ffe0, "&s", MMU_68K)
fc_rows("ploadw", 0xf0002000, 0xffc0ffe0, "&s", MMU_68K)
r("plpar", w(0xf5c8), w(0xfff8), "as", M68060)
r("plpaw", w(0xf588), w(0xfff8), "as", M68060)
# pmove: group 010 holds tc, drp, srp, crp, cal, val, scc and ac; group 011
# holds psr, pcsr, bad and bac; group 000 the 68030 transparent translation
# registers.
# Loading one: the immediate has the register's size.  tc is 32 bits;
# drp, srp and crp are 64 (no immediate form is printable); cal, val and scc
# are 8 bits and ac 16.
r("pmove", 0xf0004000, 0xffc0ffff, "*l08", MMU_68K)
r("pmove", 0xf0004400, 0xffc0f7ff, "|s08", MMU_68K)
r("pmove", 0xf0004800, 0xffc0ffff, "|s08", MMU_68K)
r("pmove", 0xf0005000, 0xffc0fbff, "*b08", M68851)
r("pmove", 0xf0005800, 0xffc0ffff, "*b08", M68851)
r("pmove", 0xf0005c00, 0xffc0ffff, "*w08", M68851)
r("pmove", 0xf0004200, 0xffc0e3ff, "08%s", MMU_68K)
r("pmove", 0xf0006000, 0xffc0e3e3, "*w38", MMU_68K)
r("pmove", 0xf0006200, 0xffc0e3e3, "38%s", MMU_68K)
r("pmove", 0xf0000800, 0xffc0fbff, "*l28", M68030)
r("pmove", 0xf0000a00, 0xffc0fbff, "28%s", M68030)
r("pmovefd", 0xf0004100, 0xffc0ffff, "*l08", M68030)
r("pmovefd", 0xf0004900, 0xffc0fbff, "|s08", M68030)
r("pmovefd", 0xf0000900, 0xffc0fbff, "*l28", M68030)
r("prestore", w(0xf140), w(0xffc0), "&s", M68851)
r("prestore", w(0xf158), w(0xfff8), "+s", M68851)
r("psave", w(0xf100), w(0xffc0), "&s", M68851)
r("psave", w(0xf120), w(0xfff8), "-s", M68851)
for c in sorted(PCONDS):
    r("ps" + c, 0xf0400000 | PCONDS.index(c), 0xffc0ffff, "$s", M68851)
for name, rw in (("ptestr", 0x200), ("ptestw", 0)):
    fc_rows(name, 0xf0008000 | rw, 0xffc0e3e0, "&st8", MMU_68K)
    fc_rows(name, 0xf0008100 | rw, 0xffc0e300, "&st8A9", MMU_68K)
    r(name, w(0xf568 if rw else 0xf548), w(0xfff8), "as", M68040)
for c in sorted(PCONDS):
    r("ptrap" + c + "w", 0xf07a0000 | PCONDS.index(c), 0xffffffff, "^w", M68851)
    r("ptrap" + c + "l", 0xf07b0000 | PCONDS.index(c), 0xffffffff, "^l", M68851)
    r("ptrap" + c, 0xf07c0000 | PCONDS.index(c), 0xffffffff, "", M68851)
r("pulse", w(0x4acc), w(0xffff), "", CF)
r("pvalid", 0xf0002800, 0xffc0ffff, "Vs&s", M68851)
r("pvalid", 0xf0002c00, 0xffc0fff8, "A3&s", M68851)

# ---------------------------------------------------------------- the rest
r("remsl", 0x4c400800, 0xffc08ff8, "qsD3D1", CF_HWDIV)
r("remul", 0x4c400000, 0xffc08ff8, "qsD3D1", CF_HWDIV)
r("reset", w(0x4e70), w(0xffff), "", FROM_68000)
shift("rol", "ro", True)
shift("ror", "ro", False)
shift("roxl", "rox", True)
shift("roxr", "rox", False)
r("rtd", w(0x4e74), w(0xffff), "#W", FROM_68010)
r("rte", w(0x4e73), w(0xffff), "", FROM_68000 | CF)
r("rtm", w(0x06c0), w(0xfff0), "Rs", M68020)
r("rtr", w(0x4e77), w(0xffff), "", FROM_68000)
r("rts", w(0x4e75), w(0xffff), "", FROM_68000 | CF)
r("satsl", w(0x4c80), w(0xfff8), "Ds", CF_ISA_B)
r("sbcd", w(0x8100), w(0xf1f8), "DsDd", FROM_68000)
r("sbcd", w(0x8108), w(0xf1f8), "-s-d", FROM_68000)
for c in sorted(CONDS):
    r("s" + c, w(0x50c0 | CONDS.index(c) << 8), w(0xffc0), "$s", FROM_68000)
    r("s" + c, w(0x50c0 | CONDS.index(c) << 8), w(0xfff8), "Ds", CF)
r("stop", w(0x4e72), w(0xffff), "#w", FROM_68000 | CF)
r("strldsr", 0x40e746fc, 0xffffffff, "#w", CF_ISA_A_PLUS, size=6)
r("subal", w(0x91c0), w(0xf1c0), "*lAd", FROM_68000 | CF)
r("subaw", w(0x90c0), w(0xf1c0), "*wAd", FROM_68000)
r("subib", w(0x0400), w(0xffc0), "#b$s", FROM_68000)
r("subiw", w(0x0440), w(0xffc0), "#w$s", FROM_68000)
r("subil", w(0x0480), w(0xffc0), "#l$s", FROM_68000)
r("subil", w(0x0480), w(0xfff8), "#lDs", CF)
r("subqb", w(0x5100), w(0xf1c0), "Qd$s", FROM_68000)
r("subqw", w(0x5140), w(0xf1c0), "Qd%s", FROM_68000)
r("subql", w(0x5180), w(0xf1c0), "Qd%l", FROM_68000 | CF)
r("subb", w(0x9000), w(0xf1c0), ";bDd", FROM_68000)
r("subb", w(0x9100), w(0xf1c0), "Dd~s", FROM_68000)
r("subw", w(0x9040), w(0xf1c0), "*wDd", FROM_68000)
r("subw", w(0x9140), w(0xf1c0), "Dd~s", FROM_68000)
r("subl", w(0x9080), w(0xf1c0), "*lDd", FROM_68000 | CF)
r("subl", w(0x9180), w(0xf1c0), "Dd~s", FROM_68000 | CF)
r("subxb", w(0x9100), w(0xf1f8), "DsDd", FROM_68000)
r("subxb", w(0x9108), w(0xf1f8), "-s-d", FROM_68000)
r("subxw", w(0x9140), w(0xf1f8), "DsDd", FROM_68000)
r("subxw", w(0x9148), w(0xf1f8), "-s-d", FROM_68000)
r("subxl", w(0x9180), w(0xf1f8), "DsDd", FROM_68000 | CF)
r("subxl", w(0x9188), w(0xf1f8), "-s-d", FROM_68000)
r("swap", w(0x4840), w(0xfff8), "Ds", FROM_68000 | CF)
# A switch table: the illegal word followed by the number of cases.
r("swbeg", w(0x4afc), w(0xffff), "#w", FROM_68000 | CF)
r("swbegl", w(0x4afb), w(0xffff), "#l", FROM_68000 | CF)
# The ColdFire semaphore works on memory only.
r("tas", w(0x4ac0), w(0xffc0), "$s", FROM_68000)
r("tas", w(0x4ac0), w(0xffc0), "~s", CF_ISA_B)
# CPU32 table lookup: a table in memory, or interpolation between two data
# registers.  Signed (bit 11), no rounding (bit 10), size in bits 7-6.
for sign, s in (("s", 0x800), ("u", 0)):
    for rnd, n in (("", 0), ("n", 0x400)):
        for size, sz in (("b", 0), ("w", 0x40), ("l", 0x80)):
            op = 0xf8000100 | s | n | sz
            r("tbl" + sign + rnd + size, op, 0xffc08fff, "!sD1", CPU32)
            r("tbl" + sign + rnd + size, op & ~0x100, 0xfff88ff8, "DsD3D1", CPU32)
r("trap", w(0x4e40), w(0xfff0), "Ts", FROM_68000 | CF)
for c in sorted(CONDS):
    r("trap" + c, w(0x50fc | CONDS.index(c) << 8), w(0xffff), "",
      FROM_68020 | CPU32 | (CF if c == "f" else 0))
for c in sorted(CONDS):
    r("trap" + c + "w", w(0x50fa | CONDS.index(c) << 8), w(0xffff), "#w",
      FROM_68020 | CPU32 | (CF if c == "f" else 0))
for c in sorted(CONDS):
    r("trap" + c + "l", w(0x50fb | CONDS.index(c) << 8), w(0xffff), "#l",
      FROM_68020 | CPU32 | (CF if c == "f" else 0))
r("trapv", w(0x4e76), w(0xffff), "", FROM_68000)
# The 68000 and 68010 test only data-alterable operands; the 68020 adds
# address registers, PC-relative operands and immediates.
r("tstb", w(0x4a00), w(0xffc0), "$s", FROM_68000)
r("tstb", w(0x4a00), w(0xffc0), ";b", FROM_68020 | CPU32 | CF)
r("tstw", w(0x4a40), w(0xffc0), "$s", FROM_68000)
r("tstw", w(0x4a40), w(0xffc0), "*w", FROM_68020 | CPU32 | CF)
r("tstl", w(0x4a80), w(0xffc0), "$s", FROM_68000)
r("tstl", w(0x4a80), w(0xffc0), "*l", FROM_68020 | CPU32 | CF)
r("unlk", w(0x4e58), w(0xfff8), "As", FROM_68000 | CF)
r("unpk", w(0x8188), w(0xf1f8), "-s-d#w", FROM_68020)
r("unpk", w(0x8180), w(0xf1f8), "DsDd#w", FROM_68020)
r("wddatab", w(0xfb00), w(0xffc0), "~s", CF)
r("wddataw", w(0xfb40), w(0xffc0), "~s", CF)
r("wddatal", w(0xfb80), w(0xffc0), "~s", CF)
r("wdebug", 0xfbc00003, 0xffc0ffff, "ys", CF)

HEADER = """\
// The 68k opcode table.  Generated by tools/gen_m68k_table.py from its
// family descriptions; edit the generator, not this file.
#include "disasm/m68k_opcodes.h"

const m68k_opcode m68k_opcode_table[] = {
"""

# Mnemonics whose last letter may be a size: the letters each allows.
INTEGER_SIZES, BRANCH_SIZES, FP_SIZES = "bwl", "swl", "bwlsdxp"
SIZED = {}
for base in ("add adda addi addq addx and andi asl asr cas cas2 chk chk2 clr cmp cmp2 cmpa "
             "cmpi cmpm divs divsl divu divul eor eori ext extb link lsl lsr mac move movea "
             "movem movep moves movclr mov3q msac muls mulu mvs mvz neg negx not or ori rems "
             "remu rol ror roxl roxr sats sub suba subi subq subx swbeg tbls tblsn tblu tblun "
             "tst wddata").split():
    SIZED[base] = INTEGER_SIZES
for base in ["bra", "bsr"] + ["b" + c for c in CONDS[2:]] + ["pb" + c for c in PCONDS]:
    SIZED[base] = BRANCH_SIZES
for c in CONDS:
    SIZED["trap" + c] = INTEGER_SIZES
for c in FCONDS:
    SIZED["fb" + c] = SIZED["ftrap" + c] = INTEGER_SIZES
for c in PCONDS:
    SIZED["ptrap" + c] = INTEGER_SIZES
for base in ("abs acos add asin atan atanh cmp cos cosh div etox etoxm1 getexp getman int "
             "intrz log10 log2 logn lognp1 mod move movecr movem mul neg rem scale sgldiv "
             "sglmul sin sincos sinh sqrt sub tan tanh tentox tst twotox").split():
    for prefix in ("f", "fs", "fd"):
        SIZED[prefix + base] = FP_SIZES


def motorola_name(name, args):
    """The mnemonic in Motorola syntax: the size after a dot, and the
    assembler's jump aliases under the instruction they stand for."""
    if name in ("jra", "jbsr"):
        name = {"jra": ("bra", "jmp"), "jbsr": ("bsr", "jsr")}[name][args != "Bg"]
    elif name[:1] == "j" and name[1:] in CONDS:
        name = "b" + name[1:]
    elif name[:2] == "fj" and name[2:] in FCONDS:
        name = "fb" + name[2:]
    base, size = name[:-1], name[-1:]
    if size in SIZED.get(base, ""):
        return base + "." + size
    return name


def emit():
    out = [HEADER]
    for name, size, op, mask, args, arch in rows:
        out.append('  {"%s", %d, 0x%08x, 0x%08x, "%s", 0x%x},\n'
                   % (name, size, op, mask, args, arch))
    out.append("};\n\nconst int m68k_opcode_count = %d;\n" % len(rows))
    out.append("\n// The mnemonic of each row in Motorola syntax.\n")
    out.append("const char *const m68k_motorola_names[] = {\n")
    line = " "
    for name, _size, _op, _mask, args, _arch in rows:
        piece = ' "%s",' % motorola_name(name, args)
        if len(line) + len(piece) > 78:
            out.append(line + "\n")
            line = " "
        line += piece
    out.append(line + "\n};\n")
    sys.stdout.write("".join(out))


def check():
    seen, last = {}, None
    for i, (name, *_rest) in enumerate(rows):
        if name != last and name in seen:
            print("not adjacent: %s at %d (first %d)" % (name, i, seen[name]))
        seen.setdefault(name, i)
        last = name
    print("rows:", len(rows))
    for i, row in enumerate(rows):
        if len(sys.argv) > 2 and row[0] in sys.argv[2:]:
            print(i, row)


if __name__ == "__main__":
    if "--check" in sys.argv:
        check()
    else:
        emit()
