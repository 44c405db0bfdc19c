#!/bin/sh
# The cost of source lines in a disassembly: vistrak -d beside -d -l on a
# 68k ELF object with DWARF 5 line tables for several megabytes of code.
#
#   bench/dwarf_lines_bench.sh [BUILD_DIR [WORK_DIR [FUNCTIONS]]]
#
# The object is compiled by clang --target=m68k-linux-gnu -O2 -g from C that
# this script writes: FUNCTIONS (30000) functions with loops, branches,
# a switch and table lookups, about 6 MiB of code.  Both runs are counted
# in instructions with callgrind when valgrind is installed (a loaded
# machine makes times unsteady), and timed too.
set -eu
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-dwarf-bench}
functions=${3:-30000}
vistrak=$build/vistrak
mkdir -p "$work"
command -v clang > /dev/null || { echo "clang is not installed"; exit 1; }

if [ ! -f "$work/lines-$functions.o" ]; then
  awk -v n="$functions" 'BEGIN {
    srand(1)
    print "struct node { int key; int value; struct node *next; };"
    print "int table[256];"
    for (i = 0; i < n; i++) {
      k = int(rand() * 1000) + 1
      printf "int f%d(struct node *n, int x, int y) {\n  int acc = %d;\n", i, k
      print "  while (n) {"
      printf "    if (n->key == x) acc += n->value * %d;\n", k % 7 + 1
      printf "    else if (n->key > y) acc ^= table[(n->key + %d) & 255];\n", k
      printf "    else acc -= y >> %d;\n", k % 5
      print "    n = n->next;\n  }\n  switch (acc & 7) {"
      printf "  case 0: return acc + x;\n  case 1: return acc - y;\n  case 2: return acc * %d;\n", k
      print "  case 3: return table[acc & 255];\n  default: return acc;\n  }\n}"
    }
  }' > "$work/lines.c"
  clang --target=m68k-linux-gnu -O2 -g -c "$work/lines.c" -o "$work/lines-$functions.o"
fi
object=$work/lines-$functions.o
"$vistrak" -h "$object" | awk '$2 == ".text" { print "code: 0x" $3 " octets" }'

for options in "-d" "-d -l"; do
  if command -v valgrind > /dev/null; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$vistrak" $options "$object" \
      2>&1 > /dev/null | awk -v o="$options" '/Collected/ { print "vistrak " o ": " $4 " instructions" }'
  fi
  /usr/bin/time -f "vistrak $options: %U s user, %M KB peak" "$vistrak" $options "$object" > /dev/null
done
