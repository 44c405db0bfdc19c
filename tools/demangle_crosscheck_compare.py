#!/usr/bin/python3
"""Compares two demanglings of the same names, line by line.

    demangle_crosscheck_compare.py NAMES OURS THEIRS [--show N]

NAMES holds the mangled names, OURS what `vistrak -C -t` printed for them
(one per line, in the same order) and THEIRS what llvm-cxxfilt printed.
Before comparing, the conventions in which this demangler deliberately
prints otherwise are written the way llvm-cxxfilt writes them:

  - a blank between two '<' or two '>' of an operator and its template
    arguments ("operator< <int>", "operator<< <T>");
  - closure and unnamed types: {lambda(int)#1} is 'lambda'(int), #2 is
    'lambda0', {unnamed type#1} is 'unnamed';
  - clone suffixes: " [clone .isra.0] [clone .cold]" is " (.isra.0.cold)";
  - "decltype (expr)" is "decltype(expr)";
  - a name llvm-cxxfilt leaves as it is.

Every name is counted once: identical as printed, identical after those
conventions, or different.  Differences are
grouped by a class (the first rule in CLASSES that matches) and a few of
each class are shown.
"""
import re
import sys


def matching(text, start, open_char, close_char):
    """Index of the character closing the group that opens at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i
    return -1


def closure_to_llvm(text):
    out = []
    i = 0
    while True:
        j = text.find("{lambda", i)
        k = text.find("{unnamed type#", i)
        starts = [x for x in (j, k) if x >= 0]
        if not starts:
            out.append(text[i:])
            return "".join(out)
        s = min(starts)
        out.append(text[i:s])
        end = matching(text, s, "{", "}")
        if end < 0:
            out.append(text[s:])
            return "".join(out)
        body = text[s + 1:end]
        hash_at = body.rfind("#")
        number = int(body[hash_at + 1:]) if hash_at >= 0 and body[hash_at + 1:].isdigit() else 1
        suffix = "" if number == 1 else str(number - 2)
        if body.startswith("lambda"):
            out.append("'lambda" + suffix + "'" + body[len("lambda"):hash_at])
        else:
            out.append("'unnamed" + suffix + "'")
        i = end + 1


CLONE = re.compile(r"((?: \[clone [^\]]*\])+)$")


def normalise(text):
    text = closure_to_llvm(text)
    m = CLONE.search(text)
    if m:
        parts = re.findall(r"\[clone ([^\]]*)\]", m.group(1))
        text = text[:m.start()] + " (" + "".join(parts) + ")"
    text = text.replace("decltype (", "decltype(")
    text = re.sub(r"operator(\S*?)< <", r"operator\1<<", text)
    return text


# Difference classes, tried in order: (label, predicate on name, ours,
# theirs, normalised ours).
CLASSES = [
    ("neither demangles it", lambda n, o, t, no: o == n and t == n),
    ("llvm-cxxfilt leaves raw a conversion operator to a qualified or templated type",
     lambda n, o, t, no: t == n and re.search(r"cv(N|St|S[0-9A-Z]*_I)", n) is not None),
    ("llvm-cxxfilt leaves raw a transaction clone (GTt, GTn)", lambda n, o, t, no: t == n and "GT" in n[:5]),
    ("llvm-cxxfilt leaves it raw (a production LLVM 14 does not know)", lambda n, o, t, no: t == n),
    ("vistrak leaves raw a suffix that is no clone suffix (\".str1.1\", a section name in g++'s assembly)",
     lambda n, o, t, no: o == n and re.search(r"\.[a-z_]+[0-9]", n) is not None),
    ("vistrak leaves it raw", lambda n, o, t, no: o == n),
    ("llvm-cxxfilt prints no class name for a constructor of a class with an ABI tag",
     lambda n, o, t, no: "::(" in t or "::~(" in t),
    ("llvm-cxxfilt drops the :: of a global new and the blank before its type",
     lambda n, o, t, no: re.search(r"new( ?\[\])? \([^()]*(\([^()]*\)[^()]*)*\)[^ ]", t) is not None
     or "::new" in no),
    ("llvm-cxxfilt runs 'delete' into its operand", lambda n, o, t, no: re.search(r"delete(\[\])?[a-z(]", t) is not None),
    ("llvm-cxxfilt drops the :: of a global name", lambda n, o, t, no: no.replace("::", "") == t.replace("::", "")),
    ("the 2005 printer's blank: no blank inside (*(*)...) declarators, where LLVM writes (* (*)...)",
     lambda n, o, t, no: no.replace(" ", "") == t.replace(" ", "")),
    ("llvm-cxxfilt reads a template parameter that a substitution repeats from a function inside a template "
     "argument with that function's arguments (the name's own template's are meant)",
     lambda n, o, t, no: "IZ" in n),
    ("llvm-cxxfilt drops the default argument a lambda is in ({default arg#1})",
     lambda n, o, t, no: "{default arg#" in o),
    ("llvm-cxxfilt puts the qualifiers of a function type reached through a template parameter before "
     "its declarator", lambda n, o, t, no: re.search(r"\w  ?(const|volatile)\(", t) is not None),
    ("llvm-cxxfilt leaves out transaction_safe", lambda n, o, t, no: "transaction_safe" in o),
    ("other", lambda n, o, t, no: True),
]


def main():
    args = sys.argv[1:]
    show = 5
    if "--show" in args:
        i = args.index("--show")
        show = int(args[i + 1])
        del args[i:i + 2]
    names, ours, theirs = (open(path, encoding="utf-8", errors="replace").read().split("\n") for path in args)
    total = identical = conventional = 0
    groups = {}
    for n, o, t in zip(names, ours, theirs):
        if not n:
            continue
        total += 1
        if o == t:
            identical += 1
            continue
        no = normalise(o)
        if no == t:
            conventional += 1
            continue
        for label, test in CLASSES:
            if test(n, o, t, no):
                groups.setdefault(label, []).append((n, o, t))
                break
    differ = total - identical - conventional
    print(f"{total} names compared: {identical} print the same, {conventional} the same but for the "
          f"conventions above, {differ} differ")
    for label, items in sorted(groups.items(), key=lambda kv: -len(kv[1])):
        print(f"\n{len(items):6d}  {label}")
        for n, o, t in items[:show]:
            print(f"        {n}\n          ours:   {o}\n          theirs: {t}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
