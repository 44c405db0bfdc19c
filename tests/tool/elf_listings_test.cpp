// Whole listings of small ELF files that the fixture generator writes: a
// relocatable object, an executable and a shared object laid out as the
// System V ABI and the 68k psABI say, and the numbering extensions.
#include <gtest/gtest.h>

#include "tests/common/elf_builder.h"
#include "tests/common/test_util.h"

namespace {

// A relocatable object as an assembler writes it: a file symbol, section
// symbols, a local label, functions and data, a common and an undefined
// symbol, a weak reference, a COMDAT group, a hidden and a protected symbol.
const char *const relocatable = R"(
elf type=rel
section .group type=group align=4
section .text type=progbits flags=ax align=2 bytes=4e71 4eb9 00000000 4e75 4e75
section .data type=progbits flags=wa align=4 bytes=00000000 00000001
section .bss type=nobits flags=wa align=4 size=8
section .text.inline type=progbits flags=axg align=2 bytes=7001 4e75
section .debug_str type=progbits flags=ms bytes=61626300
symbol t.c type=file bind=local section=abs
symbol .text type=section bind=local section=.text
symbol loop section=.text value=2 bind=local
symbol main section=.text value=0 size=8 type=func
symbol table section=.data value=0 size=8 type=object other=2
symbol inline_one section=.text.inline value=0 size=4 type=func bind=weak other=3
symbol buffer section=common value=4 size=16 type=object
symbol helper section=undef type=func
symbol maybe section=undef bind=weak
group .group signature=inline_one members=.text.inline comdat
reloc .text offset=4 symbol=helper type=R_68K_32
reloc .data offset=0 symbol=.text type=R_68K_32 addend=2
reloc .data offset=4 symbol=maybe type=R_68K_PC32 addend=-4
reloc .data offset=6 symbol=main type=200
)";

// An executable that needs a shared library: the dynamic sections, version
// requirements and a PLT relocation, in two loadable segments.
const char *const executable = R"(
elf type=exec entry=@_start base=0x80000000
section .interp type=progbits flags=a addr=auto bytes="2f6c69622f6c642e736f2e3100"
section .hash type=hash flags=a addr=auto align=4 link=.dynsym
section .dynsym type=dynsym flags=a addr=auto align=4 link=.dynstr
section .dynstr type=strtab flags=a addr=auto
section .gnu.version type=versym flags=a addr=auto align=2 link=.dynsym
section .gnu.version_r type=verneed flags=a addr=auto align=4 link=.dynstr info=1
section .rela.plt type=rela flags=ai addr=auto align=4 link=.dynsym info=.got.plt
section .text type=progbits flags=ax addr=auto align=4 bytes=4eb9 8000224c 4e75 4e71
section .dynamic type=dynamic flags=wa addr=auto+0x2000 align=4 link=.dynstr
section .got.plt type=progbits flags=wa addr=auto+0x2000 align=4 bytes=00000000 00000000 00000000
section .bss type=nobits flags=wa addr=auto+0x2000 align=4 size=0x10
symbol puts dynamic section=undef type=func version=GLIBC_2.0
symbol __gmon_start__ dynamic section=undef bind=weak
symbol _IO_stdin_used dynamic section=.text value=@.text+6 size=2 type=object
symbol _start section=.text value=@.text type=func
verneed libc.so.6 GLIBC_2.0
reloc .got.plt table=.rela.plt offset=@.got.plt+8 symbol=puts type=R_68K_JMP_SLOT
dynamic NEEDED="libc.so.6" HASH=@.hash STRTAB=@.dynstr SYMTAB=@.dynsym STRSZ=#.dynstr SYMENT=16 JMPREL=@.rela.plt PLTRELSZ=#.rela.plt PLTREL=7 VERNEED=@.gnu.version_r VERNEEDNUM=1 VERSYM=@.gnu.version
segment phdr flags=r align=4
segment interp sections=.interp flags=r align=1
segment load headers sections=.interp,.text flags=rx align=0x2000
segment load sections=.dynamic,.bss flags=rw align=0x2000
segment dynamic sections=.dynamic flags=rw align=4
segment stack flags=rw align=16 vaddr=0 paddr=0
)";

