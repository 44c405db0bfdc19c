#!/usr/bin/env python3
"""Writes seed inputs for the debugging-information fuzz targets from the
tests' own data, so that no binary seed needs to be kept:

    tests/fuzz/make_seeds.py BUILD_DIR OUT_DIR

OUT_DIR/stabs_types gets the symbol strings of every stabs fixture
(tests/data/stabs, tests/data/coff), one file each, and the argument texts
of the stub-method tests, each as a line for the target's stub-method
mode.  OUT_DIR/coff_debug gets the symbol table, line numbers and strings
of every COFF description of tests/data/coff and of the COFF debugging
tests, in the layout fuzz_coff_debug reads; the descriptions are turned
into objects by the tests' generator program (BUILD_DIR/make_sample).
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

build, out = sys.argv[1], sys.argv[2]
tree = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
stabs_dir = os.path.join(out, "stabs_types")
coff_dir = os.path.join(out, "coff_debug")
os.makedirs(stabs_dir, exist_ok=True)
os.makedirs(coff_dir, exist_ok=True)


def c_strings(text):
    """The string literals of C++ source, adjacent ones joined."""
    for group in re.findall(r'((?:"(?:[^"\\]|\\.)*"\s*)+)', text):
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"', group)
        yield "".join(parts).encode().decode("unicode_escape")


# Symbol strings of the fixtures: typedefs, tags and variables.
for path in glob.glob(os.path.join(tree, "tests/data/*/*.stabs")):
    strings = []
    for line in open(path):
        m = re.match(r'^\.stabs\s+"((?:[^"\\]|\\.)*)",(\d+)', line)
        if m and int(m.group(2)) in (0x20, 0x26, 0x28, 0x80):
            strings.append(m.group(1).encode().decode("unicode_escape"))
    name = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(stabs_dir, name + ".txt"), "w") as f:
        f.write("\n".join(strings))

# Argument texts of stub methods, each after byte 8.
units = "int:t1=r1;-2147483648;2147483647;\nchar:t2=r2;0;127;\nFoo:T11=s4b:10,0,32;;\n"
source = open(os.path.join(tree, "tests/tool/stabs_argtypes_test.cpp")).read()
for i, text in enumerate(re.findall(r'\{"([^"]*)", "\(', source)):
    with open(os.path.join(stabs_dir, "stub%02d.txt" % i), "w") as f:
        f.write(units + "\x08" + text)


def seed_of(path):
    b = open(path, "rb").read()
    _, nscns, _, symptr, nsyms, opthdr, _ = struct.unpack(">HHIIIHH", b[:20])
    lines, count = b"", 0
    for i in range(nscns):
        h = b[20 + opthdr + 40 * i:20 + opthdr + 40 * (i + 1)]
        lnnoptr, = struct.unpack(">I", h[28:32])
        nlnno, = struct.unpack(">H", h[34:36])
        if h[:8].rstrip(b"\0") == b".text" and nlnno:
            lines, count = b[lnnoptr:lnnoptr + 6 * nlnno], nlnno
    entries = b[symptr:symptr + 18 * nsyms] if symptr else b""
    rest = b[symptr + 18 * nsyms:] if symptr else b""
    return bytes([count % 64]) + struct.pack(">H", nsyms % 4096) + lines + entries + rest[4:]


# COFF descriptions: the data's, and each case of the COFF debugging tests.
descriptions = [open(p).read() for p in glob.glob(os.path.join(tree, "tests/data/coff/*.coff"))]
head = ("file magic=0x150\nsection .text vma=0x1000 size=0x100\n"
        "section .data vma=0x2000 size=0x100\n")
source = open(os.path.join(tree, "tests/tool/coff_debug_test.cpp")).read()
descriptions += [head + s for s in c_strings(source) if "symbol " in s]
with tempfile.TemporaryDirectory() as scratch:
    for i, text in enumerate(descriptions):
        desc, obj = os.path.join(scratch, "d.txt"), os.path.join(scratch, "d.o")
        with open(desc, "w") as f:
            f.write(text)
        if subprocess.run([os.path.join(build, "make_sample"), desc, obj],
                          capture_output=True).returncode != 0:
            continue  # a piece of a description, not a whole one
        with open(os.path.join(coff_dir, "case%02d" % i), "wb") as f:
            f.write(seed_of(obj))
