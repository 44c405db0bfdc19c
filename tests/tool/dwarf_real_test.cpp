// Real 68k objects with DWARF of versions 2 to 5 from clang (tests/data/dwarf,
// made by make.sh there): every version gives the same listing, whole
// listings checked by hand, C++ names with -C, and the rows and functions
// of every object against llvm-dwarfdump when it is present.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

std::string data_dir() { return std::string(VISTRAK_TEST_DATA) + "/dwarf"; }

std::string listing(const std::vector<std::string> &args) {
  run_result r = run_vistrak(args, {}, data_dir());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  return r.out;
}

// The listing without its first lines, which name the file.
std::string body(const std::string &text) {
  size_t at = text.find("file format");
  return at == std::string::npos ? text : text.substr(text.find('\n', at));
}

const char *const programs[] = {"tally", "shelf"};

TEST(DwarfRealFiles, EveryVersionGivesTheSameListing) {
  // One program compiled for DWARF 2, 3, 4 and 5 shows the same functions,
  // files, lines and source text: the versions differ only in encoding.
  for (const char *program : programs) {
    for (const char *level : {"O0", "O2"}) {
      for (const char *options : {"-l", "-S"}) {
        const std::string v5 = std::string(program) + "-v5-" + level + ".o";
        const std::string reference = body(listing({"-d", options, v5}));
        // Lines name the files; the source text is found beside the objects.
        const std::string shown = options == std::string("-l") ? "./" + std::string(program)
                                                               : std::string("  return ");
        EXPECT_NE(reference.find(shown), std::string::npos) << v5 << " " << options;
        for (const char *version : {"v2", "v3", "v4"}) {
          const std::string object = std::string(program) + "-" + version + "-" + level + ".o";
          EXPECT_EQ(body(listing({"-d", options, object})), reference) << object << " " << options;
        }
      }
    }
  }
}

TEST(DwarfRealFiles, InlinedHelpersFromAnotherFolder) {
  // tally_add and tally_sum with scaled() and clamp() of lib/counters.h
  // inlined into them (their ranges come from .debug_rnglists and
  // .debug_addr); the header's folder lies in the compilation directory ".".
  EXPECT_EQ(listing({"-d", "-l", "tally-v5-O2.o"}), R"(
tally-v5-O2.o:     file format elf32-m68k

Disassembly of section .text:

00000000 <tally_add>:
tally_add():
./tally.c:10
   0:	2f0e           	movel %fp,%sp@-
   2:	2c4f           	moveal %sp,%fp
   4:	222e 000c      	movel %fp@(12),%d1
scaled():
././lib/counters.h:9
   8:	2001           	movel %d1,%d0
   a:	e388           	lsll #1,%d0
   c:	d081           	addl %d1,%d0
   e:	206e 0008      	moveal %fp@(8),%a0
tally_add():
./tally.c:12
  12:	2228 0004      	movel %a0@(4),%d1
  16:	d2bc 0000 0001 	addl #1,%d1
  1c:	2141 0004      	movel %d1,%a0@(4)
clamp():
././lib/counters.h:3
  20:	2200           	movel %d0,%d1
  22:	92bc 0000 0064 	subl #100,%d1
  28:	6d06           	blts 30 <tally_add+0x30>
  2a:	203c 0000 0064 	movel #100,%d0
  30:	2200           	movel %d0,%d1
  32:	92bc ffff ff9c 	subl #-100,%d1
  38:	6e06           	bgts 40 <tally_add+0x40>
tally_add():
  3a:	203c ffff ff9c 	movel #-100,%d0
./tally.c:11
  40:	d090           	addl %a0@,%d0
  42:	2080           	movel %d0,%a0@
./tally.c:13
  44:	2c5f           	moveal %sp@+,%fp
  46:	4e75           	rts

00000048 <tally_mean>:
tally_mean():
./tally.c:15
  48:	2f0e           	movel %fp,%sp@-
  4a:	2c4f           	moveal %sp,%fp
  4c:	9ffc 0000 0008 	subal #8,%sp
  52:	206e 0008      	moveal %fp@(8),%a0
./tally.c:16
  56:	2028 0004      	movel %a0@(4),%d0
  5a:	0c80 0000 0000 	cmpil #0,%d0
  60:	670c           	beqs 6e <tally_mean+0x26>
  62:	2f40 0004      	movel %d0,%sp@(4)
  66:	2e90           	movel %a0@,%sp@
  68:	4eba 0000      	jsr %pc@(6a <tally_mean+0x22>)
  6c:	6006           	bras 74 <tally_mean+0x2c>
  6e:	203c 0000 0000 	movel #0,%d0
  74:	dffc 0000 0008 	addal #8,%sp
  7a:	2c5f           	moveal %sp@+,%fp
  7c:	4e75           	rts

0000007e <tally_sum>:
tally_sum():
./tally.c:19
  7e:	2f0e           	movel %fp,%sp@-
  80:	2c4f           	moveal %sp,%fp
  82:	9ffc 0000 000c 	subal #12,%sp
  88:	48ee 040c fff4 	moveml %d2-%d3/%a2,%fp@(-12)
  8e:	222e 000c      	movel %fp@(12),%d1
./tally.c:21
  92:	0c81 0000 0000 	cmpil #0,%d1
  98:	6f50           	bles ea <tally_sum+0x6c>
  9a:	246e 0008      	moveal %fp@(8),%a2
  9e:	243c 0000 0000 	movel #0,%d2
  a4:	207c 0000 0064 	moveal #100,%a0
  aa:	227c ffff ff9c 	moveal #-100,%a1
  b0:	6016           	bras c8 <tally_sum+0x4a>
tally_add():
./tally.c:11
  b2:	d082           	addl %d2,%d0
tally_sum():
./tally.c:22
  b4:	240a           	movel %a2,%d2
./tally.c:21
  b6:	d4bc 0000 0004 	addl #4,%d2
  bc:	d2bc ffff ffff 	addl #-1,%d1
  c2:	2442           	moveal %d2,%a2
  c4:	2400           	movel %d0,%d2
  c6:	6728           	beqs f0 <tally_sum+0x72>
./tally.c:22
  c8:	2612           	movel %a2@,%d3
scaled():
././lib/counters.h:9
  ca:	2003           	movel %d3,%d0
  cc:	e388           	lsll #1,%d0
  ce:	d083           	addl %d3,%d0
clamp():
././lib/counters.h:3
  d0:	2600           	movel %d0,%d3
  d2:	96bc 0000 0064 	subl #100,%d3
  d8:	6d02           	blts dc <tally_sum+0x5e>
  da:	2008           	movel %a0,%d0
  dc:	2600           	movel %d0,%d3
  de:	96bc ffff ff9c 	subl #-100,%d3
  e4:	6ecc           	bgts b2 <tally_sum+0x34>
tally_sum():
  e6:	2009           	movel %a1,%d0
  e8:	60c8           	bras b2 <tally_sum+0x34>
  ea:	203c 0000 0000 	movel #0,%d0
./tally.c:23
  f0:	4cee 040c fff4 	moveml %fp@(-12),%d2-%d3/%a2
  f6:	dffc 0000 000c 	addal #12,%sp
  fc:	2c5f           	moveal %sp@+,%fp
  fe:	4e75           	rts
)");
}