// A shared object that defines versions, one of them hidden, with the
// relocations a dynamic linker applies.
const char *const shared_object = R"(
elf type=dyn base=0
section .hash type=hash flags=a addr=auto align=4 link=.dynsym
section .dynsym type=dynsym flags=a addr=auto align=4 link=.dynstr
section .dynstr type=strtab flags=a addr=auto
section .gnu.version type=versym flags=a addr=auto align=2 link=.dynsym
section .gnu.version_d type=verdef flags=a addr=auto align=4 link=.dynstr info=3
section .rela.dyn type=rela flags=a addr=auto align=4 link=.dynsym
section .text type=progbits flags=ax addr=auto align=4 bytes=7001 4e75 7002 4e75
section .dynamic type=dynamic flags=wa addr=auto+0x2000 align=4 link=.dynstr
section .got type=progbits flags=wa addr=auto+0x2000 align=4 bytes=00000000 00000000
symbol new_api dynamic section=.text value=@.text size=4 type=func version=LIB_2
symbol old_api dynamic section=.text value=@.text+4 size=4 type=func version=LIB_1 hidden
symbol data_word dynamic section=.got value=@.got+4 size=4 type=object version=LIB_1
verdef libshape.so LIB_1 LIB_2
reloc .got table=.rela.dyn offset=@.got type=R_68K_RELATIVE addend=0x19c
reloc .got table=.rela.dyn offset=@.got+4 symbol=data_word type=R_68K_GLOB_DAT
dynamic SONAME="libshape.so" HASH=@.hash STRTAB=@.dynstr SYMTAB=@.dynsym STRSZ=#.dynstr SYMENT=16 RELA=@.rela.dyn RELASZ=#.rela.dyn RELAENT=12 VERDEF=@.gnu.version_d VERDEFNUM=3 VERSYM=@.gnu.version 0x6ffffff5=1
segment load headers sections=.hash,.text flags=rx align=0x2000
segment load sections=.dynamic,.got flags=rw align=0x2000
segment dynamic sections=.dynamic flags=rw align=4
)";

// The listing of one fixture file, named NAME, by the options given; the
// run must succeed without a word on standard error.
std::string listing(const char *description, const char *name, std::vector<std::string> options) {
  // The fixture goes into a directory object local to this call, so two tests can use the same
  // file name, as the two a_rel.o tests do. The program is run with that directory as its third
  // argument and given the bare name, which is why the expected listings begin with "a_rel.o:" and
  // carry no path.
  scratch_dir dir;
  dir.write(name, elf_bytes(description));
  // The options were taken by value, so appending here leaves the caller's list alone. The name
  // has to come last, after options that may take a value of their own.
  options.push_back(name);
  run_result r = run_vistrak(options, {}, dir.path());
  // These are EXPECT checks because an ASSERT macro returns without a value and so cannot stand in
  // a function that returns a string. It also helps diagnosis: after a failed run the caller still
  // compares the output, and the report shows the error text, the status and the listing together.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  return r.out;
}

TEST(ElfListings, RelocatableObjectHeadersSymbolsAndRelocations) {
  // COMDAT members are linked once; symbols show their visibility; an
  // unknown relocation type is listed by its number.
  EXPECT_EQ(listing(relocatable, "a_rel.o", {"-x"}), R"(
a_rel.o:     file format elf32-m68k
a_rel.o
architecture: m68k:68020, flags 0x00000011:
HAS_RELOC, HAS_SYMS
start address 0x00000000
private flags = 0:

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .group        00000008  00000000  00000000  00000034  2**2
                  CONTENTS, READONLY, EXCLUDE, GROUP, LINK_ONCE_DISCARD
  1 .text         0000000c  00000000  00000000  0000003c  2**1
                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE
  2 .data         00000008  00000000  00000000  00000054  2**2
                  CONTENTS, ALLOC, LOAD, RELOC, DATA
  3 .bss          00000008  00000000  00000000  00000080  2**2
                  ALLOC
  4 .text.inline  00000004  00000000  00000000  00000080  2**1
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, LINK_ONCE_DISCARD
  5 .debug_str    00000004  00000000  00000000  00000084  2**0
                  CONTENTS, READONLY, DEBUGGING
SYMBOL TABLE:
00000000 l    df *ABS*	00000000 t.c
00000000 l    d  .text	00000000 .text
00000002 l       .text	00000000 loop
00000000 g     F .text	00000008 main
00000000 g     O .data	00000008 .hidden table
00000000  w    F .text.inline	00000004 .protected inline_one
00000010       O *COM*	00000004 buffer
00000000       F *UND*	00000000 helper
00000000  w      *UND*	00000000 maybe


RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000004 R_68K_32          helper


RELOCATION RECORDS FOR [.data]:
OFFSET   TYPE              VALUE 
00000000 R_68K_32          .text+0x00000002
00000004 R_68K_PC32        maybe+0xfffffffc
00000006 200               main


)");
}

