#!/bin/sh
# Times the disassembly of a large object of real 68k code and compares it
# with llvm-objdump on an ELF object holding the same code and labels.
#
#   bench/disasm_bench.sh [BUILD_DIR [WORK_DIR [MIB [PEER_MIB]]]]
#
# BUILD_DIR (build) must have the bench target built
# (cmake --build BUILD_DIR --target bench).  The corpus archive is taken
# from VISTRAK_CORPUS (default ../shared/corpus).  MIB (8) mebibytes of code
# are timed with -d and with -d -l -r; the peer comparison uses an object of
# PEER_MIB (1) mebibytes, because llvm-objdump's 68k disassembler is far
# slower and grows faster than linearly with the number of labels.
set -eu
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-disasm-bench}
mib=${3:-8}
peer_mib=${4:-1}
corpus=${VISTRAK_CORPUS:-$(dirname "$0")/../../shared/corpus}
vistrak=$build/vistrak
mkdir -p "$work/big" "$work/peer"

"$build/bench/bench_disasm_inputs" "$work/big" "$corpus/tilemap.a" "$mib"
"$build/bench/bench_disasm_inputs" "$work/peer" "$corpus/tilemap.a" "$peer_mib"

# Instruction lines: "ADDRESS:<tab>OCTETS<tab>TEXT".
count_insns() {
  awk -F '\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ { n++ } END { print n + 0 }' "$1"
}

# run LABEL OUTPUT COMMAND...: prints seconds, peak memory and the rate.
run() {
  label=$1 output=$2
  shift 2
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$output"
  read -r seconds kilobytes < "$work/time"
  insns=$(count_insns "$output")
  awk -v l="$label" -v s="$seconds" -v k="$kilobytes" -v n="$insns" 'BEGIN {
    printf "%-36s %8.2f s %8.1f MiB peak %10d insns %12.0f insns/s\n", l, s, k / 1024, n, (s > 0 ? n / s : 0) }'
  echo "$seconds" > "$work/last"
}

echo "== $mib MiB of code (vistrak)"
run "vistrak -d" "$work/big/d.out" "$vistrak" -d "$work/big/code.o"
run "vistrak -d -l -r" "$work/big/dlr.out" "$vistrak" -d -l -r "$work/big/code.o"

if command -v llvm-mc > /dev/null && command -v llvm-objdump > /dev/null; then
  (cd "$work/peer" && llvm-mc -triple=m68k -filetype=obj code.s -o code.elf 2> mc.log &&
    printf '\t.text\n\t.globl f\nf:\n\t.incbin "code.text"\n' > plain.s &&
    llvm-mc -triple=m68k -filetype=obj plain.s -o plain.elf 2>> mc.log)
  echo "== $peer_mib MiB of code with the same labels: vistrak on COFF, llvm-objdump on ELF"
  run "vistrak -d" "$work/peer/d.out" "$vistrak" -d "$work/peer/code.o"
  ours=$(cat "$work/last")
  # llvm-objdump prints "ADDRESS: OCTETS<tab>TEXT"; count its lines of code.
  /usr/bin/time -f '%e %M' -o "$work/time" llvm-objdump -d "$work/peer/code.elf" > "$work/peer/lld.out"
  read -r theirs kilobytes < "$work/time"
  lines=$(grep -c '^ *[0-9a-f]*: ' "$work/peer/lld.out" || true)
  awk -v s="$theirs" -v k="$kilobytes" -v n="$lines" -v o="$ours" 'BEGIN {
    printf "%-36s %8.2f s %8.1f MiB peak %10d lines\n", "llvm-objdump -d", s, k / 1024, n
    printf "llvm-objdump / vistrak time: %.1f\n", (o > 0 ? s / o : 0) }'
  echo "== the same code as a raw image, no labels"
  run "vistrak -D -b binary -m m68k" "$work/peer/raw.out" "$vistrak" -D -b binary -m m68k "$work/peer/code.text"
  ours=$(cat "$work/last")
  /usr/bin/time -f '%e %M' -o "$work/time" llvm-objdump -d "$work/peer/plain.elf" > "$work/peer/plain.out"
  read -r theirs kilobytes < "$work/time"
  lines=$(grep -c '^ *[0-9a-f]*: ' "$work/peer/plain.out" || true)
  awk -v s="$theirs" -v k="$kilobytes" -v n="$lines" -v o="$ours" 'BEGIN {
    printf "%-36s %8.2f s %8.1f MiB peak %10d lines\n", "llvm-objdump -d", s, k / 1024, n
    printf "llvm-objdump / vistrak time: %.1f\n", (o > 0 ? s / o : 0) }'
else
  echo "llvm-mc or llvm-objdump is not installed: no peer comparison"
fi
