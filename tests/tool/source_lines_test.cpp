// Source lines in the disassembly: function names and file:line lines with
// -l, the source text with -S (context, lines shown only forwards, header
// files entered again, -I and --file-start-context), from COFF line numbers
// and from stabs, and source names that are missing or are not files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// Two functions with COFF line numbers; their ".bf" entries give the first
// line of each, the line records count from it.
const char *const coff_lines_fixture = R"(
section .text vma=0 bytes="4e56 0000 7001 d081 4e5e 4e75 4e56 0000 7002 4e5e 4e75"
symbol .file class=file section=debug
aux file name=lines.c
symbol _main section=.text value=0 class=ext type=func
aux fcn tagndx=0 fsize=12 lnnoptr=0 endndx=0
symbol .bf section=.text value=0 class=fcn
aux sym lnno=10
symbol .ef section=.text value=0xa class=fcn
aux sym lnno=14
symbol _helper section=.text value=0xc class=ext type=func
aux fcn tagndx=0 fsize=10 lnnoptr=0 endndx=0
symbol .bf section=.text value=0xc class=fcn
aux sym lnno=20
symbol .ef section=.text value=0x14 class=fcn
aux sym lnno=22
line .text func=_main 2:4 3:6 5:0xa
line .text func=_helper 2:0x10 3:0x14
)";

// One function whose lines go 7, 8, into a header (line 3), back to the
// main file (9), backwards (6) and into the header again (12).
std::string stabs_fixture(const std::string &main_file, const std::string &header) {
  // Each instruction is two bytes and the line values are addresses in .text. The instructions at
  // 2 and 6 have no line entry of their own and belong to the line before them. The last N_SO,
  // with an empty name and the value 0x10, closes the unit at the end of the section. File names
  // are parameters, so tests can point the same code at other folders or at things that are not
  // files.
  return R"(
section .text vma=0 bytes="7001 7002 7003 7004 7005 7006 4e75 4e71"
symbol _main section=.text value=0 class=ext type=func
stab type=N_SO value=0 ")" +
         main_file + R"("
stab type=N_FUN value=0 "main:F1"
stab type=N_SLINE desc=7 value=0
stab type=N_SLINE desc=8 value=4
stab type=N_SOL value=8 ")" +
         header + R"("
stab type=N_SLINE desc=3 value=8
stab type=N_SOL value=0xa ")" +
         main_file + R"("
stab type=N_SLINE desc=9 value=0xa
stab type=N_SLINE desc=6 value=0xc
stab type=N_SOL value=0xe ")" +
         header + R"("
stab type=N_SLINE desc=12 value=0xe
stab type=N_SO value=0x10 ""
)";
}

// Lines count from 1 and carry their own number, so expected output shows directly which source
// lines were printed.
std::string numbered_lines(const std::string &prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; i++) text += prefix + " line " + std::to_string(i) + "\n";
  return text;
}

const std::string prog_heading =
    "\nprog.o:     file format coff-m68k\n\n"
    "Disassembly of section .text:\n"
    "\n"
    "00000000 <_main>:\n";

// The instructions of the stabs fixture, each preceded by what -S (and
// -l) print before it: `before[i]` for instruction i.
std::string prog_listing(const std::vector<std::string> &before) {
  // The instructions are the same in each listing built from the stabs fixture; only the text
  // between them varies. Entries of `before` must bring their own newlines, and a list that is too
  // short leaves the remaining instructions without any text.
  static const char *const lines[] = {
      "   0:\t7001           \tmoveq #1,%d0\n", "   2:\t7002           \tmoveq #2,%d0\n",
      "   4:\t7003           \tmoveq #3,%d0\n", "   6:\t7004           \tmoveq #4,%d0\n",
      "   8:\t7005           \tmoveq #5,%d0\n", "   a:\t7006           \tmoveq #6,%d0\n",
      "   c:\t4e75           \trts\n",           "   e:\t4e71           \tnop\n"};
  std::string text = prog_heading;
  for (size_t i = 0; i < 8; i++) text += (i < before.size() ? before[i] : "") + lines[i];
  return text;
}

// Gives each test its own scratch directory, in which vistrak runs and looks up relative source
// names. Objects go through write(), which turns a description into COFF bytes, while source files
// are written as plain text with dir.write().
class source_lines : public ::testing::Test {
 protected:
  scratch_dir dir;
  run_result run(const std::vector<std::string> &args) { return run_vistrak(args, {}, dir.path()); }
  void write(const std::string &name, const std::string &description) {
    dir.write(name, coff_bytes(description));
  }
  // With a folder the files go below it and not beside the object, so only a search through -I can
  // reach them. The lengths of 12 and 14 lines cover the highest lines the stabs fixture refers
  // to, 9 in prog.c and 12 in prog.h.
  void write_sources(const std::string &folder = "") {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    if (!folder.empty()) mkdir((dir.path() + "/" + folder).c_str(), 0755);
    dir.write(prefix + "prog.c", numbered_lines("c", 12));
    dir.write(prefix + "prog.h", numbered_lines("h", 14));
  }
};