// The jsr opcode is at 2 and its operand at 4, so the relocation at offset 4 is printed under that
// instruction. The operand itself reads "0 <main>" because the field holds zeros and the listing
// does not apply the relocation; helper appears just in the relocation line. The label loop lies
// inside main's 8 bytes and still starts a block of its own. At address 0 the function name is
// preferred to the section symbol .text, and .data is left out since it holds no code.
TEST(ElfListings, RelocatableObjectDisassemblyWithRelocations) {
  // Labels at the function and the local label, the relocation inline.
  EXPECT_EQ(listing(relocatable, "a_rel.o", {"-d", "-r"}), R"(
a_rel.o:     file format elf32-m68k

Disassembly of section .text:

00000000 <main>:
   0:	4e71           	nop

00000002 <loop>:
   2:	4eb9 0000 0000 	jsr 0 <main>
			4: R_68K_32	helper
   8:	4e75           	rts
   a:	4e75           	rts
Disassembly of section .text.inline:

00000000 <inline_one>:
   0:	7001           	moveq #1,%d0
   2:	4e75           	rts
)");
}

// Most addresses follow from the order and sizes in the description, so adding a section, segment
// or dynamic symbol moves nearly all of them. Six program headers of 32 bytes put .interp at 0x34
// + 0xc0 = 0xf4. .text ends at 0x1da, which aligns to 0x1dc; .dynamic is mapped 0x2000 higher, at
// 0x800021dc, so that offset and address agree modulo the alignment of 2**13. Its size is twelve
// entries and a terminator, 13 * 8 = 0x68. The second LOAD is 0x10 larger in memory than in the
// file, which is .bss.
TEST(ElfListings, ExecutableProgramHeadersDynamicSectionAndVersions) {
  // The static symbols get the version column too, blank, as ELF tools
  // show them when the file has versions.
  EXPECT_EQ(listing(executable, "a_exec", {"-p", "-h", "-t", "-T", "-R"}), R"(
a_exec:     file format elf32-m68k

Program Header:
    PHDR off    0x00000034 vaddr 0x80000034 paddr 0x80000034 align 2**2
         filesz 0x000000c0 memsz 0x000000c0 flags r--
  INTERP off    0x000000f4 vaddr 0x800000f4 paddr 0x800000f4 align 2**0
         filesz 0x0000000d memsz 0x0000000d flags r--
    LOAD off    0x00000000 vaddr 0x80000000 paddr 0x80000000 align 2**13
         filesz 0x000001da memsz 0x000001da flags r-x
    LOAD off    0x000001dc vaddr 0x800021dc paddr 0x800021dc align 2**13
         filesz 0x00000074 memsz 0x00000084 flags rw-
 DYNAMIC off    0x000001dc vaddr 0x800021dc paddr 0x800021dc align 2**2
         filesz 0x00000068 memsz 0x00000068 flags rw-
   STACK off    0x00000000 vaddr 0x00000000 paddr 0x00000000 align 2**4
         filesz 0x00000000 memsz 0x00000000 flags rw-

Dynamic Section:
  NEEDED               libc.so.6
  HASH                 0x80000104
  STRTAB               0x80000164
  SYMTAB               0x80000124
  STRSZ                0x00000038
  SYMENT               0x00000010
  JMPREL               0x800001c4
  PLTRELSZ             0x0000000c
  PLTREL               0x00000007
  VERNEED              0x800001a4
  VERNEEDNUM           0x00000001
  VERSYM               0x8000019c

Version References:
  required from libc.so.6:
    0x0d696910 0x00 02 GLIBC_2.0

private flags = 0:

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .interp       0000000d  800000f4  800000f4  000000f4  2**0
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  1 .hash         00000020  80000104  80000104  00000104  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  2 .dynsym       00000040  80000124  80000124  00000124  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  3 .dynstr       00000038  80000164  80000164  00000164  2**0
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  4 .gnu.version  00000008  8000019c  8000019c  0000019c  2**1
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  5 .gnu.version_r 00000020  800001a4  800001a4  000001a4  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  6 .rela.plt     0000000c  800001c4  800001c4  000001c4  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  7 .text         0000000a  800001d0  800001d0  000001d0  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, CODE
  8 .dynamic      00000068  800021dc  800021dc  000001dc  2**2
                  CONTENTS, ALLOC, LOAD, DATA
  9 .got.plt      0000000c  80002244  80002244  00000244  2**2
                  CONTENTS, ALLOC, LOAD, DATA
 10 .bss          00000010  80002250  80002250  00000250  2**2
                  ALLOC
SYMBOL TABLE:
800001d0 g     F .text	00000000              _start


DYNAMIC SYMBOL TABLE:
00000000      DF *UND*	00000000  GLIBC_2.0   puts
00000000  w   D  *UND*	00000000              __gmon_start__
800001d6 g    DO .text	00000002  Base        _IO_stdin_used


DYNAMIC RELOCATION RECORDS
OFFSET   TYPE              VALUE 
8000224c R_68K_JMP_SLOT    puts


)");
}

