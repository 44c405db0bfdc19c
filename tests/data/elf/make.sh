#!/bin/sh
# Remakes the real ELF fixtures of the tests from the sources beside this
# script with LLVM 14: clang --target=m68k-linux-gnu, llvm-mc and llvm-ar.
# Run it from this folder.  The outputs are kept in the repository, so that
# the tests need none of these tools.
set -e
CC="clang --target=m68k-linux-gnu -ffreestanding -nostdlibinc -Iinclude -fdebug-prefix-map=$(pwd)=."
$CC -c -O2 shapes.c -o shapes-O2.o
$CC -c -O2 -gdwarf-2 shapes.c -o shapes-g.o
$CC -c -O2 lz4/lz4.c -o lz4-O2.o
$CC -c -O1 -gdwarf-2 lz4/lz4.c -o lz4-g.o
llvm-mc -triple=m68k -filetype=obj relocs.s -o relocs.o
rm -f objects.a
llvm-ar rcs objects.a shapes-O2.o relocs.o
