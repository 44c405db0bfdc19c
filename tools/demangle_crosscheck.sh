#!/bin/sh
# Compares the Itanium-ABI demangler with llvm-cxxfilt on the symbols of
# real C++: tools/demangle_crosscheck_sample.cpp (and any further sources
# named on the command line) is compiled with clang++ for the host and for
# m68k-linux-gnu, the mangled names are taken with llvm-nm (and, from the
# host g++'s assembly output, the names GCC gives the same code), and each
# is demangled by both, as are the names in demangle_crosscheck_names.txt.  Differences are listed; the exit status is 0.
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
  if command -v g++ >/dev/null && g++ -std=c++17 -O2 -S "$src" -o "$work/gcc.s" 2>/dev/null; then
    grep -oE '_Z[A-Za-z0-9_$.]*' "$work/gcc.s" | sed 's/[.]$//' >>"$work/all"
  fi
done
# Names in the style of older GCC releases, kept by hand.
cat "$here/demangle_crosscheck_names.txt" >>"$work/all"
grep '^_Z' "$work/all" | sort -u >"$work/names"
"$driver" <"$work/names" >"$work/ours"
llvm-cxxfilt <"$work/names" >"$work/theirs"
total=$(wc -l <"$work/names")
# Each difference gets a rough reason: a construct the demangler does not
# take (it follows the 2005 grammar), or a difference in the printed text.
paste -d '\n' "$work/names" "$work/ours" "$work/theirs" | awk -v total="$total" '
  function reason(name, ours) {
    if (ours != name) return "printed differently"
    if (name ~ /[.]/) return "clone suffix (.cold, .isra, ...)"
    if (name ~ /B[0-9]+[A-Za-z_]/) return "ABI tag (B)"
    if (name ~ /U[lt]/) return "lambda or unnamed type (Ul, Ut)"
    if (name ~ /Dp|IJ|EJ|[0-9_]J/) return "argument pack (J, Dp)"
    if (name ~ /[CD]5E/) return "GCC comdat structor (C5, D5)"
    if (name ~ /CI[12]/) return "inheriting constructor (CI)"
    if (name ~ /^_Z(St)?L/ || name ~ /NL[0-9]/) return "internal-linkage name (L)"
    if (name ~ /O[A-Za-z0-9]/) return "rvalue reference (O)"
    if (name ~ /sr/) return "unresolved name (sr ... E)"
    return "other"
  }
  { name = $0; getline ours; getline theirs
    if (ours == theirs) { same++; next }
    diff++
    r = reason(name, ours); count[r]++
    printf "%s\n  ours:   %s\n  theirs: %s\n  reason: %s\n", name, ours, theirs, r }
  END {
    printf "%d names compared, %d identical, %d differ\n", total, same, diff
    for (r in count) printf "  %4d  %s\n", count[r], r }'