// The file's own name counts as the first version definition, hence info=3 and VERDEFNUM=3 for two
// named versions. The two hashes differ by one because the names differ by one in their last
// character. The addend 0x19c is written by hand as the address of .text, so it must be changed if
// anything before .text changes size. The dynamic entry given as 0x6ffffff5 checks that a tag
// without a name is listed by its number. Without -t there is no static symbol table in the
// output.
TEST(ElfListings, SharedObjectVersionDefinitionsAndDynamicRelocations) {
  // A hidden version is shown in parentheses; a relocation without a
  // symbol is against the absolute section.
  EXPECT_EQ(listing(shared_object, "a_dyn.so", {"-p", "-T", "-R"}), R"(
a_dyn.so:     file format elf32-m68k

Program Header:
    LOAD off    0x00000000 vaddr 0x00000000 paddr 0x00000000 align 2**13
         filesz 0x000001a4 memsz 0x000001a4 flags r-x
    LOAD off    0x000001a4 vaddr 0x000021a4 paddr 0x000021a4 align 2**13
         filesz 0x00000078 memsz 0x00000078 flags rw-
 DYNAMIC off    0x000001a4 vaddr 0x000021a4 paddr 0x000021a4 align 2**2
         filesz 0x00000070 memsz 0x00000070 flags rw-

Dynamic Section:
  SONAME               libshape.so
  HASH                 0x00000094
  STRTAB               0x000000f4
  SYMTAB               0x000000b4
  STRSZ                0x00000033
  SYMENT               0x00000010
  RELA                 0x00000184
  RELASZ               0x00000018
  RELAENT              0x0000000c
  VERDEF               0x00000130
  VERDEFNUM            0x00000003
  VERSYM               0x00000128
  0x6ffffff5           0x00000001

Version definitions:
1 0x01 0x0ef49c0f libshape.so
2 0x00 0x0050d821 LIB_1
3 0x00 0x0050d822 LIB_2

private flags = 0:

DYNAMIC SYMBOL TABLE:
0000019c g    DF .text	00000004  LIB_2       new_api
000001a0 g    DF .text	00000004 (LIB_1)      old_api
00002218 g    DO .got	00000004  LIB_1       data_word


DYNAMIC RELOCATION RECORDS
OFFSET   TYPE              VALUE 
00002214 R_68K_RELATIVE    *ABS*+0x0000019c
00002218 R_68K_GLOB_DAT    data_word


)");
}

