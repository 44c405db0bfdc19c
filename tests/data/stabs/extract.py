#!/usr/bin/env python3
"""Compiles a C or C++ file to assembly with stabs and writes its stabs
directives with every value resolved to a number.

    extract.py SOURCE OUTPUT

The host compiler is only asked for assembly (-S); nothing is assembled.
Label values are made up: every instruction in a code section counts 4
bytes and every data label gets the next 16-byte slot of a data area that
starts at 0x10000, so code addresses rise in source order as a real
assembler would place them.  Symbols defined with .comm get data slots too.
"""
import os
import re
import subprocess
import sys

source, output = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(source))
cplus = source.endswith(".cc")
compiler = "g++" if cplus else "gcc"
flags = ["-m32", "-O0", "-S", "-o", "-", "-fno-asynchronous-unwind-tables",
         "-fno-ident", "-fdebug-prefix-map=%s=/src" % here]
flags += ["-gstabs+", "-fno-exceptions"] if cplus else ["-gstabs"]
asm = subprocess.run([compiler] + flags + [os.path.basename(source)], cwd=here,
                     check=True, capture_output=True, text=True).stdout

labels = {}
text_pc = 0
data_pc = 0x10000
section = ".text"
stabs = []
for raw in asm.splitlines():
    line = raw.strip()
    if not line or line.startswith("#"):
        continue
    m = re.match(r'^([.\w$]+):', line)
    if m:
        name = m.group(1)
        if section.startswith(".text"):
            labels[name] = text_pc
        else:
            labels[name] = data_pc
            data_pc += 16
        line = line[m.end():].strip()
        if not line:
            continue
    if line.startswith(".stab"):
        stabs.append(line)
        continue
    m = re.match(r'^\.(text|data|bss|section)\b\s*([^,\s]*)', line)
    if m:
        section = "." + m.group(1) if m.group(1) != "section" else m.group(2)
        continue
    m = re.match(r'^\.(comm|lcomm)\s+([.\w$]+)', line)
    if m:
        labels[m.group(2)] = data_pc
        data_pc += 16
        continue
    if line.startswith("."):
        continue
    if section.startswith(".text"):
        text_pc += 4

def value_of(expr):
    expr = expr.strip()
    def sub(m):
        token = m.group(0)
        if re.fullmatch(r'\d+|0x[0-9a-fA-F]+', token):
            return str(int(token, 0))
        return str(labels.get(token, 0))
    return str(eval(re.sub(r'[.\w$]+', sub, expr)) & 0xffffffff)

with open(output, "w") as out:
    shown = [f for f in flags if f not in ("-o", "-") and not f.startswith("-fdebug")]
    out.write("# %s %s -fdebug-prefix-map=...=/src %s, made by extract.py\n" %
              (compiler, " ".join(shown), os.path.basename(source)))
    for line in stabs:
        m = re.match(r'^\.stabs\s+("(?:[^"\\]|\\.)*")\s*,(.*)$', line)
        if m:
            fields = m.group(2).split(",")
            out.write(".stabs %s,%s,%s,%s,%s\n" % (m.group(1), fields[0].strip(),
                      fields[1].strip(), fields[2].strip(), value_of(",".join(fields[3:]))))
            continue
        m = re.match(r'^\.stabn\s+(.*)$', line)
        if m:
            fields = m.group(1).split(",")
            out.write(".stabn %s,%s,%s,%s\n" % (fields[0].strip(), fields[1].strip(),
                      fields[2].strip(), value_of(",".join(fields[3:]))))
            continue
        raise SystemExit("unexpected directive: " + line)
