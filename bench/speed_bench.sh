#!/bin/sh
# The speed and memory figures of the listings, each beside its floor or
# peer:
#
#   bench/speed_bench.sh [BUILD_DIR [WORK_DIR [BASE_VISTRAK]]]
#
# BUILD_DIR (build) must have the bench target built.  BASE_VISTRAK, when
# given, is an older vistrak whose times are shown beside (speed-ups).
# Environment: MIB (38) mebibytes of raw code for -D and the COFF object
# of -d (MIB=66 makes that object about 256 MiB); SYMBOLS (1000000)
# for -t; MEMBERS (10000 100000) for the archives; GROWTH ("1 8 64") the
# sizes in MiB of the growth table; SREC_MIB (27) raw mebibytes behind the
# S-record and Intel hex files (27 MiB make a 64 MiB S-record file);
# COUNT=1 adds callgrind instruction counts of -D and its floor on 4 MiB,
# and of the archive listings beside llvm-ar tv,
# which hold on a loaded machine where times do not.
#
# Times are CPU seconds (user + system), the median of three runs (the
# least of five alternating runs for -D beside its floor); peaks are the
# maximum resident size.
set -eu
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-speed-bench}
base=${3:-}
mib=${MIB:-38}
symbols=${SYMBOLS:-1000000}
members=${MEMBERS:-10000 100000}
growth=${GROWTH:-1 8 64}
srec_mib=${SREC_MIB:-27}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VISTRAK_CORPUS:-$here/../../shared/corpus}
vistrak=$build/vistrak
mkdir -p "$work"

# cpu COMMAND...: median CPU seconds of three runs; the peak (KiB) of the
# last is left in $work/peak.
cpu() {
  for run in 1 2 3; do
    /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
  done | sort -n | sed -n 2p
  awk '{ print $3 }' "$work/time" > "$work/peak"
}
peak() { cat "$work/peak"; }
size_of() { wc -c < "$1" | tr -d ' '; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "== -D on $mib MiB of raw code beside a hand-written formatting loop and capstone"
mkdir -p "$work/code" "$work/code4" "$work/list"
"$build/bench/bench_disasm_inputs" "$work/code" "$corpus/tilemap.a" "$mib" > "$work/code/counts"
raw=$work/code/code.text
# The two are run in turn, five times, and each keeps its least time: on a
# shared machine the other loads only ever add time, and they add it to
# the two alike only when the runs alternate.
: > "$work/ours" && : > "$work/floor"
for run in 1 2 3 4 5; do
  /usr/bin/time -f '%U %S' -o "$work/time" "$vistrak" -D -b binary -m m68k "$raw" > /dev/null 2>&1 || true
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time" >> "$work/ours"
  "$build/bench/bench_format_floor" "$raw" 2>&1 > /dev/null | awk '{ print $(NF - 3) }' >> "$work/floor"
done
ours=$(sort -n "$work/ours" | head -1)
floor=$(sort -n "$work/floor" | head -1)
echo "vistrak -D: $ours s, floor loop: $floor s, vistrak / floor: $(ratio "$ours" "$floor")"
if cc -O2 "$here/../tools/capstone_bench.c" -lcapstone -o "$work/capstone_bench" 2> /dev/null; then
  peer=$(cpu "$work/capstone_bench" -p "$raw")
  echo "capstone with printf: $peer s, vistrak / capstone: $(ratio "$ours" "$peer")"
else
  echo "capstone is not installed: no peer"
fi
if [ -n "$base" ]; then
  old=$(cpu "$base" -D -b binary -m m68k "$raw")
  echo "base -D: $old s, speed-up $(ratio "$old" "$ours")"
fi
if [ "${COUNT:-0}" = 1 ] && command -v valgrind > /dev/null; then
  "$build/bench/bench_disasm_inputs" "$work/code4" "$corpus/tilemap.a" 4 > /dev/null
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
    awk '/Collected/ { print $NF }'; }
  d=$(count "$vistrak" -D -b binary -m m68k "$work/code4/code.text")
  f=$(count --toggle-collect='*format_lines*' "$build/bench/bench_format_floor" "$work/code4/code.text")
  echo "instructions on 4 MiB: vistrak -D $d, floor loop $f, ratio $(ratio "$d" "$f")"
fi

echo "== -t and -s on an object of $symbols symbols"
"$build/bench/bench_listing_inputs" "$work/list" "$symbols" > /dev/null
object=$work/list/big.o
for option in -t -s; do
  t=$(cpu "$vistrak" $option "$object")
  p=$(peak)
  line="vistrak $option: $t s, peak $p KiB"
  if [ "$option" = -t ]; then
    line="$line, $(awk -v p="$p" -v f="$(size_of "$object")" -v n="$symbols" \
      'BEGIN { printf "%.1f", (p * 1024 - f) / n }') bytes per symbol beyond the file"
  fi
  if [ -n "$base" ]; then
    old=$(cpu "$base" $option "$object")
    line="$line; base $old s, speed-up $(ratio "$old" "$t")"
  fi
  echo "$line"
done
t=$(cpu xxd "$work/list/big.text")
echo "xxd on the same text: $t s"

echo "== peak memory of -d on a COFF object, and of -s and -D on a section larger than the memory they use"
# The peaks of -d, -d -r and -d -l -r on code.o, and what one relocation
# costs -d -r: the difference of the peaks over the number of relocations.
code_size=$(size_of "$work/code/code.o")
for options in "-d" "-d -r" "-d -l -r"; do
  t=$(cpu "$vistrak" $options "$work/code/code.o")
  p=$(peak)
  echo "vistrak $options: $t s, peak $p KiB, file $code_size bytes," \
    "peak / file $(ratio "$((p * 1024))" "$code_size")"
  case $options in "-d") peak_d=$p;; "-d -r") peak_dr=$p;; esac