// The ELF header holds the escape values 0, 0xffff and 0xffff, and the real numbers are size0=7
// sections, link0=6 for the name table and info0=1 program header. Another section in the
// description means updating size0 and link0 by hand. .symtab_shndx has one word for each symbol,
// the null symbol included: the words are 0, 0 and 2, so far, the third, belongs to section 2,
// .data. start keeps an ordinary index and its word stays 0. A new symbol needs a word of its own
// in the same position.
TEST(ElfListings, ExtendedNumberingAndExtendedSymbolSectionIndices) {
  // The section count, the name table's index and the program header
  // count are in section header 0; a symbol's section is in .symtab_shndx.
  EXPECT_EQ(listing(R"(
elf type=exec shnum=0 size0=7 shstrndx=0xffff link0=6 phnum=0xffff info0=1 entry=0x1000
section .text type=progbits flags=ax addr=0x1000 align=2 bytes=4e75
section .data type=progbits flags=wa addr=0x2000 align=4 bytes=00000001
section .symtab_shndx type=symtab_shndx link=.symtab align=4 bytes=00000000 00000000 00000002
symbol start section=.text value=0x1000 type=func
symbol far shndx=0xffff value=0x2000 size=4 type=object
segment load sections=.text,.data flags=rwx align=0x1000
)",
                    "ext", {"-p", "-h", "-t"}),
            R"(
ext:     file format elf32-m68k

Program Header:
    LOAD off    0x00000054 vaddr 0x00001000 paddr 0x00001000 align 2**12
         filesz 0x00000008 memsz 0x00001004 flags rwx

private flags = 0:

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000002  00001000  00001000  00000054  2**1
                  CONTENTS, ALLOC, LOAD, READONLY, CODE
  1 .data         00000004  00002000  00002000  00000058  2**2
                  CONTENTS, ALLOC, LOAD, DATA
SYMBOL TABLE:
00001000 g     F .text	00000000 start
00002000 g     O .data	00000004 far


)");
}

TEST(ElfListings, StabsSectionsRawAndAsSourceLines) {
  // A .stab pair is listed raw and answers the source lines before any
  // DWARF; a data object in the code is dumped as data.
  EXPECT_EQ(listing(R"(
elf type=rel
section .text type=progbits flags=ax align=2 bytes=4e71 4e75 0000 0001
section .stab type=progbits align=4 bytes=00000000 00000004 00000011 00000001 64000000 00000000 00000009 24000000 00000000 00000000 44000005 00000000 00000000 44000006 00000002
section .stabstr type=strtab bytes=00 68656c6c6f2e6300 6d61696e3a463100
symbol main section=.text value=0 size=4 type=func
symbol table section=.text value=4 size=4 type=object
)", "stab.o", {"-G", "-d", "-l"}),
            R"(
stab.o:     file format elf32-m68k

Contents of .stab section:

Symnum n_type n_othr n_desc n_value  n_strx String

-1     HdrSym 0      4      00000011 0     
0      SO     0      0      00000000 1      hello.c
1      FUN    0      0      00000000 9      main:F1
2      SLINE  0      5      00000000 0      
3      SLINE  0      6      00000002 0      

Disassembly of section .text:

00000000 <main>:
main():
hello.c:5
   0:	4e71           	nop
hello.c:6
   2:	4e75           	rts

00000004 <table>:
   4:	0000 0001                                   ....
)");
}

// With sections at address 0, as in the other relocatable fixtures, offsets and addresses are the
// same number and a mix-up would not show. Here back has the value 2 and must be listed at 0x402,
// and counter, with the value 0, at 0x800. The relocation offset is also relative to its section:
// 8 becomes 0x408, the operand of the jsr at 0x406.
TEST(ElfListings, RelocatableSectionsAtTheirOwnAddressesKeepTheirSymbols) {
  // A relocatable file's symbol values are offsets in their sections: a
  // section placed at 0x400 has its symbols and labels at 0x400 and above.
  const char *const placed = R"(
elf type=rel
section .text type=progbits flags=ax addr=0x400 align=2 bytes=4e71 6100 fffc 4eb9 00000000 4e75
section .data type=progbits flags=wa addr=0x800 align=4 bytes=00000001
symbol .text type=section bind=local section=.text
symbol back section=.text value=2 bind=local
symbol start section=.text value=0 size=12 type=func
symbol counter section=.data value=0 size=4 type=object
reloc .text offset=8 symbol=counter type=R_68K_32
)";
  // The branch checks that code is decoded at the section's address: 0x402 + 2 - 4 = 0x400, which
  // is start. The jsr operand holds an unrelocated 0, below every symbol, so it is shown with a
  // negative distance from start, as <start-0x400>. The rts at 0x40c lies past start's 12 bytes
  // and is disassembled without a new label.
  EXPECT_EQ(listing(placed, "placed.o", {"-t", "-d", "-r"}), R"(
placed.o:     file format elf32-m68k

SYMBOL TABLE:
00000400 l    d  .text	00000000 .text
00000402 l       .text	00000000 back
00000400 g     F .text	0000000c start
00000800 g     O .data	00000004 counter


Disassembly of section .text:

00000400 <start>:
 400:	4e71           	nop

00000402 <back>:
 402:	6100 fffc      	bsrw 400 <start>
 406:	4eb9 0000 0000 	jsr 0 <start-0x400>
			408: R_68K_32	counter
 40c:	4e75           	rts
)");
}

