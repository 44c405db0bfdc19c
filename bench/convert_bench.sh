#!/bin/sh
# Times vistrak-convert beside srec_cat doing the same conversions of the
# same bytes: a COFF object of MIB (32) mebibytes of real 68k code to
# S-records and to Intel hex (srec_cat converts the code alone, as a raw
# image, since it reads no COFF), and that much code as S-records (written
# by srec_cat) to a raw image.  Every output is checked: the raw images
# must be the code, and the S-records and hex of both tools must hold the
# same bytes.
#
#   bench/convert_bench.sh [BUILD_DIR [WORK_DIR [MIB [RUNS]]]]
#
# BUILD_DIR (build) must have vistrak-convert and the bench target built
# (cmake --build BUILD_DIR --target bench).  The corpus archive is taken
# from VISTRAK_CORPUS (default ../shared/corpus).  Each conversion runs
# RUNS (3) times; the best wall-clock time and its peak memory are shown.
set -eu
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-convert-bench}
mib=${3:-32}
runs=${4:-3}
corpus=${VISTRAK_CORPUS:-$(dirname "$0")/../../shared/corpus}
convert=$build/vistrak-convert
command -v srec_cat > /dev/null || { echo "srec_cat (srecord) is not installed"; exit 1; }
mkdir -p "$work"

"$build/bench/bench_disasm_inputs" "$work" "$corpus/tilemap.a" "$mib" > /dev/null
code=$work/code.text
srec_cat "$code" -binary -o "$work/input.srec" -motorola -obs=16

# best LABEL COMMAND...: the best of RUNS wall-clock times, with its peak
# memory; the time is left in $work/last.
best() {
  label=$1
  shift
  best_s='' best_k=''
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" 2> "$work/stderr" || { cat "$work/stderr"; exit 1; }
    read -r s k < "$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$s best_k=$k
    fi
    i=$((i + 1))
  done
  awk -v l="$label" -v s="$best_s" -v k="$best_k" -v m="$mib" 'BEGIN {
    printf "%-44s %6.2f s %8.1f MiB peak %8.1f MiB/s\n", l, s, k / 1024, (s > 0 ? m / s : 0) }'
  echo "$best_s" > "$work/last"
}

# ratio OURS: srec_cat's time over ours, from the last two runs.
compare() {
  theirs=$(cat "$work/last")
  awk -v o="$1" -v t="$theirs" 'BEGIN { printf "srec_cat / vistrak-convert time: %.2f\n", (o > 0 ? t / o : 0) }'
}

# same_bytes FILE FORMAT: the bytes in a text file, as srec_cat reads them,
# are the code.
same_bytes() {
  srec_cat "$1" "$2" -o "$work/check.bin" -binary 2> /dev/null
  cmp -s "$work/check.bin" "$code" || { echo "$1 does not hold the code"; exit 1; }
}

echo "== $mib MiB of code: COFF object to S-records (srec_cat: the raw code)"
best "vistrak-convert -O srec code.o" "$convert" -O srec "$work/code.o" "$work/ours.srec"
ours=$(cat "$work/last")
best "srec_cat code.text -binary -o -motorola" srec_cat "$code" -binary -o "$work/theirs.srec" -motorola -obs=16
compare "$ours"
same_bytes "$work/ours.srec" -motorola
same_bytes "$work/theirs.srec" -motorola

echo "== $mib MiB of code: COFF object to Intel hex (srec_cat: the raw code)"
best "vistrak-convert -O ihex code.o" "$convert" -O ihex "$work/code.o" "$work/ours.hex"
ours=$(cat "$work/last")
best "srec_cat code.text -binary -o -intel" srec_cat "$code" -binary -o "$work/theirs.hex" -intel -obs=16
compare "$ours"
same_bytes "$work/ours.hex" -intel
same_bytes "$work/theirs.hex" -intel

echo "== $mib MiB of code as S-records (srec_cat's) to a raw image"
best "vistrak-convert -O binary input.srec" "$convert" -O binary "$work/input.srec" "$work/ours.bin"
ours=$(cat "$work/last")
best "srec_cat input.srec -o -binary" srec_cat "$work/input.srec" -o "$work/theirs.bin" -binary
compare "$ours"
cmp -s "$work/ours.bin" "$code" || { echo "vistrak-convert's image is not the code"; exit 1; }
cmp -s "$work/theirs.bin" "$code" || { echo "srec_cat's image is not the code"; exit 1; }
echo "every output holds the code"