done
relocations=$(awk '{ for (i = 1; i < NF; i++) if ($(i + 1) == "relocations,") print $i }' "$work/code/counts")
echo "bytes per relocation held by -d -r: $(awk -v a="$peak_dr" -v b="$peak_d" -v n="$relocations" \
  'BEGIN { printf "%.1f", (a - b) * 1024 / n }') ($relocations relocations)"
# What one symbol costs -d: the peaks on objects of $symbols and half as
# many symbols over the same code, beside the file bytes of those symbols.
mkdir -p "$work/half"
"$build/bench/bench_listing_inputs" "$work/half" $((symbols / 2)) $((8 << 20)) 1 > /dev/null
cpu "$vistrak" -d "$object" > /dev/null
full=$(peak)
cpu "$vistrak" -d "$work/half/big.o" > /dev/null
half=$(peak)
echo "bytes per symbol held by -d: $(awk -v a="$full" -v b="$half" -v n=$((symbols - symbols / 2)) \
  'BEGIN { printf "%.1f", (a - b) * 1024 / n }'), of which the file holds $(awk \
  -v a="$(size_of "$object")" -v b="$(size_of "$work/half/big.o")" -v n=$((symbols - symbols / 2)) \
  'BEGIN { printf "%.1f", (a - b) / n }')"
/usr/bin/python3 -c "
f = open('$work/huge.bin', 'wb'); f.truncate(512 << 20); f.seek((512 << 20) - 8); f.write(b'NqNuNqNu')"
for option in -s -D; do
  t=$(cpu "$vistrak" -b binary -m m68k $option "$work/huge.bin")
  echo "vistrak $option on 512 MiB: $t s, peak $(peak) KiB"
done

echo "== archives: -a beside llvm-ar tv, -t and -d per member"
for n in $members; do
  mkdir -p "$work/ar$n"
  "$build/bench/bench_listing_inputs" "$work/ar$n" 10 16 "$n" 10 256 > /dev/null
  archive=$work/ar$n/big.a
  a=$(cpu "$vistrak" -a "$archive")
  line="$n members: vistrak -a $a s"
  if command -v llvm-ar > /dev/null; then line="$line, llvm-ar tv $(cpu llvm-ar tv "$archive") s"; fi
  for option in -t -d; do line="$line, $option $(cpu "$vistrak" $option "$archive") s"; done
  if command -v strace > /dev/null; then
    calls=$(strace -c -f -o "$work/strace" "$vistrak" -t -d "$archive" > /dev/null 2>&1;
      awk '/total/ { print $4 }' "$work/strace")
    line="$line, $(ratio "$calls" "$n") system calls per member (-t -d)"
  fi
  echo "$line"
  if [ "${COUNT:-0}" = 1 ] && command -v valgrind > /dev/null; then
    line="$n members, instructions: vistrak -a $(count "$vistrak" -a "$archive")"
    if command -v llvm-ar > /dev/null; then line="$line, llvm-ar tv $(count llvm-ar tv "$archive")"; fi
    for option in -t -d; do line="$line, $option $(count "$vistrak" $option "$archive")"; done
    echo "$line"
  fi
done

echo "== S-records and Intel hex of $srec_mib MiB of data beside xxd on the raw bytes"
head -c $((srec_mib << 20)) "$raw" > "$work/data.bin" 2> /dev/null ||
  cat "$raw" "$raw" | head -c $((srec_mib << 20)) > "$work/data.bin"
if command -v srec_cat > /dev/null; then
  srec_cat "$work/data.bin" -binary -o "$work/data.srec" -motorola
  srec_cat "$work/data.bin" -binary -o "$work/data.hex" -intel
  echo "xxd on the raw bytes: $(cpu xxd "$work/data.bin") s"
  for file in data.srec data.hex; do
    line="$file ($(size_of "$work/$file") bytes): -s $(cpu "$vistrak" -s "$work/$file") s,"
    line="$line scanning (-h) $(cpu "$vistrak" -h "$work/$file") s"
    if [ -n "$base" ]; then
      line="$line; base -s $(cpu "$base" -s "$work/$file") s, -h $(cpu "$base" -h "$work/$file") s"
    fi
    echo "$line"
  done
else
  echo "srec_cat is not installed: no text files"
fi

echo "== growth of time and peak per 8 times more input (MiB: $growth)"
# Each row: CPU seconds and peak for the size, and the growth beside the
# row before: (cost ratio) / (size ratio), 1.00 for a linear cost.
previous=""
for m in $growth; do
  mkdir -p "$work/g$m"
  "$build/bench/bench_disasm_inputs" "$work/g$m" "$corpus/tilemap.a" "$m" > /dev/null
  "$build/bench/bench_listing_inputs" "$work/g$m" $((m * 25000)) $((m << 20)) $((m * 100)) > /dev/null
  row="$m MiB:"
  for case in "d:-d:code.o" "t:-t:big.o" "s:-s:big.o" "a:-t:big.a"; do
    key=${case%%:*} rest=${case#*:}
    option=${rest%%:*} file=${rest#*:}
    t=$(cpu "$vistrak" "$option" "$work/g$m/$file")
    p=$(peak)
    row="$row $option $file $t s $p KiB"
    if [ -n "$previous" ]; then
      eval "pt=\$t_$key pp=\$p_$key"
      row="$row (time x$(ratio "$(ratio "$t" "$pt")" "$(ratio "$m" "$previous")"), peak x$(ratio "$(ratio "$p" "$pp")" "$(ratio "$m" "$previous")"))"
    fi
    row="$row;"
    eval "t_$key=$t p_$key=$p"
  done
  echo "$row"
  previous=$m
done
