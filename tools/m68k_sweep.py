#!/usr/bin/python3
"""Sweeps every first word through our decoder and capstone, and compares
whether each accepts the word and the instruction length.

  /usr/bin/python3 tools/m68k_sweep.py DUMP [machine] [--show CLASS]
  /usr/bin/python3 tools/m68k_sweep.py DUMP [machine] --code FILE [--show-all]
  /usr/bin/python3 tools/m68k_sweep.py DUMP --motorola [machine...] [--samples N]
                                        [--combinations]

DUMP is the built bench_m68k_dump.  Each first word is followed by five
tails of extension words (below), so that brief and full extension-word
forms are reached.  Results are counted
per instruction class (the top four bits of the first word); disagreements
are listed with --show.  Capstone's syntax differs from ours, so only
acceptance and length are compared here; operand texts of the disagreeing
words are printed side by side for deciding from the Motorola references.

With --motorola the decoder prints Motorola syntax (-M motorola) and the
whole text, mnemonic and operands, is compared with capstone's on the
68000, 68020, 68040 and 68060 (or the machines named).  Both texts are
first brought to one notation (lower case, no blanks after commas, every
number as its value whether written with "$", "0x" or in decimal); each
remaining difference is then explained by the classes of DIFFERENCES below,
each decided from the M68000 family programmer's reference manual, and
the words are counted per class.  Words that no class explains are listed
as "unexplained"; words that only one side accepts, or that the two read
with different lengths, are counted apart.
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
# and outer displacements, pre- and post-indexed; a floating-point word
# (fmove.d <ea>,fp0) with a real immediate after it.
TAILS = [bytes.fromhex(t.replace(" ", "")) for t in (
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000",
    "0010 2000 0030 0040 0050 0060 0070 0080 0090 00a0",
    "0922 0010 0020 0930 0000 0100 0000 0200 0000 0000",
    "1d36 0000 0010 0000 0020 0126 0030 0040 0000 0000",
    "5400 3ff8 0000 0000 0000 0010 0000 0020 0000 0000")]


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


# ---------------------------------------------------------------- Motorola

NUMBER = re.compile(r"(?<![a-z0-9_.])(-?)(\$[0-9a-f]+|0x[0-9a-f]+|[0-9]+)(?![0-9a-z])")


def canonical(text):
    """One notation for both texts: lower case, no blanks after commas,
    numbers as signed decimal values."""
    text = text.strip().lower()
    text = re.sub(r",\s+", ",", text)
    text = re.sub(r"\s*\*\s*", "*", text)
    text = re.sub(r"\s+", " ", text)

    def value(m):
        digits = m.group(2)
        if digits.startswith("$"):
            n = int(digits[1:], 16)
        elif digits.startswith("0x"):
            n = int(digits[2:], 16)
        else:
            n = int(digits)
        return str(-n if m.group(1) else n)
    return NUMBER.sub(value, text)


def split_insn(text):
    name, _, ops = text.partition(" ")
    return name, ops


# Each class: a name, the verdict from the Motorola references, and a
# rewrite of (ours, capstone's) that removes the difference when it is
# present.  Rewrites go in this order; the class of a word is the list of
# rewrites that changed something before the two texts agreed.
def rewrite_operands(fn):
    def apply(ours, theirs):
        (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
        oo, to = fn(oo, to)
        return (on + " " + oo).strip(), (tn + " " + to).strip()
    return apply


def old_style_displacement(ours, theirs):
    # capstone: d16(An), d8(An,Xn), bd(Xn), bd(pc); ours: (d16,An) ...
    theirs = re.sub(r"(?<![\w.])(-?\d+)\(((?:a[0-7]|sp|pc|d[0-7])[^()]*)\)", r"(\1,\2)", theirs)
    return ours, theirs


def zero_displacement(ours, theirs):
    # Displacements of 0 that the instruction holds: the 8-bit one before
    # a base and an index, an outer one of a memory-indirect mode.  We
    # write them, capstone leaves them out.
    ours = re.sub(r"([(\[])0,([^,()\[\]]+,)", r"\1\2", ours)
    ours = re.sub(r"(\[[^\]]*\](?:,[^,()]+)?),0\)", r"\1)", ours)
    return ours, theirs


def pc_relative_base(ours, theirs):
    """PC-relative targets that differ by the words before the operand's
    own extension word: capstone adds the displacement to the address of
    the first extension word."""
    pattern = re.compile(r"\((-?\d+),pc")
    a, b = pattern.findall(ours), pattern.findall(theirs)
    if not a or len(a) != len(b) or not any(int(x) - int(y) in (2, 4, 6, 8) for x, y in zip(a, b)):
        return ours, theirs
    if not all(int(x) - int(y) in (0, 2, 4, 6, 8) for x, y in zip(a, b)):
        return ours, theirs
    values = iter(a)
    return ours, pattern.sub(lambda m: "(%s,pc" % next(values), theirs)


def movec_direction(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    if on == tn == "movec" and oo.count(",") == 1 and to.count(",") == 1:
        x, y = to.split(",")
        if oo == y + "," + x:
            return ours, tn + " " + oo
    return ours, theirs


def left_out_adjustment(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    if on == tn and on in ("pack", "unpk") and re.fullmatch(re.escape(to) + r",#-?\d+", oo):
        return ours, tn + " " + oo
    return ours, theirs


def coprocessor_id(ours, theirs):
    return re.sub(r"\(cpid=\d\) ?", "", ours).replace(" ,", " "), theirs


FP_CONDITIONS = ("f eq ogt oge olt ole ogl or un ueq ugt uge ult ule ne t sf seq gt ge lt le gl "
                 "gle ngle ngl nle nlt nge ngt sne st").split()


def fp_condition(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    pattern = r"(fb|fs|fdb|ftrap)(%s)(\.[a-z])?" % "|".join(FP_CONDITIONS)
    a, b = re.fullmatch(pattern, on), re.fullmatch(pattern, tn)
    if a and b and a.group(1) == b.group(1) and a.group(2) != b.group(2):
        return ours, (a.group(1) + a.group(2) + (b.group(3) or "") + " " + to).strip()
    return ours, theirs


def cache_operands(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    caches = ["nc", "dc", "ic", "bc"]
    if on == tn and on[:4] in ("cinv", "cpus"):
        m = re.fullmatch(r"#(\d)(?:,(a\d|sp))?", to)
        if m and int(m.group(1)) < 4:
            fixed = caches[int(m.group(1))] + (",(%s)" % m.group(2) if m.group(2) else "")
            return ours, tn + " " + fixed
    return ours, theirs


def roxr_byte_register(ours, theirs):
    a = re.fullmatch(r"roxr\.b d(\d),(d\d)", ours)
    b = re.fullmatch(r"roxr\.l #(\d),(d\d)", theirs)
    if a and b and a.group(2) == b.group(2) and (int(a.group(1)) or 8) == int(b.group(1)):
        return ours, ours
    return ours, theirs


def long_size_written_word(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    if on.endswith(".l") and tn == on[:-2] + ".w":
        return ours, (on + " " + to).strip()
    return ours, theirs


def bit_field_registers(ours, theirs):
    a = re.search(r"\{(d\d|#?\d+):(d\d|#?\d+)\}", ours)
    b = re.search(r"\{(\d+):(\d+)\}", theirs)
    if a and b and "d" in a.group(0) and re.sub(r"\D", "", a.group(1)) == b.group(1) and \
            re.sub(r"\D", "", a.group(2)) == b.group(2):
        return ours, theirs.replace(b.group(0), a.group(0))
    return ours, theirs


def mmu_coprocessor(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    if on[:1] == "p" and tn[:1] == "f":
        return ours, ours
    return ours, theirs


def move16_indirect(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    if on == tn == "move16":
        fixed = re.sub(r"(?<![(\w])(a\d|sp)(?![)\w])", r"(\1)", to)
        if fixed == oo:
            return ours, tn + " " + fixed
    return ours, theirs


def ccr_low_byte(ours, theirs):
    a = re.search(r"#(-?\d+),ccr", ours)
    b = re.search(r"#(-?\d+),ccr", theirs)
    if a and b and a.group(1) != b.group(1) and int(a.group(1)) & 0xff == int(b.group(1)):
        return ours, theirs.replace(b.group(0), a.group(0))
    return ours, theirs


def absolute_parentheses(ours, theirs):
    return ours, re.sub(r"(?<![)\w])(-?\d+)\.([wl])\b", r"(\1).\2", theirs)


def stack_pointer_name(ours, theirs):
    return re.sub(r"\bsp\b", "a7", ours), theirs


def bit_field_immediates(ours, theirs):
    def strip(m):
        return m.group(0).replace("#", "")
    ours = re.sub(r"\{[^}]*\}", strip, ours)
    # capstone writes the width field of 0 as 32, as we do.
    return ours, theirs


def sized_pattern(ours, theirs):
    """Numbers equal as bit patterns of 8, 16 or 32 bits: a signed
    quantity we print signed, capstone unsigned."""
    a, b = NUMBERS_IN.split(ours), NUMBERS_IN.split(theirs)
    if len(a) != len(b):
        return ours, theirs
    out = []
    for x, y in zip(a, b):
        if x != y and re.fullmatch(r"-?\d+", x) and re.fullmatch(r"-?\d+", y):
            xi, yi = int(x), int(y)
            if any((xi - yi) % (1 << bits) == 0 and abs(xi) < (1 << bits) and abs(yi) < (1 << bits)
                   for bits in (8, 16, 32)):
                x = y
        out.append(x)
    return "".join(out), theirs


NUMBERS_IN = re.compile(r"(-?\d+)")


def real_immediates(ours, theirs):
    """Real numbers equal to six decimals: capstone prints %f, we print the
    shortest form that gives the value back."""
    ro = re.findall(r"#(-?[0-9.]+(?:e[-+]\d+)?)", ours)
    rt = re.findall(r"#(-?[0-9.]+(?:e[-+]\d+)?)", theirs)
    if len(ro) != 1 or len(rt) != 1 or ("." not in ro[0] and "e" not in ro[0]):
        return ours, theirs
    try:
        if abs(float(ro[0]) - float(rt[0])) <= 1e-6 * max(1.0, abs(float(ro[0]))):
            return ours.replace("#" + ro[0], "#" + rt[0], 1), theirs
    except ValueError:
        pass
    return ours, theirs


def mnemonic_rewrite(fn):
    def apply(ours, theirs):
        (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
        tn2 = fn(on, tn)
        return ours, (tn2 + " " + to).strip()
    return apply


def short_branch(ours_name, name):
    return name[:-2] + ".s" if name.endswith(".b") and ours_name.endswith(".s") else name


def dbra(ours_name, name):
    return "dbf" if name == "dbra" and ours_name == "dbf" else name


def implied_size(ours_name, name):
    base, dot, _ = name.partition(".")
    return base if dot and "." not in ours_name and base == ours_name else name


def fp_size_x(ours_name, name):
    return ours_name if name[:1] == "f" and "." not in name and ours_name == name + ".x" else name


def size_left_out(ours_name, name):
    base, dot, _ = ours_name.partition(".")
    return ours_name if dot and "." not in name and base == name else name


def monadic_one_register(ours, theirs):
    (on, oo), (tn, to) = split_insn(ours), split_insn(theirs)
    m = re.fullmatch(r"(fp[0-7]),(fp[0-7])", oo)
    if m and m.group(1) == m.group(2) and to == m.group(1):
        return ours, (tn + " " + oo).strip()
    return ours, theirs


PLACEHOLDER = re.compile(r"invalid|\$aaaa|\[,|\(,|,\)|,\]|^illegal #")

DIFFERENCES = [
    ("capstone-placeholder", "capstone wrong: it prints a placeholder (invalid, $aaaa, an empty "
     "base) for an operand it does not read", None),
    ("old-style-displacement", "both Motorola: capstone writes the MC68000 assembler form "
     "d16(An), d8(An,Xn); ours the (d16,An), (d8,An,Xn) form of the family manual",
     rewrite_operands(old_style_displacement)),
    ("absolute-parentheses", "both Motorola: ($c8).w is the manual's absolute short and long "
     "form, capstone leaves out the parentheses", rewrite_operands(absolute_parentheses)),
    ("zero-displacement-shown", "both Motorola: an encoded 8-bit displacement of 0 (brief "
     "extension word); ours writes it, so that the encoding shows, capstone leaves it out",
     rewrite_operands(zero_displacement)),
    ("a7-as-sp", "both Motorola: sp and a7 name one register; ours writes sp outside register "
     "lists", rewrite_operands(stack_pointer_name)),
    ("bit-field-hash", "both accepted: ours writes the immediate offset and width of a bit field "
     "with #, {#o:#w}; the manual's syntax lines and capstone write {o:w}",
     rewrite_operands(bit_field_immediates)),
    ("pc-relative-base", "capstone wrong: the PC of a PC-relative operand is the address of its "
     "own extension word (the manual, 2.2.11); capstone counts from the instruction's first "
     "extension word when other words come before it", pc_relative_base),
    ("movec-direction", "capstone wrong: movec 4e7a reads a control register into a general "
     "one (movec Rc,Rn); capstone prints the operands the other way round", movec_direction),
    ("pack-adjustment", "capstone wrong: pack and unpk have a third operand, the adjustment "
     "word (the manual: PACK Dx,Dy,#adjustment); capstone leaves it out", left_out_adjustment),
    ("coprocessor-id", "ours right: on the 68020 and 68030 the id field names one of eight "
     "coprocessors; ours shows an id other than the floating-point unit's 1, capstone reads every "
     "id as the floating-point unit", rewrite_operands(coprocessor_id)),
    ("fp-condition", "capstone wrong: it reads the conditional predicate of fbcc, fscc, fdbcc and "
     "ftrapcc wrongly (fbf for every fbcc, fsf for fssf)", fp_condition),
    ("cache-operands", "capstone wrong: cinv and cpush take a cache list and (An) (the manual: "
     "CINVL <caches>,(An)); capstone prints the cache field as a number and An alone",
     cache_operands),
    ("roxr-byte-register", "capstone wrong: roxr.b Dx,Dy with the count in a register is read "
     "as roxr.l #count", roxr_byte_register),
    ("long-size-as-word", "capstone wrong: the long form (ftrapcc.l) is written .w",
     long_size_written_word),
    ("bit-field-registers", "capstone wrong: an offset or width in a data register (Do, Dw "
     "set) is printed by capstone as the register's number", bit_field_registers),
    ("mmu-coprocessor-0", "capstone wrong: coprocessor id 0 is not the floating-point unit "
     "(id 1); ours reads these words as the 68851 instructions that the 68040 and 68060 "
     "machine sets include", mmu_coprocessor),
    ("move16-indirect", "capstone wrong: the (Ay) operand of move16 to or from an absolute "
     "address is printed without its parentheses (the manual: MOVE16 (Ay),xxx.L)",
     move16_indirect),
    ("ccr-word-immediate", "both: move to ccr is a word operation whose upper byte is unused; "
     "ours writes the whole word the instruction holds, capstone its low byte", ccr_low_byte),
    ("signed-quantity", "ours right: moveq data, link and rtd displacements, mov3q data are "
     "signed quantities (the manual: sign-extended); capstone prints the unsigned bit pattern",
     rewrite_operands(sized_pattern)),
    ("real-immediate-digits", "both Motorola: ours writes the shortest decimal form that gives "
     "the value back, capstone six decimals", rewrite_operands(real_immediates)),
    ("short-branch-.s", "both Motorola: .s and .b are the same short branch size",
     mnemonic_rewrite(short_branch)),
    ("dbra-for-dbf", "both accepted: the manual names the condition f (dbf); dbra is the "
     "assemblers' synonym", mnemonic_rewrite(dbra)),
    ("implied-size-written", "both accepted: the manual writes no size for an instruction of "
     "one size (abcd, scc, tas, exg, btst, moveq...); capstone writes it",
     mnemonic_rewrite(implied_size)),
    ("fp-register-size", "ours right: the manual writes the size .x on register-to-register "
     "floating-point operations and fmovem.x; capstone leaves it out",
     mnemonic_rewrite(fp_size_x)),
    ("size-left-out", "both accepted: capstone leaves out the size of an instruction of one "
     "size that ours writes (move.l usp,a0)", mnemonic_rewrite(size_left_out)),
    ("monadic-one-register", "both Motorola: fabs.x fp0,fp0 may be written fabs.x fp0",
     monadic_one_register),
]


def classify(ours, theirs):
    o, t = canonical(ours), canonical(theirs)
    if o == t:
        return ()
    if PLACEHOLDER.search(split_insn(t)[1]) or PLACEHOLDER.search(t):
        return ("capstone-placeholder",)
    fired = []
    for name, _verdict, rewrite in DIFFERENCES[1:]:
        o2, t2 = rewrite(o, t)
        if (o2, t2) != (o, t):
            fired.append(name)
            o, t = o2, t2
        if o == t:
            return tuple(fired)
    return ("unexplained",)


def compare_motorola(dump, machines, samples, show_combinations):
    verdicts = {name: verdict for name, verdict, _ in DIFFERENCES}
    inputs = []
    for tail in TAILS:
        for w in range(0x10000):
            inputs.append(w.to_bytes(2, "big") + tail)
    text = "".join(b.hex() + "\n" for b in inputs)
    for machine in machines:
        md = capstone.Cs(capstone.CS_ARCH_M68K, capstone.CS_MODE_BIG_ENDIAN | MODES[machine])
        out = subprocess.run([dump, "-x", "-m", str(machine), "-M", "motorola"], input=text,
                             capture_output=True, text=True, check=True).stdout.splitlines()
        counts, examples, combinations = {}, {}, {}
        for code, line in zip(inputs, out):
            ours_len, _, ours_text = line.partition("\t")
            ours_len = int(ours_len)
            ours_ok = not ours_text.startswith("dc.w ")
            insns = list(md.disasm(code, 0, 1))
            cs_ok = bool(insns) and insns[0].mnemonic not in ("dc.w", "invalid")
            if ours_ok != cs_ok:
                key = ("accepted by ours only",) if ours_ok else ("accepted by capstone only",)
            elif not ours_ok:
                key = ("rejected by both",)
            elif ours_len != insns[0].size:
                key = ("different lengths",)
            else:
                key = classify(ours_text, insns[0].mnemonic + " " + insns[0].op_str)
                if not key:
                    key = ("same text",)
            combinations[key] = combinations.get(key, 0) + 1
            for name in key:
                counts[name] = counts.get(name, 0) + 1
                ex = examples.setdefault(name, [])
                if len(ex) < samples:
                    ex.append((code[:10].hex(), ours_text,
                               (insns[0].mnemonic + " " + insns[0].op_str) if insns else "-"))
        total = len(inputs)
        print("machine %d: %d first words with %d tails each, %d in all" %
              (machine, 0x10000, len(TAILS), total))
        print("  words per class (a word may fall into several classes of difference):")
        for name, n in sorted(counts.items(), key=lambda kv: -kv[1]):
            print("  %8d  %s" % (n, name))
            for hexcode, a, b in examples[name]:
                print("              %-20s ours %-40s capstone %s" % (hexcode, a, b))
        if show_combinations:
            print("  words per combination of classes:")
            for key, n in sorted(combinations.items(), key=lambda kv: -kv[1]):
                print("  %8d  %s" % (n, " + ".join(key)))
    print("classes of difference:")
    for name, verdict, _ in DIFFERENCES:
        print("  %-24s %s" % (name, verdict))


def main():
    dump = sys.argv[1]
    if "--motorola" in sys.argv:
        args = sys.argv[2:]
        samples = 3
        if "--samples" in args:
            at = args.index("--samples")
            samples = int(args[at + 1])
            del args[at:at + 2]
        machines = [int(a) for a in args if a.isdigit()] or [1, 4, 6, 7]
        compare_motorola(dump, machines, samples, "--combinations" in args)
        return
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