TEST_F(source_lines, coff_line_numbers_count_from_the_functions_first_line) {
  write("lines.o", coff_lines_fixture);
  run_result r = run({"-d", "-l", "lines.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nlines.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n"
            "\n"
            "00000000 <_main>:\n"
            "_main():\n"
            "lines.c:10\n"
            "   0:\t4e56 0000      \tlinkw %fp,#0\n"
            "lines.c:11\n"
            "   4:\t7001           \tmoveq #1,%d0\n"
            "lines.c:12\n"
            "   6:\td081           \taddl %d1,%d0\n"
            "   8:\t4e5e           \tunlk %fp\n"
            "\n"
            "0000000a <.ef>:\n"
            "lines.c:14\n"
            "   a:\t4e75           \trts\n"
            "\n"
            "0000000c <_helper>:\n"
            "_helper():\n"
            "lines.c:20\n"
            "   c:\t4e56 0000      \tlinkw %fp,#0\n"
            "lines.c:21\n"
            "  10:\t7002           \tmoveq #2,%d0\n"
            "  12:\t4e5e           \tunlk %fp\n"
            "\n"
            "00000014 <.ef>:\n"
            "lines.c:22\n"
            "  14:\t4e75           \trts\n");

  // Moved by --adjust-vma, the code keeps its lines (the symbols, read
  // against the moved section, keep their file addresses).
  r = run({"-d", "-l", "--adjust-vma=0x1000", "--stop-address=0x100c", "lines.o"});
  EXPECT_EQ(r.out,
            "\nlines.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n"
            "\n"
            "00001000 <.ef+0xfec>:\n"
            "_main():\n"
            "lines.c:10\n"
            "    1000:\t4e56 0000      \tlinkw %fp,#0\n"
            "lines.c:11\n"
            "    1004:\t7001           \tmoveq #1,%d0\n"
            "lines.c:12\n"
            "    1006:\td081           \taddl %d1,%d0\n"
            "    1008:\t4e5e           \tunlk %fp\n"
            "lines.c:14\n"
            "    100a:\t4e75           \trts\n");

  // -S shows the text of the lines; the file ends before the second
  // function's lines, which then show nothing.
  dir.write("lines.c", numbered_lines("l", 14));
  r = run({"-S", "lines.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nlines.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n"
            "\n"
            "00000000 <_main>:\n"
            "l line 6\nl line 7\nl line 8\nl line 9\nl line 10\n"
            "   0:\t4e56 0000      \tlinkw %fp,#0\n"
            "l line 11\n"
            "   4:\t7001           \tmoveq #1,%d0\n"
            "l line 12\n"
            "   6:\td081           \taddl %d1,%d0\n"
            "   8:\t4e5e           \tunlk %fp\n"
            "\n"
            "0000000a <.ef>:\n"
            "l line 13\nl line 14\n"
            "   a:\t4e75           \trts\n"
            "\n"
            "0000000c <_helper>:\n"
            "   c:\t4e56 0000      \tlinkw %fp,#0\n"
            "  10:\t7002           \tmoveq #2,%d0\n"
            "  12:\t4e5e           \tunlk %fp\n"
            "\n"
            "00000014 <.ef>:\n"
            "  14:\t4e75           \trts\n");
}

TEST_F(source_lines, source_text_goes_forwards_and_headers_show_context_again) {
  // Both names are relative and without a folder, so the sources are found directly in the
  // directory vistrak runs in.
  write("prog.o", stabs_fixture("prog.c", "prog.h"));
  write_sources();
  run_result r = run({"-S", "-l", "prog.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, prog_listing({"main():\nprog.c:7\nc line 3\nc line 4\nc line 5\nc line 6\nc line 7\n",
                                 "",
                                 "prog.c:8\nc line 8\n",
                                 "",
                                 "prog.h:3\nh line 1\nh line 2\nh line 3\n",
                                 "prog.c:9\nc line 9\n",
                                 "prog.c:6\n",
                                 "prog.h:12\nh line 8\nh line 9\nh line 10\nh line 11\nh line 12\n"}));

  // From the start of each newly opened file; the header entered again
  // still shows its five lines.
  r = run({"-S", "--file-start-context", "prog.o"});
  EXPECT_EQ(r.out, prog_listing({"c line 1\nc line 2\nc line 3\nc line 4\nc line 5\nc line 6\nc line 7\n",
                                 "",
                                 "c line 8\n",
                                 "",
                                 "h line 1\nh line 2\nh line 3\n",
                                 "c line 9\n",
                                 "",
                                 "h line 8\nh line 9\nh line 10\nh line 11\nh line 12\n"}));
}

// The recorded names have a "src/" folder that is never created, so the files can be found only as
// inc/prog.c and inc/prog.h. The position lines keep the recorded names. The first -I folder does
// not exist, which must neither stop the search nor change the status.
TEST_F(source_lines, include_directories_are_searched_by_the_last_name_part) {
  write("prog.o", stabs_fixture("src/prog.c", "src/prog.h"));
  write_sources("inc");
  run_result r = run({"-S", "-l", "-I", "nowhere", "-I", "inc", "prog.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            prog_listing({"main():\nsrc/prog.c:7\nc line 3\nc line 4\nc line 5\nc line 6\nc line 7\n",
                          "",
                          "src/prog.c:8\nc line 8\n",
                          "",
                          "src/prog.h:3\nh line 1\nh line 2\nh line 3\n",
                          "src/prog.c:9\nc line 9\n",
                          "src/prog.c:6\n",
                          "src/prog.h:12\nh line 8\nh line 9\nh line 10\nh line 11\nh line 12\n"}));
}