TEST(DwarfRealFiles, CxxFunctionsByTheirLinkageNames) {
  // Members defined out of their class name themselves through their
  // declaration; the inline member and the template have sections of their
  // own, all at address 0.
  auto functions = [](const std::string &text) {
    std::string names;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      if (line.rfind("Disassembly", 0) == 0 ||
          (line.size() > 3 && line.compare(line.size() - 3, 3, "():") == 0 && line[0] != ' '))
        names += line + "\n";
    }
    return names;
  };
  for (const char *version : {"v2", "v5"}) {
    const std::string object = std::string("shelf-") + version + "-O0.o";
    EXPECT_EQ(functions(listing({"-d", "-l", object})),
              "Disassembly of section .text:\n"
              "_ZN5store5shelfC2Ei():\n"
              "_ZN5store5shelf3putEi():\n"
              "_ZN5store4fillERNS_5shelfEi():\n"
              "Disassembly of section .text._ZNK5store5shelf5spaceEv:\n"
              "_ZNK5store5shelf5spaceEv():\n"
              "Disassembly of section .text._ZN5store5twiceIiEET_S1_:\n"
              "_ZN5store5twiceIiEET_S1_():\n")
        << object;
    EXPECT_EQ(functions(listing({"-d", "-l", "-C", object})),
              "Disassembly of section .text:\n"
              "store::shelf::shelf(int)():\n"
              "store::shelf::put(int)():\n"
              "store::fill(store::shelf&, int)():\n"
              "Disassembly of section .text._ZNK5store5shelf5spaceEv:\n"
              "store::shelf::space() const():\n"
              "Disassembly of section .text._ZN5store5twiceIiEET_S1_:\n"
              "int store::twice<int>(int)():\n")
        << object;
  }
  // At -O2 the inline member and the template are inlined into put() and
  // fill(): the inlined copies carry the names of their originals.
  const std::string inlined = listing({"-d", "-l", "-C", "shelf-v4-O2.o"});
  EXPECT_NE(inlined.find("store::shelf::space() const():\n./shelf.cc:9\n"), std::string::npos)
      << inlined;
}

TEST(DwarfRealFiles, RowsAndFunctionsAgreeWithLlvmDwarfdump) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not available";
  std::string command = std::string("cd '") + data_dir() + "' && /usr/bin/python3 '" +
                        VISTRAK_TEST_DATA + "/../tool/dwarf_cross_check.py' '" + VISTRAK_PROGRAM +
                        "'";
  for (const char *program : programs)
    for (const char *version : {"v2", "v3", "v4", "v5"})
      for (const char *level : {"O0", "O2"})
        command += std::string(" ") + program + "-" + version + "-" + level + ".o";
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 77) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << out;
}

TEST(DwarfRealFiles, FreshlyCompiledObjectsListAsTheKeptOnes) {
  // The kept objects are what clang writes today, in each version.
  if (system("clang --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "clang is not available to compile the tests' C";
  scratch_dir dir;
  for (const char *version : {"2", "5"}) {
    const std::string object = dir.path() + "/tally.o";
    const std::string command =
        "cd '" + data_dir() +
        "' && clang --target=m68k-linux-gnu -ffreestanding -nostdlibinc "
        "-fdebug-prefix-map=$(pwd)=. -c -O2 -gdwarf-" +
        version + " tally.c -o '" + object + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    EXPECT_EQ(body(listing({"-d", "-l", object})),
              body(listing({"-d", "-l", std::string("tally-v") + version + "-O2.o"})));
  }
}

}  // namespace
