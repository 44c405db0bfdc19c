// vistrak -g, -e and -G on 68k COFF objects whose stab sections hold the
// entries of tests/data/stabs or a small hand-made unit.
#include <gtest/gtest.h>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/tool/debuginfo_util.h"

namespace {
std::string data(const std::string &name) {
  return read_text_file(std::string(VISTRAK_TEST_DATA) + "/stabs/" + name);
}

struct fixture {
  scratch_dir dir;
  std::string name;
  fixture(const std::string &file, const std::string &description) : name(file) {
    dir.write(file, coff_bytes(description));
  }
  run_result run(const std::vector<std::string> &options) {
    std::vector<std::string> args = options;
    args.push_back(name);
    return run_vistrak(args, {}, dir.path());
  }
};

const std::string INT = "int:t1=r1;-2147483648;2147483647;";

std::vector<stab_entry> small_unit() {
  return {{STAB_SO, 0, 0, "/src/"},
          {STAB_SO, 0, 0, "small.c"},
          {STAB_LSYM, 0, 0, INT},
          {STAB_LSYM, 0, 0, "pt:T2=s8x:1,0,32;y:1,32,32;;"},
          {STAB_GSYM, 0, 0, "origin:G2"},
          {STAB_FUN, 0, 0x10, "norm:F1"},
          {STAB_PSYM, 0, 8, "p:p3=*2"},
          {STAB_SLINE, 7, 0, ""},
          {STAB_SLINE, 8, 6, ""},
          {STAB_SO, 0, 0x20, ""}};
}
}  // namespace

