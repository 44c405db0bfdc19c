#!/bin/sh
# Remakes the objects of the DWARF tests from the sources beside this script
# with LLVM 14's clang, in every DWARF version at -O0 and -O2.  Run it from
# this folder.  The outputs are kept in the repository, so that the tests
# need no compiler.
set -e
CC="clang --target=m68k-linux-gnu -ffreestanding -nostdlibinc -fdebug-prefix-map=$(pwd)=. -c"
for version in 2 3 4 5; do
  for level in 0 2; do
    $CC -gdwarf-$version -O$level tally.c -o tally-v$version-O$level.o
    $CC -gdwarf-$version -O$level shelf.cc -o shelf-v$version-O$level.o
  done
done
