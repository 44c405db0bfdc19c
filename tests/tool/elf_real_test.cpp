// Real 68k ELF files from tools no one here wrote (tests/data/elf, made by
// clang, llvm-mc and llvm-ar): whole listings checked by hand, and
// cross-checks of every section, symbol and relocation against llvm-readobj,
// of the instruction boundaries against capstone and of the source lines
// against llvm-dwarfdump's line table.  A cross-check whose tool is absent
// is skipped with a message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/common/test_util.h"

namespace {

std::string data_dir() { return std::string(VISTRAK_TEST_DATA) + "/elf"; }

std::string listing(const std::vector<std::string> &args) {
  run_result r = run_vistrak(args, {}, data_dir());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  return r.out;
}

TEST(ElfRealFiles, AssemblerObjectHeadersSymbolsAndRelocations) {
  // llvm-mc output: a local label, a section symbol, the GOT and PLT forms
  // (LLVM calls type 8 R_68K_GOTPCREL16; the psABI R_68K_GOT16).
  EXPECT_EQ(listing({"-h", "-t", "-r", "relocs.o"}), R"(
relocs.o:     file format elf32-m68k

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         0000001a  00000000  00000000  00000034  2**2
                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE
  1 .data         00000010  00000000  00000000  00000050  2**2
                  CONTENTS, ALLOC, LOAD, RELOC, DATA
SYMBOL TABLE:
00000018 l       .text	00000000 local_label
00000000 l       .data	00000000 table
00000000 l    d  .data	00000000 .data
00000000 g     F .text	0000001a start
00000000         *UND*	00000000 external
00000000         *UND*	00000000 counter
00000000         *UND*	00000000 external_function


RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000002 R_68K_32          external
0000000c R_68K_GOT16       counter
00000010 R_68K_PLT16       external_function
00000014 R_68K_PC16        .data


RELOCATION RECORDS FOR [.data]:
OFFSET   TYPE              VALUE 
00000000 R_68K_32          external
00000004 R_68K_32          start+0x00000008
00000008 R_68K_16          external
0000000a R_68K_8           external
0000000c R_68K_PC32        external


)");
  EXPECT_EQ(listing({"-d", "-r", "relocs.o"}), R"(
relocs.o:     file format elf32-m68k

Disassembly of section .text:

00000000 <start>:
   0:	203c 0000 0000 	movel #0,%d0
			2: R_68K_32	external
   6:	223a 0010      	movel %pc@(18 <local_label>),%d1
   a:	207a 0000      	moveal %pc@(c <start+0xc>),%a0
			c: R_68K_GOT16	counter
   e:	4eba 0000      	jsr %pc@(10 <start+0x10>)
			10: R_68K_PLT16	external_function
  12:	43fa 0000      	lea %pc@(14 <start+0x14>),%a1
			14: R_68K_PC16	.data
  16:	4e75           	rts

00000018 <local_label>:
  18:	4e71           	nop
)");
}

TEST(ElfRealFiles, ArchiveOfObjects) {
  // llvm-ar writes a "/" symbol index: the archive is recognised for the
  // ELF target, whose members it holds.
  EXPECT_EQ(listing({"-a", "-f", "objects.a"}), R"(In archive objects.a:

shapes-O2.o:     file format elf32-m68k
rw-r--r-- 0/0   1644 Jan  1 00:00 1970 shapes-O2.o
architecture: m68k:68020, flags 0x00000011:
HAS_RELOC, HAS_SYMS
start address 0x00000000


relocs.o:     file format elf32-m68k
rw-r--r-- 0/0    712 Jan  1 00:00 1970 relocs.o
architecture: m68k:68020, flags 0x00000011:
HAS_RELOC, HAS_SYMS
start address 0x00000000

)");
}

TEST(ElfRealFiles, SourceLinesStepIntoAndOutOfInlinedCode) {
  // area_of is inlined into total_area: the DWARF 2 units of clang -g
  // name it where its code lies.
  EXPECT_EQ(listing({"-d", "-l", "--start-address=0x5c", "--stop-address=0x8c", "shapes-g.o"}),
            R"(
shapes-g.o:     file format elf32-m68k

Disassembly of section .text:

0000005c <total_area+0x5c>:
area_of():
  5c:	2f52 0004      	movel %a2@,%sp@(4)
  60:	2eaa 0004      	movel %a2@(4),%sp@
  64:	4eba 0000      	jsr %pc@(66 <total_area+0x66>)
./shapes.c:18
  68:	0caa 0000 0000 	cmpil #0,%a2@(-4)
  6e:	fffc 
  70:	67d4           	beqs 46 <total_area+0x46>
total_area():
  72:	2200           	movel %d0,%d1
  74:	e8a9           	lsrl %d4,%d1
  76:	d081           	addl %d1,%d0
  78:	e280           	asrl #1,%d0
  7a:	60ca           	bras 46 <total_area+0x46>
./shapes.c:24
  7c:	d682           	addl %d2,%d3
area_of():
./shapes.c:17
  7e:	41fa 0000      	lea %pc@(80 <total_area+0x80>),%a0
  82:	2083           	movel %d3,%a0@
  84:	6006           	bras 8c <total_area+0x8c>
total_area():
  86:	203c 0000 0000 	movel #0,%d0
)");
}

// Runs the cross-check script in one mode on one file.
void cross_check(const char *mode, const char *file) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not available";
  const std::string command = std::string("cd '") + data_dir() + "' && /usr/bin/python3 '" +
                              VISTRAK_TEST_DATA + "/../tool/elf_cross_check.py' " + mode + " '" +
                              VISTRAK_PROGRAM + "' " + file + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 77) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << mode << " " << file << "\n" << out;
}

TEST(ElfRealFiles, FreshlyCompiledObjectListsAsTheKeptOne) {
  // The kept objects are what clang writes today: compiling the tests' C
  // again gives a file with the same listings.
  if (system("clang --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "clang is not available to compile the tests' C";
  scratch_dir dir;
  const std::string object = dir.path() + "/shapes-g.o";
  const std::string command =
      "cd '" + data_dir() +
      "' && clang --target=m68k-linux-gnu -ffreestanding -nostdlibinc "
      "-Iinclude -fdebug-prefix-map=$(pwd)=. -c -O2 -gdwarf-2 shapes.c -o '" +
      object + "'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  for (auto options : std::vector<std::vector<std::string>>{{"-h", "-t", "-r"}, {"-d", "-l"}}) {
    std::vector<std::string> fresh = options, kept = options;
    fresh.push_back(object);
    kept.push_back("shapes-g.o");
    std::string fresh_listing = listing(fresh);
    fresh_listing.replace(fresh_listing.find(object), object.size(), "shapes-g.o");
    EXPECT_EQ(fresh_listing, listing(kept));
  }
}

TEST(ElfRealFiles, SectionsSymbolsAndRelocationsAgreeWithLlvmReadobj) {
  for (const char *file : {"shapes-O2.o", "shapes-g.o", "lz4-O2.o", "lz4-g.o", "relocs.o"})
    cross_check("readobj", file);
}

TEST(ElfRealFiles, InstructionBoundariesAgreeWithCapstone) {
  for (const char *file : {"shapes-O2.o", "lz4-O2.o", "relocs.o"}) cross_check("capstone", file);
}

TEST(ElfRealFiles, SourceLinesAgreeWithTheLineTable) {
  for (const char *file : {"shapes-g.o", "lz4-g.o"}) cross_check("lines", file);
}

}  // namespace