TEST(DebuggingListing, SmallUnitInEveryForm) {
  fixture f("small.o", coff_with_stabs(small_unit(), "section .text vma=0 size=0x20\n"));

  run_result g = f.run({"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out,
            "\nsmall.o:     file format coff-m68k\n\n"
            "/src/small.c:\n"
            "typedef int32 int;\n"
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitsize 32, bitpos 0 */\n"
            "  int y; /* bitsize 32, bitpos 32 */\n"
            "};\n"
            "struct pt /* id 1 */ origin /* 0x0 */;\n"
            "int norm (struct pt /* id 1 */ *p /* 0x8 */)\n"
            "{ /* 0x10 */\n"
            "  /* file /src/small.c line 7 addr 0x10 */\n"
            "  /* file /src/small.c line 8 addr 0x16 */\n"
            "} /* 0x20 */\n");
  EXPECT_EQ(g.err, "");

  // The line of a function in the tags file comes from the object's line
  // lookup.
  run_result e = f.run({"-e"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out,
            "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
            "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
            "!_TAG_PROGRAM_AUTHOR\tthe vistrak developers\t//\n"
            "!_TAG_PROGRAM_NAME\tvistrak\t/From ZEB valdrune/\n"
            "int\t/src/small.c\t0;\"\tkind:t\ttype:int32\n"
            "pt\t/src/small.c\t0;\"\tkind:s\n"
            "x\t/src/small.c\t0;\"\tkind:m\ttype:int\tstruct:pt\taccess:public\n"
            "y\t/src/small.c\t0;\"\tkind:m\ttype:int\tstruct:pt\taccess:public\n"
            "origin\t/src/small.c\t0;\"\tkind:v\ttype:struct pt\n"
            "norm\t/src/small.c\t7;\"\tkind:f\ttype:int norm(struct pt *p)\n");
  EXPECT_EQ(e.err, "New compilation unit: /src/small.c\n");
}

TEST(DebuggingListing, RawStabsOfTheSmallUnit) {
  fixture f("small.o", coff_with_stabs(small_unit()));
  run_result r = f.run({"-G"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nsmall.o:     file format coff-m68k\n\n"
            "Contents of .stab section:\n\n"
            "Symnum n_type n_othr n_desc n_value  n_strx String\n"
            "\n-1     HdrSym 0      10     00000068 0     "
            "\n0      SO     0      0      00000000 1      /src/"
            "\n1      SO     0      0      00000000 7      small.c"
            "\n2      LSYM   0      0      00000000 15     int:t1=r1;-2147483648;2147483647;"
            "\n3      LSYM   0      0      00000000 49     pt:T2=s8x:1,0,32;y:1,32,32;;"
            "\n4      GSYM   0      0      00000000 78     origin:G2"
            "\n5      FUN    0      0      00000010 88     norm:F1"
            "\n6      PSYM   0      0      00000008 96     p:p3=*2"
            "\n7      SLINE  0      7      00000000 0      "
            "\n8      SLINE  0      8      00000006 0      "
            "\n9      SO     0      0      00000020 0      \n\n");
  EXPECT_EQ(r.err, "");
}

TEST(DebuggingListing, CompilerMadeStabs) {
  fixture c("ctypes.o", coff_with_stabs(parse_stab_directives(data("ctypes.stabs")),
                                        "section .text vma=0 size=0x200\n"));
  run_result g = c.run({"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, "\nctypes.o:     file format coff-m68k\n\n" + data("ctypes.g.expected"));
  EXPECT_EQ(g.err, "");
  run_result e = c.run({"-e"});
  EXPECT_EQ(e.status, 0);
  // The program finds the functions' lines through the stabs line lookup
  // of the object; the listing made without an object shows "??" there.
  std::string expected = data("ctypes.e.expected");
  for (auto [from, to] : {std::pair<std::string, std::string>{"area\tctypes.c\t??;", "area\tctypes.c\t8;"},
                          {"dispatch\tctypes.c\t??;", "dispatch\tctypes.c\t52;"},
                          {"scale\tshapes.h\t??;", "scale\tshapes.h\t40;"}}) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  }
  EXPECT_EQ(e.out, expected);

  fixture cc("classes.o", coff_with_stabs(parse_stab_directives(data("classes.stabs"))));
  g = cc.run({"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, "\nclasses.o:     file format coff-m68k\n\n" + data("classes.g.expected"));
  EXPECT_EQ(g.err, "");
  // Without a code section no function has a line: "??" throughout.
  e = cc.run({"-e"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, data("classes-demangled.e.expected"));
  EXPECT_EQ(e.err, "New compilation unit: /src/classes.cc\n");
}

TEST(DebuggingListing, StubMethodsOfGxx) {
  // Every static method is a stub: its argument types come from its
  // mangled name.
  fixture s("statics.o", coff_with_stabs(parse_stab_directives(data("statics.stabs")),
                                         "section .text vma=0 size=0x400\n"));
  run_result g = s.run({"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, "\nstatics.o:     file format coff-m68k\n\n" + data("statics.g.expected"));
  EXPECT_EQ(g.err, "");
  run_result e = s.run({"-e"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, data("statics.e.expected"));
  EXPECT_EQ(e.err, "New compilation unit: /src/statics.cc\n");
}

TEST(DebuggingListing, SixtyFourBitIntegersOfGxx) {
  // g++ -m32 pads the octal bounds of long long with an extra zero.
  fixture w("wide.o", coff_with_stabs(parse_stab_directives(data("wide.stabs")),
                                      "section .text vma=0 size=0x100\n"));
  run_result g = w.run({"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, "\nwide.o:     file format coff-m68k\n\n" + data("wide.g.expected"));
  EXPECT_EQ(g.err, "");
}

TEST(DebuggingListing, BrokenStabSections) {
  // A stab the parser rejects ends the read: its message, the history of
  // entries, and nothing printed for the debugging information.
  std::vector<stab_entry> entries = small_unit();
  entries.insert(entries.begin() + 3, {STAB_LSYM, 0, 0, "bad:t9=ar1;0"});
  fixture f("bad.o", coff_with_stabs(entries));
  run_result r = f.run({"-g"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nbad.o:     file format coff-m68k\n\n");
  EXPECT_EQ(r.err,
            "Bad stab: bad:t9=ar1;0\n"
            "Last stabs entries before error:\n"
            "n_type n_desc n_value  string\n"
            "SO     0      00000000 /src/\n"
            "SO     0      00000000 small.c\n"
            "LSYM   0      00000000 int:t1=r1;-2147483648;2147483647;\n"
            "LSYM   0      00000000 bad:t9=ar1;0\n");

  // A string section bigger than the file is refused before anything is
  // allocated for it; a stab section whose size is no multiple of 12 is
  // read up to its last whole entry.
  coff_fixture big = coff_build(coff_with_stabs({{STAB_SO, 0, 0, "a.c"}, {STAB_LSYM, 0, 0, INT}}));
  const coff_fixture_section stab = big.section(".stab"), stabstr = big.section(".stabstr");
  big.put32(stabstr.header_pos + 16, 0x7ffffff0);
  f.dir.write("big.o", big.bytes);
  r = run_vistrak({"-g", "big.o"}, {}, f.dir.path());
  EXPECT_EQ(r.out, "\nbig.o:     file format coff-m68k\n\n");
  EXPECT_EQ(r.err, "big.o: .stabstr: File truncated\n");
  big.put32(stabstr.header_pos + 16, stabstr.size);
  big.put32(stab.header_pos + 16, stab.size + 5);
  f.dir.write("odd.o", big.bytes);
  r = run_vistrak({"-g", "odd.o"}, {}, f.dir.path());
  EXPECT_EQ(r.out, "\nodd.o:     file format coff-m68k\n\na.c:\ntypedef int32 int;\n");
  EXPECT_EQ(r.err, "odd.o: .stab: 5 trailing bytes after the last stab entry ignored\n");

  // No stabs and no symbols: nothing to read.
  fixture none("none.o", "file magic=0x150\nsection .text vma=0 bytes=4e75\n");
  r = none.run({"-g"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nnone.o:     file format coff-m68k\n\n");
  EXPECT_EQ(r.err, "vistrak: none.o: no recognized debugging information\n");
}