// In the rows from 0x01 on, the low hex digit selects the instruction set, the bits 0x30 the
// multiply unit and 0x40 the floating point unit. So 0x23 is 3, isa A+, with 0x20, emac, and 0x36
// is 6, isa C, with 0x30, emac_b. The architecture depends on the combination: 0x05 gives 5407,
// but with the float bit added, 0x45 gives cfv4e. A file with no flags set is listed as 68020, and
// 0x36 as plain m68k.
TEST(ElfListings, ArchitectureAndPrivateFlagsFollowTheFlagsOfThePsabi) {
  // Each row pairs a flags word with the architecture name and the text expected after "private
  // flags = ". That text starts with the same word in hexadecimal, without a 0x prefix or leading
  // zeros, so both have to be edited together.
  const struct {
    uint32_t flags;
    const char *architecture, *private_flags;
  } cases[] = {
      {0, "m68k:68020", "0:"},
      {0x01000000, "m68k:68000", "1000000: [m68000]"},
      {0x00810000, "m68k:cpu32", "810000: [cpu32]"},
      {0x02000000, "m68k:cpu32", "2000000: [fido]"},
      {0x00008000, "m68k:cfv4e", "8000: [cfv4e]"},
      {0x01, "m68k:5200", "1: [isa A:nodiv]"},
      {0x12, "m68k:5206e", "12: [isa A] [mac]"},
      {0x23, "m68k:528x", "23: [isa A+] [emac]"},
      {0x05, "m68k:5407", "5: [isa B]"},
      {0x45, "m68k:cfv4e", "45: [isa B] [float]"},
      {0x36, "m68k", "36: [isa C] [emac_b]"},
  };
  for (const auto &c : cases) {
    // The flags reach the description in decimal, since that is what std::to_string writes:
    // 0x00810000 becomes 8454144. The fixture has neither symbols nor relocations, which matters
    // for the line of file flags expected below.
    const std::string description = "elf type=rel flags=" + std::to_string(c.flags) +
                                    "\nsection .text type=progbits flags=ax bytes=4e75\n";
    const std::string out = listing(description.c_str(), "f.o", {"-f", "-p"});
    // With no relocations and no symbols the file flags are 0, and the line that would name them,
    // such as "HAS_RELOC, HAS_SYMS", stays as an empty line; hence the two newlines before "start
    // address". The flags streamed on failure are printed in decimal, so the row 0x12 is reported
    // as 18.
    EXPECT_EQ(out, std::string("\nf.o:     file format elf32-m68k\narchitecture: ") +
                       c.architecture +
                       ", flags 0x00000000:\n\nstart address 0x00000000\nprivate flags = " +
                       c.private_flags + "\n\n")
        << c.flags;
  }
}

// listing() cannot be used here, because it expects status 0 and an empty standard error, and
// these runs have to fail. Each header changes one identifying field and leaves the rest of the
// description alike, so a failing case points to the check of that field.
TEST(ElfListings, OtherElfFilesAreNotRecognisedAndDrawNoWarning) {
  const struct {
    const char *what, *header;
  } cases[] = {
      {"another machine", "elf type=rel machine=3"},
      {"64-bit class", "elf type=rel class=2"},
      {"little-endian data", "elf type=rel data=1"},
      {"another identification version", "elf type=rel identversion=2"},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    dir.write("x.o", elf_bytes(std::string(c.header) +
                               "\nsection .text type=progbits flags=ax bytes=4e75\n"));
    // The same file is tried twice: first with the target left to the program, then with
    // elf32-m68k named by -b. Naming the target must not get round the identification checks, so
    // both runs have the same expected result.
    for (auto args :
         std::vector<std::vector<std::string>>{{"-h", "x.o"}, {"-b", "elf32-m68k", "-h", "x.o"}}) {
      run_result r = run_vistrak(args, {}, dir.path());
      EXPECT_EQ(r.status, 1) << c.what;
      // The whole of standard error is compared, not searched for a phrase, so a warning printed
      // before or after the message fails the test. The file is named as it was given on the
      // command line, without the scratch directory.
      EXPECT_EQ(r.err, "vistrak: x.o: File format not recognized\n") << c.what;
    }
  }
}

}  // namespace
