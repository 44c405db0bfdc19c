#!/bin/sh
# Compares the Itanium-ABI demangler with llvm-cxxfilt on the symbols of
# real C++: tools/demangle_crosscheck_sample.cpp (and any further sources
# named on the command line) is compiled with clang++ for the host and for
# m68k-linux-gnu, the mangled names are taken with llvm-nm, and each is
# demangled by both.  Differences are listed; the exit status is 0.
#
#   tools/demangle_crosscheck.sh [BUILD_DIR] [extra.cpp ...]
#
# BUILD_DIR (default build) must be configured; the driver is built there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$build" --target bench_demangle_driver >/dev/null
driver="$build/bench/bench_demangle_driver"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

n=0
for src in "$here/demangle_crosscheck_sample.cpp" "$@"; do
  for target in "" "--target=m68k-linux-gnu"; do
    for opt in -O0 -O2; do
      n=$((n + 1))
      if clang++ -std=c++17 $opt $target -fno-threadsafe-statics -c "$src" -o "$work/$n.o" 2>/dev/null; then
        llvm-nm "$work/$n.o" | awk '{print $NF}' >>"$work/all"
      else
        echo "note: $src did not compile with ${target:-the host target} $opt" >&2
      fi
    done
  done
done
grep '^_Z' "$work/all" | sort -u >"$work/names"
"$driver" <"$work/names" >"$work/ours"
llvm-cxxfilt <"$work/names" >"$work/theirs"
total=$(wc -l <"$work/names")
paste -d '\n' "$work/names" "$work/ours" "$work/theirs" | awk -v total="$total" '
  { name = $0; getline ours; getline theirs
    if (ours == theirs) { same++; next }
    diff++
    printf "%s\n  ours:   %s\n  theirs: %s\n", name, ours, theirs }
  END { printf "%d names compared, %d identical, %d differ\n", total, same, diff }'
