#!/bin/sh
# Compares the demangling of `vistrak -C -t` with llvm-cxxfilt on the "_Z"
# names of real C++:
#   - the dynamic symbol tables (llvm-nm -D) of the host's C++ runtime and
#     compiler libraries (libstdc++, libc++, libLLVM, libclang...);
#   - tools/demangle_crosscheck_sample.cpp (C++17) and
#     tools/demangle_crosscheck_sample20.cpp (C++20), and any further
#     sources named on the command line, compiled with clang++ for the host
#     and for m68k-linux-gnu at -O0 and -O2 (llvm-nm), and with the host
#     g++ to assembly only (g++ -S: the names GCC gives the same code);
# and apart from those, the names kept by hand in
# tools/demangle_crosscheck_names.txt (older GCC's, and forms of every later
# production; they also seed the demangler's fuzz target).
# Each set of names (without symbol versions) goes into a COFF object, one
# symbol each; `vistrak -C -t` lists it and llvm-cxxfilt demangles the same
# names.  tools/demangle_crosscheck_compare.py counts and classes the
# differences.
#
#   tools/demangle_crosscheck.sh [-k WORK_DIR] [BUILD_DIR] [extra.cpp ...]
#
# BUILD_DIR (default build) must be configured; vistrak and the driver are
# built there.  With -k the names, the object and both listings are kept in
# WORK_DIR; otherwise a temporary folder is used and removed.  The exit
# status is 0 whatever the differences.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=
if [ "${1:-}" = -k ]; then
  work=$2
  shift 2
  mkdir -p "$work"
fi
build=build
case ${1:-} in
  '' | *.cpp) ;;
  *) build=$1; shift ;;
esac
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cmake --build "$build" --target vistrak bench_demangle_driver >/dev/null
vistrak="$build/vistrak"
driver="$build/bench/bench_demangle_driver"
: >"$work/all"

# The host's C++ runtime and compiler libraries.
for lib in /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/lib/x86_64-linux-gnu/libc++.so.1 \
           /usr/lib/x86_64-linux-gnu/libc++abi.so.1 /usr/lib/x86_64-linux-gnu/libLLVM*.so.* \
           /usr/lib/x86_64-linux-gnu/libclang*.so.* /usr/lib/llvm-*/lib/libclang-cpp.so.*; do
  [ -f "$lib" ] || continue
  n=$(llvm-nm -D "$lib" 2>/dev/null | awk '{print $NF}' | grep -c '^_Z' || true)
  echo "note: $n names from $lib" >&2
  llvm-nm -D "$lib" 2>/dev/null | awk '{print $NF}' >>"$work/all"
done

# Compiled code: clang++ for the host and for m68k, g++ to assembly.
n=0
for src in "$here/demangle_crosscheck_sample.cpp" "$here/demangle_crosscheck_sample20.cpp" "$@"; do
  case $src in *20.cpp) std=c++20 ;; *) std=c++17 ;; esac
  for target in "" "--target=m68k-linux-gnu"; do
    for opt in -O0 -O2; do
      n=$((n + 1))
      if clang++ -std=$std $opt $target -fno-threadsafe-statics -w -c "$src" -o "$work/$n.o" 2>/dev/null; then
        llvm-nm "$work/$n.o" | awk '{print $NF}' >>"$work/all"
      else
        echo "note: $src did not compile with clang++ ${target:-for the host} $opt" >&2
      fi
    done
  done
  for opt in -O0 -O2; do
    if command -v g++ >/dev/null && g++ -std=$std $opt -w -S "$src" -o "$work/gcc.s" 2>/dev/null; then
      grep -oE '_Z[A-Za-z0-9_$.]*' "$work/gcc.s" | sed 's/[.]$//' >>"$work/all"
    else
      echo "note: $src did not compile with g++ -S $opt" >&2
    fi
  done
done

# One name per symbol, without a version suffix.
sed 's/@.*//' "$work/all" | grep '^_Z' | LC_ALL=C sort -u >"$work/names"
grep '^_Z' "$here/demangle_crosscheck_names.txt" | LC_ALL=C sort -u >"$work/hand"
for set in names hand; do
  "$driver" -o "$work/$set.o" <"$work/$set"
  "$vistrak" -C -t "$work/$set.o" |
    sed -n 's/^\[ *[0-9]*\](sec *-*[0-9]*)(fl 0x[0-9a-f]*)(ty *[0-9a-f]*)(scl *[0-9]*) (nx [0-9]*) 0x[0-9a-f]* //p' \
      >"$work/$set.ours"
  llvm-cxxfilt <"$work/$set" >"$work/$set.theirs"
  case $set in names) echo "== names of real code" ;; hand) echo; echo "== names kept by hand" ;; esac
  /usr/bin/python3 "$here/demangle_crosscheck_compare.py" "$work/$set" "$work/$set.ours" "$work/$set.theirs"
done
