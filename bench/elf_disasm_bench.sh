#!/bin/sh
# Times the disassembly of a 68k ELF object of real code: vistrak -d and
# -d -r beside llvm-objdump -d on the same file.
#
#   bench/elf_disasm_bench.sh [BUILD_DIR [WORK_DIR [MIB [PEER_MIB]]]]
#
# The object is made from real C (LZ4 and the tests' own C in tests/data/elf)
# compiled with clang --target=m68k-linux-gnu -c -O2: bench/elf_join_objects.py
# joins as many copies as make MIB (8) mebibytes of code into one relocatable
# object, as a relocatable link would (LLVM 14's linker cannot link the 68k),
# so that its .text holds the functions, labels and relocations a compiler
# writes.  llvm-objdump runs on an object of PEER_MIB (8) mebibytes; give a
# smaller PEER_MIB where it does not finish.
set -eu
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-elf-bench}
mib=${3:-8}
peer_mib=${4:-8}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../tests/data/elf
vistrak=$build/vistrak
mkdir -p "$work"

for tool in clang llvm-objdump llvm-readobj /usr/bin/python3; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 1; }
done

cc="clang --target=m68k-linux-gnu -ffreestanding -nostdlibinc -I$data/include -O2 -c"
(cd "$data" && $cc lz4/lz4.c -o "$work/lz4.o" && $cc shapes.c -o "$work/shapes.o")
/usr/bin/python3 "$here/elf_join_objects.py" "$work/big.o" "$mib" "$work/lz4.o" "$work/shapes.o"
peer=$work/big.o
if [ "$peer_mib" != "$mib" ]; then
  peer=$work/peer.o
  /usr/bin/python3 "$here/elf_join_objects.py" "$peer" "$peer_mib" "$work/lz4.o" "$work/shapes.o"
fi

# Instruction lines: vistrak "ADDRESS:<tab>OCTETS<tab>TEXT", llvm-objdump
# "ADDRESS: OCTETS<tab>TEXT".
count_insns() {
  awk -F '\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ { n++ } END { print n + 0 }' "$1"
}
count_peer_lines() { grep -c '^ *[0-9a-f]*: ' "$1" || true; }

# run LABEL OUTPUT COUNTER COMMAND...: seconds, peak memory and the rate.
run() {
  label=$1 output=$2 counter=$3
  shift 3
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$output"
  read -r seconds kilobytes < "$work/time"
  insns=$($counter "$output")
  awk -v l="$label" -v s="$seconds" -v k="$kilobytes" -v n="$insns" 'BEGIN {
    printf "%-28s %8.2f s %8.1f MiB peak %10d insns %12.0f insns/s\n", l, s, k / 1024, n, (s > 0 ? n / s : 0) }'
  echo "$seconds" > "$work/last"
}

text_size=$(llvm-readobj --sections "$work/big.o" | awk '/Name: \.text/ { t = 1 } t && /Size:/ { print $2; exit }')
echo "== $work/big.o: .text of $text_size bytes"
run "vistrak -d" "$work/d.out" count_insns "$vistrak" -d "$work/big.o"
ours=$(cat "$work/last")
run "vistrak -d -r" "$work/dr.out" count_insns "$vistrak" -d -r "$work/big.o"
if [ "$peer" != "$work/big.o" ]; then
  echo "== $peer (the peer's size)"
  run "vistrak -d" "$work/peer_d.out" count_insns "$vistrak" -d "$peer"
  ours=$(cat "$work/last")
fi
run "llvm-objdump -d" "$work/peer.out" count_peer_lines llvm-objdump -d "$peer"
theirs=$(cat "$work/last")
awk -v s="$theirs" -v o="$ours" 'BEGIN { printf "llvm-objdump / vistrak time: %.1f\n", (o > 0 ? s / o : 0) }'