TEST_F(source_lines, sources_that_cannot_be_shown) {
  // The positions that -l prints when no source text is available, one entry per instruction and
  // empty where the line does not change.
  const std::vector<std::string> only_lines = {
      "main():\nprog.c:7\n", "", "prog.c:8\n", "", "prog.h:3\n", "prog.c:9\n", "prog.c:6\n", "prog.h:12\n"};
  write("prog.o", stabs_fixture("prog.c", "prog.h"));

  // Missing: -l still names the lines.
  run_result r = run({"-S", "-l", "prog.o"});
  EXPECT_EQ(r.status, 0);
  // A missing source file is not reported, and the status stays 0.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, prog_listing(only_lines));

  // Directories by those names are not sources; -I still finds the files.
  mkdir((dir.path() + "/prog.c").c_str(), 0755);
  mkdir((dir.path() + "/prog.h").c_str(), 0755);
  r = run({"-S", "-l", "prog.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prog_listing(only_lines));
  // The directories named prog.c and prog.h are still in place, so the search has to pass over
  // them and go on to the -I folder.
  write_sources("inc");
  r = run({"-S", "-I", "inc", "prog.o"});
  EXPECT_EQ(r.out, prog_listing({"c line 3\nc line 4\nc line 5\nc line 6\nc line 7\n", "", "c line 8\n",
                                 "", "h line 1\nh line 2\nh line 3\n", "c line 9\n", "",
                                 "h line 8\nh line 9\nh line 10\nh line 11\nh line 12\n"}));

  // A device that never ends and a FIFO that nobody writes: neither is
  // read, and the listing finishes.
  write("dev.o", stabs_fixture("/dev/zero", "fifo.h"));
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so an
  // ordinary open would hang the run.
  ASSERT_EQ(mkfifo((dir.path() + "/fifo.h").c_str(), 0644), 0);
  r = run({"-S", "-l", "dev.o"});
  EXPECT_EQ(r.status, 0);
  // The first 40 characters are the file heading and the start of the disassembly heading.
  EXPECT_EQ(r.out.substr(0, 40), "\ndev.o:     file format coff-m68k\n\nDisas");
  // The instruction must follow its position line at once; any text taken from the device would
  // stand between them. The same holds for the FIFO below.
  EXPECT_NE(r.out.find("/dev/zero:9\n   a:\t7006"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fifo.h:12\n   e:\t4e71"), std::string::npos) << r.out;
}

TEST_F(source_lines, a_long_line_is_shown_whole_and_counts_once) {
  write("prog.o", stabs_fixture("prog.c", "prog.h"));
  std::string source = numbered_lines("c", 12);
  const std::string long_line = "c line 4 " + std::string(150, 'x') + "\n";
  source.replace(source.find("c line 4\n"), 9, long_line);
  dir.write("prog.c", source);
  run_result r = run({"-S", "--stop-address=4", "prog.o"});
  EXPECT_EQ(r.out, prog_heading + "c line 3\n" + long_line + "c line 5\nc line 6\nc line 7\n" +
                       "   0:\t7001           \tmoveq #1,%d0\n"
                       "   2:\t7002           \tmoveq #2,%d0\n");
}

}  // namespace
